#!/usr/bin/env bash
# Makes docs/screenshot.png: the real window under Xvfb, after collecting a small local site.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
cmake --build "$build" --target ui_screenshot
xvfb-run -a -s "-screen 0 1024x768x24" "$build/tests/ui/ui_screenshot" docs/screenshot.png
