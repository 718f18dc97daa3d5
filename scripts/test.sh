#!/usr/bin/env bash
# Installs what is missing (the tests', benchmarks' and packaging's tools too), builds
# everything, and runs every test.
# An optional argument names another preset (the CI run also uses "asan").
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
scripts/deps.sh all
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
