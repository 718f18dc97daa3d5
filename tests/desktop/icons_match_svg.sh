#!/usr/bin/env bash
# icons_match_svg.sh ICON_DIR: each committed gleanery-SIZE.png is the SVG rendered at that
# size, so an edited SVG cannot ship with the old pictures (desktop/render_icons.sh renders
# them). A renderer of another version may move a few edge pixels, hence the small allowance.
set -euo pipefail
icons=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
for size in 16 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" --output "$work/$size.png" "$icons/gleanery.svg"
    # "compare" prints the difference as "absolute (normalized)" and exits 1 when they differ.
    difference=$(compare -metric RMSE "$work/$size.png" "$icons/gleanery-$size.png" null: 2>&1 || true)
    normalized=$(sed -n 's/.*(\([0-9.e+-]*\)).*/\1/p' <<<"$difference")
    if [[ -z $normalized ]] || ! awk -v d="$normalized" 'BEGIN { exit !(d < 0.01) }'; then
        echo "FAIL: gleanery-$size.png is not the SVG at $size x $size (RMSE $difference);" \
            "run desktop/render_icons.sh" >&2
        failures=$((failures + 1))
    fi
done
((failures == 0)) || exit 1
echo "every PNG is the SVG at its size"
