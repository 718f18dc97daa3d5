#!/usr/bin/env bash
# Builds the Debian packages gleanery_VERSION_ARCH.deb (the programs and the libraries they
# load) and librastrel-dev_VERSION_ARCH.deb (the library's headers and .so links) in
# build/package and checks them with lintian: any error fails, and so does a development file
# in the wrong package. With
# --try-install it then installs both, starts both programs, builds a small program against
# the library, and removes (purges) them again (root only; changes the system while it runs).
# GLEANERY_PACKAGE_BUILD names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
tryInstall=false
case ${1:-} in
"") ;;
--try-install) tryInstall=true ;;
*)
    echo "usage: scripts/package.sh [--try-install]" >&2
    exit 2
    ;;
esac

scripts/deps.sh package
build=${GLEANERY_PACKAGE_BUILD:-build/package}
# Installed under /usr, the libraries go to the system's library folder
# (lib/<multiarch>) where the loader finds them, so the programs carry no RPATH. Debian's
# hardening flags, as its own packages are built.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLEANERY_WERROR=ON \
    -DGLEANERY_TESTS=OFF -DGLEANERY_BENCH=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_RPATH=ON \
    "-DCMAKE_C_FLAGS=$CPPFLAGS $CFLAGS" "-DCMAKE_CXX_FLAGS=$CPPFLAGS $CXXFLAGS" \
    "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" "-DCMAKE_SHARED_LINKER_FLAGS=$LDFLAGS" >/dev/null
cmake --build "$build"
rm -f "$build"/gleanery_*.deb "$build"/librastrel-dev_*.deb
(cd "$build" && cpack -G DEB)
packages=(gleanery librastrel-dev)
debs=()
for package in "${packages[@]}"; do
    found=("$build"/"${package}"_*.deb)
    debs+=("$(realpath "${found[0]}")")
done
for deb in "${debs[@]}"; do
    echo "== $deb"
    dpkg-deb --info "$deb"
    dpkg-deb --contents "$deb"
done
# The split: headers and .so links only in the -dev package, the libraries only beside the
# programs.
if dpkg-deb --contents "${debs[0]}" | grep -E '/usr/include/|\.so -> '; then
    echo "FAIL: the program's package holds development files" >&2
    exit 1
fi
if ! dpkg-deb --contents "${debs[1]}" | grep -q '/usr/include/rastrel.h'; then
    echo "FAIL: librastrel-dev has no rastrel.h" >&2
    exit 1
fi

echo "== lintian"
report=$(lintian --fail-on error --display-info "${debs[@]}")
echo "$report"
# What the split is for: no development file in the program's package, nothing missing in
# the -dev one.
misplaced='link-to-shared-library-in-wrong-package|non-dev-pkg-with-shlib-symlink|dev-pkg-without-shlib-symlink|package-contains-devel'
if grep -E "$misplaced" <<<"$report"; then
    echo "FAIL: lintian finds development files in the wrong package" >&2
    exit 1
fi

if $tryInstall; then
    echo "== installing ${debs[*]}"
    export DEBIAN_FRONTEND=noninteractive
    for package in "${packages[@]}"; do
        if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
            echo "$package is installed already; not touching it" >&2
            exit 1
        fi
    done
    trap 'apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true' EXIT
    apt-get install -y -qq "${debs[@]}"
    /usr/bin/gleanery-crawl --help >/dev/null
    # One version: what the program says is the package's.
    installed=$(dpkg-query -W -f='${Version}' gleanery)
    said=$(/usr/bin/gleanery-crawl --version)
    if [[ "gleanery-crawl ${installed%-*}" != "$said" ]]; then
        echo "FAIL: gleanery-crawl --version says '$said', the package is $installed" >&2
        exit 1
    fi
    # What the -dev package is for: a program built against the library, run.
    probe=$(mktemp -d)
    cc -o "$probe/probe" tests/install/installed_probe.c -lrastrel -lwingdi
    "$probe/probe" >/dev/null
    rm -rf "$probe"
    # The window keeps running until it is stopped: still there after 5 s is a good start.
    work=$(mktemp -d)
    status=0
    QT_QPA_PLATFORM=offscreen HOME=$work GLEANERY_REGISTRY=$work/settings.reg TMPDIR=$work \
        timeout 5 /usr/bin/gleanery || status=$?
    rm -rf "$work"
    if ((status != 124)); then
        echo "FAIL: the installed gleanery ended by itself (status $status)" >&2
        exit 1
    fi
    echo "the installed programs run"
fi
