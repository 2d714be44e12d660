#!/usr/bin/env bash
# Configures (once) and builds the project.
#   scripts/build.sh           the default preset (build/default)
#   scripts/build.sh PRESET    another preset of CMakePresets.json: debug, clang
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
"$(dirname "$0")/bootstrap.sh"
# The compiler cache (CMakeLists.txt uses it where it is installed) keys files by their path
# below the checkout, so any checkout on this machine builds from what another one built.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros
[ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
