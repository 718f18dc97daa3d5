#!/usr/bin/env bash
# Installs what Gleanery needs from Debian's packages, only when something is missing.
# Called by run.sh and test.sh; exits non-zero when it cannot install.
set -euo pipefail

GLEANERY_PACKAGES=(
    # build
    cmake ninja-build g++ pkg-config
    # program and library
    qt6-base-dev libcurl4-openssl-dev ca-certificates
    libjpeg62-turbo-dev libpng-dev zlib1g-dev libstb-dev xdg-user-dirs
    # tests: framework, local servers, a real proxy, independent decoders and tools
    libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev openssl tinyproxy
    libgif-dev giflib-tools imagemagick wget
    # benchmarks (djpeg: libjpeg's two-pass quantizer as the reference for GIF writing)
    libbenchmark-dev libjpeg-turbo-progs curl
    # the README's screenshot (scripts/screenshot.sh runs the window under Xvfb)
    xvfb xauth
)

missing=()
for pkg in "${GLEANERY_PACKAGES[@]}"; do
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
