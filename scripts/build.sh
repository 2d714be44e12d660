#!/usr/bin/env bash
# Configures (once) and builds the project with the default preset (build/default), after
# installing what is missing (scripts/bootstrap.sh).
#
#   scripts/build.sh
set -euo pipefail
usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; }
case "${1:-}" in
  "") ;;
  -h|--help) usage; exit 0 ;;
  *) echo "build.sh: it takes no arguments (not $1)" >&2; usage >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
"$(dirname "$0")/bootstrap.sh"
[ -f build/default/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default
