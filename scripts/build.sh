#!/usr/bin/env bash
# Configures (once) and builds the project, after installing what is missing
# (scripts/bootstrap.sh).
#
#   scripts/build.sh           the default preset (build/default)
#   scripts/build.sh PRESET    another preset of CMakePresets.json: debug, clang
set -euo pipefail
usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; }
case "${1:-}" in
  "" | default | debug | clang) ;;
  -h|--help) usage; exit 0 ;;
  *) echo "build.sh: no preset $1" >&2; usage >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
preset=${1:-default}
"$(dirname "$0")/bootstrap.sh"
# The compiler cache (CMakeLists.txt uses it where it is installed) keys files by their path
# below the checkout, so any checkout on this machine builds from what another one built.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros
[ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
