#!/usr/bin/env bash
# window_icon.sh PROGRAM ICON_DIR: starts the window on a fresh X display and checks the icon it
# hands the window manager (_NET_WM_ICON): every size of ours, pixel for pixel the PNGs in
# ICON_DIR (gleanery-SIZE.png). The desktop's theme is kept out of reach, so this is the icon
# the program brings itself. Runs itself again under xvfb-run.
set -euo pipefail
program=$1
icons=$2
if [[ -z ${GLEANERY_ICON_TEST_DISPLAY:-} ]]; then
    export GLEANERY_ICON_TEST_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

pid=""
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/data"
# A settings file of its own (none yet: the first-start settings), so nothing of the user's is
# read or written, and no icon theme but an empty one.
unset QT_QPA_PLATFORM
# Under AddressSanitizer: libxkbcommon-x11 hands strndup an unterminated buffer with its
# length, which the strict string checks take for an overflow.
[[ -z ${ASAN_OPTIONS:-} ]] || export ASAN_OPTIONS=$ASAN_OPTIONS:strict_string_checks=0
HOME=$work/home XDG_DATA_HOME=$work/data XDG_DATA_DIRS=$work/data XDG_CONFIG_HOME=$work/home \
    TMPDIR=$work GLEANERY_REGISTRY=$work/settings.reg "$program" >"$work/log" 2>&1 &
pid=$!

# The program's first top-level window on the screen, once it is shown.
window=""
for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program ended:"; cat "$work/log"; exit 1; } >&2
    for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
        # (grep reads the whole output: a pipe it left early would fail under pipefail)
        if grep -q '"gleanery"' <<<"$(xprop -id "$id" WM_CLASS 2>/dev/null)" &&
            grep -q "Map State: IsViewable" <<<"$(xwininfo -id "$id")"; then
            window=$id
            break 2
        fi
    done
    sleep 0.2
done
[[ -n $window ]] || { echo "FAIL: no window of the program appeared" >&2; exit 1; }
grep -q "^_NET_WM_ICON(CARDINAL)" <<<"$(xprop -id "$window" _NET_WM_ICON)" ||
    { echo "FAIL: the window has no icon" >&2; exit 1; }

# The property as numbers: width, height, then width*height ARGB pixels, for each size.
xprop -id "$window" -len 4000000 -notype -f _NET_WM_ICON 32c _NET_WM_ICON |
    sed 's/^[^=]*= //; s/, /\n/g' >"$work/icon"
failures=0
for size in 16 32 48 64 128 256; do
    # Our PNG as the same numbers: one ARGB value per pixel, row by row.
    convert "$icons/gleanery-$size.png" -depth 8 RGBA:- |
        od -An -v -tu1 -w4 |
        awk '{ printf "%u\n", (($4 * 256 + $1) * 256 + $2) * 256 + $3 }' >"$work/want-$size"
    # Qt hands the window manager one image per size.
    if ! awk -v size="$size" -v want="$work/want-$size" '
        # Qt may store the pixels premultiplied by their alpha on the way, which rounds the
        # colour of a translucent pixel: equal alpha, and equal colour once premultiplied.
        function channel(argb, shift) { return int(argb / 2 ^ shift) % 256 }
        function same(got, wanted,    a, s, d) {
            a = channel(got, 24)
            if (a != channel(wanted, 24)) return 0
            for (s = 0; s < 24; s += 8) {
                d = (channel(got, s) - channel(wanted, s)) * a / 255
                if (d > 1 || d < -1) return 0
            }
            return 1
        }
        BEGIN { while ((getline line < want) > 0) expected[n++] = line }
        { v[NR] = $1 }
        END {
            for (i = 1; i <= NR; i += 2 + v[i] * v[i + 1]) {
                if (v[i] != size || v[i + 1] != size) continue
                for (p = 0; p < n; ++p)
                    if (!same(v[i + 2 + p], expected[p])) {
                        printf "pixel %d of the %d x %d icon is %x, not %x\n", p, size, size,
                            v[i + 2 + p], expected[p]
                        exit 1
                    }
                exit 0
            }
            printf "no %d x %d icon on the window\n", size, size
            exit 1
        }' "$work/icon"; then
        failures=$((failures + 1))
    fi
done
((failures == 0)) || { echo "FAIL: the window's icon is not ours" >&2; exit 1; }
echo "the window shows our icon in every size"
