#!/usr/bin/env bash
# Renders icons/gleanery.svg into the PNG sizes the hicolor theme and the window use
# (icons/gleanery-SIZE.png). Run it after changing the SVG and commit the PNGs with it.
# Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/icons"
for size in 16 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio \
        --output "gleanery-$size.png" gleanery.svg
done
