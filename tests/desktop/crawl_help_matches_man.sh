#!/usr/bin/env bash
# crawl_help_matches_man.sh PROGRAM MANPAGE: gleanery-crawl --help and the manual page's
# OPTIONS section must name the same options, and each option's line in --help ("--depth N",
# "--help, -h") must head an entry of the manual page, so the argument names agree too.
set -euo pipefail
program=$1
page=$2
# The option names that start lines indented as option entries: "--depth", "--help", "-h".
names() {
    sed -E -n "s/^ {$1}(-{1,2}[a-z][a-z-]*)(( [A-Z][A-Z:]*)?, (-{1,2}[a-z][a-z-]*))?.*/\1 \4/p" |
        tr ' ' '\n' | sed '/^$/d' | sort
}
help=$("$program" --help)
# The manual's entries: the lines of its OPTIONS section that follow a blank line (a wrapped
# paragraph can start a line with an option too).
manual=$(MANWIDTH=120 man -l "$page" 2>/dev/null | col -b | sed -n '/^OPTIONS/,/^[A-Z]/p' |
    awk 'previous == "" { print } { previous = $0 }')
helpNames=$(names 2 <<<"$help")
manualNames=$(names 7 <<<"$manual")
failures=0
if [[ -z $helpNames ]]; then
    echo "FAIL: no options found in $program --help" >&2
    exit 1
fi
if [[ $helpNames != "$manualNames" ]]; then
    echo "FAIL: --help and the manual page name different options (< --help, > manual):" >&2
    diff <(printf '%s\n' "$helpNames") <(printf '%s\n' "$manualNames") >&2 || true
    failures=1
fi
# Each help entry as written, "--proxy HOST:PORT", up to the gap before its description.
while IFS= read -r entry; do
    if ! grep -qE -- "^ {7}$(sed 's/[]\\.*^$[]/\\&/g' <<<"$entry")( |$)" <<<"$manual"; then
        echo "FAIL: the manual page has no entry '$entry'" >&2
        failures=1
    fi
done < <(sed -E -n 's/^  (-{1,2}[a-z][^ ]*( [A-Z][A-Z:]*)?(, -{1,2}[a-z][a-z-]*)?)( {2,}.*)?$/\1/p' <<<"$help")
((failures == 0)) || exit 1
echo "both name:" $helpNames
