#!/usr/bin/env bash
# Installs what is missing, builds, and starts Gleanery.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
if [[ -x build/default/ui/gleanery ]]; then
    exec build/default/ui/gleanery "$@"
fi
echo "Built; the gleanery program is not part of this build yet."
