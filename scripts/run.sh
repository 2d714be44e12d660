#!/usr/bin/env bash
# The main job: sets up what is missing, builds, starts the simulated modem and vek, and
# plays a waiting call on the line.
#
#   scripts/run.sh [--no-modem] [--scenario FILE]
#
# With a display, vek's window pops up when the call arrives: press Accept, then Resume
# (or let the times run out); close vek with File, Exit. Without a display vek runs
# offscreen, the line plays a call that is accepted and resumed, and screenshots of every
# window are saved; the script says where.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

no_modem=0
scenario=""
while [ $# -gt 0 ]; do
  case "$1" in
    --no-modem) no_modem=1 ;;
    --scenario) scenario="$2"; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

scripts/build.sh >/dev/null
bin="$root/build/default/bin"

# A private modem and registry for this run, so nothing of the user's is touched.
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/v92run.XXXXXX")
chmod 700 "$run_dir"
export LORVEX_SOCKET="$run_dir/modem.sock"
export V92_REGISTRY="$run_dir/registry.sqlite"

headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1
  export QT_QPA_PLATFORM=offscreen
  shots="$root/build/screenshots/$(date +%Y%m%d-%H%M%S)"
  mkdir -p "$shots"
  export V92_SCREENSHOT_DIR="$shots"
  export V92_SCREENSHOT_INTERVAL_MS=2000
  export V92_SOUND_LOG=1 # no one hears the sounds: show each request
fi

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$run_dir"
}
trap cleanup EXIT

if [ "$no_modem" -eq 0 ]; then
  "$bin/lorvexd" --quiet &
  pids+=($!)
  for _ in $(seq 50); do [ -S "$LORVEX_SOCKET" ] && break; sleep 0.1; done
fi

"$bin/vek" &
vek_pid=$!
pids+=($vek_pid)

if [ "$no_modem" -eq 1 ]; then
  if [ "$headless" -eq 1 ]; then
    sleep 3
    kill "$vek_pid" 2>/dev/null || true
  fi
elif [ "$headless" -eq 1 ]; then
  sleep 1
  "$bin/lorvexctl" play "${scenario:-lorvex/scenarios/waiting-call-accepted.scn}"
  kill "$vek_pid" 2>/dev/null || true
else
  sleep 1
  echo "Playing a waiting call; vek pops up when it arrives (about 25 s from now)."
  "$bin/lorvexctl" play "${scenario:-lorvex/scenarios/waiting-call-for-vek.scn}" &
  pids+=($!)
fi
wait "$vek_pid" 2>/dev/null || true

if [ "$headless" -eq 1 ]; then
  echo "No display: vek ran offscreen. Screenshots: $shots"
  ls "$shots"
fi
