#!/usr/bin/env bash
# check_install.sh BUILD_DIR PREFIX: installs the build into an empty PREFIX and checks what
# a desktop finds there: the icon in every size of the hicolor theme, the menu entry and the
# AppStream file (valid, and agreeing with each other and the icon), and both manual pages
# where man looks for them, compressed, and read by man without a warning.
set -euo pipefail
build=$1
prefix=$2
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for size in 16 32 48 64 128 256; do
    png=$share/icons/hicolor/${size}x${size}/apps/gleanery.png
    if [[ ! -f $png ]]; then
        fail "not installed: $png"
    elif [[ $(file -b "$png") != "PNG image data, $size x $size,"* ]]; then
        fail "$png is not a $size x $size PNG: $(file -b "$png")"
    fi
done
svg=$share/icons/hicolor/scalable/apps/gleanery.svg
[[ -f $svg ]] || fail "not installed: $svg"
[[ ! -f $svg ]] || [[ $(file -b "$svg") == SVG* ]] || fail "$svg is not an SVG: $(file -b "$svg")"

entry=$share/applications/io.github.gleanery.Gleanery.desktop
metainfo=$share/metainfo/io.github.gleanery.Gleanery.metainfo.xml
for f in "$entry" "$metainfo"; do
    [[ -f $f ]] || fail "not installed: $f"
done
[[ ! -f $entry ]] || desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
[[ ! -f $entry ]] || grep -qx 'Icon=gleanery' "$entry" || fail "$entry does not name the icon"
# The installed tree as a software centre reads it: the metainfo with its desktop entry.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree $prefix"

for page in gleanery gleanery-crawl; do
    gz=$share/man/man1/$page.1.gz
    if [[ ! -f $gz ]]; then
        fail "not installed: $gz"
        continue
    fi
    gzip -t "$gz" || fail "$gz is not gzip data"
    # man finds it by name under the prefix ...
    found=$(MANPATH=$share/man man -w "$page" 2>/dev/null || true)
    [[ $found == "$gz" ]] || fail "man -w $page found '$found', not $gz"
    # ... and reads it without a warning from groff or man.
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$gz" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man warns about $page.1:"$'\n'"$warnings"
    text=$(MANWIDTH=80 man -l "$gz" 2>/dev/null | col -b)
    grep -q "^NAME" <<<"$text" || fail "$page.1 has no NAME section"
    grep -q "^       $page - " <<<"$text" || fail "$page.1's NAME does not name $page"
done

[[ -f $share/doc/gleanery/copyright ]] || fail "not installed: share/doc/gleanery/copyright"

rm -rf "$prefix"
((failures == 0)) || exit 1
echo "all installed desktop files in place"
