#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
# An optional argument names another preset (the CI run also uses "asan").
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
scripts/deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
