#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test. Needs no display.
#   scripts/test.sh            everything, then the clang build (warnings are errors there)
#   scripts/test.sh -R Name    only the tests whose names match, without the clang build
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --preset default "$@"
if [ $# -eq 0 ]; then
  echo "test.sh: building with clang, warnings as errors"
  scripts/build.sh clang
fi
