#!/usr/bin/env bash
# The main job: sets up what is missing, builds, starts the simulated modem, vek and kestine, and
# plays a line session on the telephone line.
#
#   scripts/run.sh [--only vek|kestine] [--no-modem] [--scenario NAME|FILE]
#
# Both programs run by default; --only starts just one. The line plays a whole session
# (lorvex/scenarios/line-session.scn, about two minutes): a dial with a full training that stores a
# quick-connect profile, a waiting call for vek (about 30 s in: press Accept, then Resume), a
# hang-up, a quick connect with the stored profile, a hang-up. kestine shows the line's figures and,
# on its Quick Connect tab, the stored profile in red against the live line in green. Close vek with
# File, Exit and kestine with OK or Cancel. Without a display both run offscreen, each driven through
# its views by its tour (vek's accepts the waiting call and resumes the data call), and screenshots
# are saved; the script says where. Ctrl+C stops everything it started.
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)

usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; }

# A scenario by its bare name (lorvex/scenarios/NAME.scn) or as a path from where the script was
# started.
resolve_scenario() {
  local name=$1
  for candidate in "$name" "$here/$name" "$root/lorvex/scenarios/$name" "$root/lorvex/scenarios/$name.scn"; do
    case "$candidate" in /*) ;; *) continue ;; esac
    [ -f "$candidate" ] && { echo "$candidate"; return 0; }
  done
  echo "run.sh: no scenario '$name'; the scenarios are: $(cd "$root/lorvex/scenarios" && ls *.scn | sed 's/\.scn$//' | tr '\n' ' ')" >&2
  return 1
}

programs=(vek kestine)
no_modem=0
scenario=""
while [ $# -gt 0 ]; do
  case "$1" in
    --only)
      [ $# -ge 2 ] || { echo "run.sh: --only needs vek or kestine" >&2; exit 2; }
      case "$2" in vek|kestine) programs=("$2") ;; *) echo "run.sh: --only vek or --only kestine" >&2; exit 2 ;; esac
      shift ;;
    --no-modem) no_modem=1 ;;
    --scenario)
      [ $# -ge 2 ] || { echo "run.sh: --scenario needs a scenario's name or file" >&2; usage >&2; exit 2; }
      scenario=$(resolve_scenario "$2") || exit 2
      shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

# The first build takes a few minutes and shows its progress; later ones speak only of trouble.
if [ ! -f build/default/build.ninja ]; then
  echo "run.sh: first run: installing what is missing, then building (a few minutes)"
  scripts/build.sh
else
  build_log=$(mktemp "${TMPDIR:-/tmp}/v92build.XXXXXX")
  if ! scripts/build.sh >"$build_log" 2>&1; then
    cat "$build_log"
    rm -f "$build_log"
    echo "run.sh: the build failed" >&2
    exit 1
  fi
  rm -f "$build_log"
fi
bin="$root/build/default/bin"

# A private modem and registry for this run, so nothing of the user's is touched.
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/v92run.XXXXXX")
chmod 700 "$run_dir"
export LORVEX_SOCKET="$run_dir/modem.sock"
# Qt wants a private runtime folder; a session without one gets this run's.
[ -n "${XDG_RUNTIME_DIR:-}" ] || export XDG_RUNTIME_DIR="$run_dir"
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
# Ends everything the script started: each gets SIGTERM and ends through its own shut-down; one
# that has not ended after five seconds is killed.
stop_all() {
  local p left
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for _ in $(seq 50); do
    left=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && left=1; done
    [ "$left" -eq 0 ] && break
    sleep 0.1
  done
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
cleanup() {
  trap - INT TERM
  stop_all
  rm -rf "$run_dir"
  # A run that saved nothing leaves no empty folder behind.
  if [ -n "${shots:-}" ] && [ -d "$shots" ] && [ -z "$(ls -A "$shots")" ]; then rmdir "$shots"; fi
}
trap cleanup EXIT
# Ctrl+C (SIGINT) or SIGTERM: everything started ends, with or without a display. The waits below
# are background jobs and `wait`, which a signal interrupts at once.
trap 'echo "run.sh: stopping" >&2; exit 130' INT
trap 'exit 143' TERM
# Sleeps in a way a signal interrupts.
pause() { sleep "$1" & wait $! || true; }

if [ "$no_modem" -eq 0 ]; then
  "$bin/lorvexd" --quiet --data-port "$run_dir/modem" &
  pids+=($!)
  for _ in $(seq 50); do [ -S "$LORVEX_SOCKET" ] && break; sleep 0.1; done
fi

# Data across the held call: while the data call is up, a dialer on the data port sends a numbered
# line every half second and the far end of the call (lorvexctl remote-data --echo) sends each one
# back. What is written while the call is on hold waits, and crosses once it is resumed. Ends with
# the first hang-up and says in one line what crossed.
data_probe() {
  local port="$run_dir/modem" sent="$run_dir/data.sent" back="$run_dir/data.back"
  local i=0 held=0 was_up=0 status line
  "$bin/lorvexctl" remote-data --echo 2>/dev/null &
  local far=$!
  exec 3<>"$port" || { kill "$far" 2>/dev/null; return; }
  cat <&3 >"$back" 2>/dev/null &
  local reader=$!
  : >"$sent"
  for _ in $(seq 300); do
    sleep 0.5
    status=$("$bin/lorvexctl" status 2>/dev/null) || break
    if [[ "$status" == *"Connected"* ]]; then
      was_up=1
      line=$(printf 'data %05d\n' "$i")
      printf '%s\n' "$line" >&3 2>/dev/null || break
      printf '%s\n' "$line" >>"$sent"
      [[ "$status" == *"Waiting for Call Resume"* || "$status" == *"Waiting for user decision"* ]] && held=$((held + ${#line} + 1))
      i=$((i + 1))
    elif [ "$was_up" -eq 1 ]; then
      break # hung up: the dialer's line has ended
    fi
  done
  sleep 1
  exec 3>&-
  kill "$reader" "$far" 2>/dev/null || true
  wait "$reader" "$far" 2>/dev/null || true
  local total intact
  total=$(wc -c <"$sent")
  # After the echoes the modem says NO CARRIER as the line hangs up.
  if cmp -s "$sent" <(head -c "$total" "$back"); then intact="all came back intact"; else intact="not all came back intact"; fi
  echo "data: $total bytes crossed the data call through the data port and back; $held of them were written while the waiting call was being answered or on hold, waited, and crossed the hold after Resume; $intact"
}

probe_pid=""
if [ "$no_modem" -eq 0 ]; then
  data_probe &
  probe_pid=$!
  pids+=($probe_pid)
fi

program_pids=()
for p in "${programs[@]}"; do
  if [ "$headless" -eq 1 ] && [ "$no_modem" -eq 0 ]; then
    # Each program's tour drives it through its views and names its own screenshots, one a view.
    # vek's tour runs on a desktop of its own, so that its notification is pictured too.
    session=()
    [ "$p" = vek ] && session=("$(dirname "$0")/desktop-session.sh")
    V92_SCREENSHOT_DIR="" "${session[@]}" "$bin/${p}_tour" "$shots" &
  else
    "$bin/$p" &
  fi
  pids+=($!)
  program_pids+=($!)
done

stop_programs() { for p in "${program_pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
with_vek=0
[[ " ${programs[*]} " == *" vek "* ]] && with_vek=1

# Plays the line in the background; without vek no one answers the waiting call, so the line plays
# the user's side too.
play_line() {
  if [ -z "$scenario" ] && [ "$with_vek" -eq 0 ]; then
    "$bin/lorvexctl" play lorvex/scenarios/line-session-user.scn >/dev/null &
    pids+=($!)
  fi
  "$bin/lorvexctl" play "${scenario:-lorvex/scenarios/line-session.scn}" &
  play_pid=$!
  pids+=($play_pid)
}

if [ "$no_modem" -eq 1 ]; then
  if [ "$headless" -eq 1 ]; then
    pause 3
    stop_programs
  fi
elif [ "$headless" -eq 1 ]; then
  pause 1
  play_line
  wait "$play_pid" || true
  pause 2
  stop_programs
else
  pause 1
  if [ -n "$scenario" ]; then
    echo "Playing the scenario $scenario on the line."
  elif [ "$with_vek" -eq 1 ]; then
    echo "Playing a line session: the line is dialled now; vek pops up for a waiting call about 30 s from now."
  else
    echo "Playing a line session: the line is dialled now; kestine shows its figures."
  fi
  play_line
fi

# Waits for the programs to end. With a display it says when the line has played its session,
# while the programs go on until they are closed.
watch=("${program_pids[@]}")
[ "$headless" -eq 0 ] && [ -n "${play_pid:-}" ] && watch+=("$play_pid")
while [ ${#watch[@]} -gt 0 ]; do
  ended=""
  wait -n -p ended "${watch[@]}" 2>/dev/null || true
  [ -n "$ended" ] || break
  if [ "$ended" = "${play_pid:-}" ]; then
    names="${programs[*]}"
    echo "The line session has ended: the line is idle. Close ${names// / and } to end (Ctrl+C stops everything)."
  fi
  rest=()
  for p in "${watch[@]}"; do [ "$p" = "$ended" ] || rest+=("$p"); done
  watch=("${rest[@]}")
done
if [ -n "$probe_pid" ] && [ "$headless" -eq 1 ]; then wait "$probe_pid" 2>/dev/null || true; fi

if [ "$headless" -eq 1 ]; then
  names="${programs[*]}"
  echo "No display: ${names// / and } ran offscreen. Screenshots: $shots"
  ls "$shots"
fi
