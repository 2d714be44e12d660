#!/usr/bin/env bash
# Configures (once) and builds the project with the default preset.
set -euo pipefail
cd "$(dirname "$0")/.."
"$(dirname "$0")/bootstrap.sh"
[ -f build/default/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default
