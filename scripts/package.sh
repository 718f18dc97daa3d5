#!/usr/bin/env bash
# Builds the Debian package gleanery_VERSION_ARCH.deb in build/package and checks it with
# lintian: any error fails. With --try-install it then installs the package, starts both
# programs from it, and removes (purges) it again (root only; changes the system while it runs).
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
rm -f "$build"/gleanery_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/gleanery_*.deb)
deb=$(realpath "${debs[0]}")
echo "== $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

echo "== lintian"
lintian --fail-on error --display-info "$deb"

if $tryInstall; then
    echo "== installing $deb"
    export DEBIAN_FRONTEND=noninteractive
    if dpkg-query -W -f='${Status}' gleanery 2>/dev/null | grep -q "ok installed"; then
        echo "gleanery is installed already; not touching it" >&2
        exit 1
    fi
    trap 'apt-get purge -y -qq gleanery >/dev/null 2>&1 || true' EXIT
    apt-get install -y -qq "$deb"
    /usr/bin/gleanery-crawl --help >/dev/null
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
