#!/usr/bin/env bash
# Makes the README's screenshots under Xvfb: docs/screenshot.png (the real window after
# collecting a small site that the tool serves on 127.0.0.1), docs/screenshot-fitted.png (a
# large photo with View > Fit to Window on), docs/screenshot-minimum.png (the window at its
# minimum size), docs/screenshot-maximised.png (maximised on the 1920 x 1080 screen) and
# docs/screenshot-login-failed.png (the login dialog after a refusal). An optional argument
# names a configured build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
if [[ ! -f "$build/build.ninja" ]]; then
    cmake --preset default -B "$build" >/dev/null
fi
cmake --build "$build" --target ui_screenshot
xvfb-run -a -s "-screen 0 1920x1080x24" "$build/tests/ui/ui_screenshot" \
    docs/screenshot.png docs/screenshot-fitted.png docs/screenshot-minimum.png \
    docs/screenshot-maximised.png docs/screenshot-login-failed.png
