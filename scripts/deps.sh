#!/usr/bin/env bash
# Installs what Gleanery needs from Debian's packages, only when something is missing.
#   scripts/deps.sh program   what building and running the program needs (run.sh)
#   scripts/deps.sh package   that and what making the Debian package needs (package.sh)
#   scripts/deps.sh [all]     everything: tests, benchmarks, screenshot, packaging (test.sh)
# Exits non-zero when it cannot install.
set -euo pipefail

PROGRAM_PACKAGES=(
    # build
    cmake ninja-build g++ pkg-config
    # program and library
    qt6-base-dev libcurl4-openssl-dev ca-certificates
    libjpeg62-turbo-dev libpng-dev zlib1g-dev libstb-dev xdg-user-dirs
    # the gallery: a JPEG's EXIF orientation
    libexif-dev
    # the archive: SQLite, and libcrypto's SHA-256
    libsqlite3-dev libssl-dev
)
PACKAGING_PACKAGES=(
    # cpack -G DEB (dpkg-shlibdeps), the check of the result
    dpkg-dev file lintian
)
OTHER_PACKAGES=(
    # tests: framework, local servers, a real proxy, independent decoders and tools
    libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev openssl tinyproxy
    libgif-dev giflib-tools imagemagick wget
    # tests of the desktop files: their validators, man, and the window's icon under Xvfb
    desktop-file-utils appstream man-db groff-base x11-utils
    # benchmarks (djpeg: libjpeg's two-pass quantizer as the reference for GIF writing;
    # nginx: the real keep-alive server of the connection benchmarks; wget2: the many-connection
    # peer of the lanes benchmark)
    libbenchmark-dev libjpeg-turbo-progs curl nginx wget2
    # the installed documentation sites bench/doc_sites walks (Sphinx, Doxygen, Publican and
    # DocBook manuals: bench/doc_sites/README.md says what each shows)
    python3-doc libcppunit-doc debian-handbook debian-reference-en
    # the README's screenshot and the icon test (xvfb-run), the icon's renderer
    # (desktop/render_icons.sh)
    xvfb xauth librsvg2-bin
)

case ${1:-all} in
program) wanted=("${PROGRAM_PACKAGES[@]}") ;;
package) wanted=("${PROGRAM_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}") ;;
all) wanted=("${PROGRAM_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}" "${OTHER_PACKAGES[@]}") ;;
*)
    echo "usage: scripts/deps.sh [program|package|all]" >&2
    exit 2
    ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$pkg")
    fi
done

if ((${#missing[@]})); then
    if [[ $(id -u) -ne 0 ]]; then
        echo "Gleanery needs these Debian packages; install them and run this again:" >&2
        echo "sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
