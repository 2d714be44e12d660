#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test. Needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --preset default "$@"
