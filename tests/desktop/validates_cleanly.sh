#!/usr/bin/env bash
# validates_cleanly.sh VALIDATOR [ARGS...]: runs a validator and fails when it fails or prints
# an error or a warning; hints and notes pass. The validators' own exit codes let
# desktop-file-validate's warnings through.
set -uo pipefail
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if ((status != 0)); then
    echo "FAIL: $1 exited with $status" >&2
    exit 1
fi
if grep -qE '(^|: )(error|warning): |^[EW]: ' <<<"$output"; then
    echo "FAIL: $1 reported errors or warnings" >&2
    exit 1
fi
