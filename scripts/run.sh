#!/usr/bin/env bash
# Installs what the program needs, builds the program and its libraries (no tests, no
# benchmarks: preset "run", in build/run), and starts Gleanery. scripts/test.sh does the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh program
cmake --preset run >/dev/null
cmake --build --preset run
exec build/run/ui/gleanery "$@"
