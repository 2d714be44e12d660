#!/usr/bin/env bash
# Runs a command in a small desktop session of its own, for a run without a display: an X server
# (Xvfb), a session bus (dbus-daemon, with nothing to start on demand) and a notification daemon
# (dunst), so that what the command shows on the desktop besides its windows (vek's notification of
# a waiting call) is there to be pictured. All three end with the command. Where one of them is
# missing, the command runs as it is.
#
#   scripts/desktop-session.sh COMMAND [ARGS...]
set -uo pipefail

usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") echo "desktop-session.sh: which command should run in the session?" >&2; usage >&2; exit 2 ;;
esac

for tool in Xvfb dbus-daemon dunst; do
  command -v "$tool" >/dev/null || exec "$@"
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/v92-desktop.XXXXXX")
pids=()
child=""
cleanup() {
  [ -n "$child" ] && kill "$child" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# Waits up to ten seconds for a file to have a first line.
await_line() { for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done; return 1; }

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
pids+=($!)
await_line "$dir/display" || { echo "desktop-session: Xvfb did not start" >&2; exec "$@"; }
export DISPLAY=":$(head -n1 "$dir/display")"

cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$dir</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF
dbus-daemon --config-file="$dir/bus.conf" --nofork --print-address=3 3>"$dir/bus" >/dev/null 2>&1 &
pids+=($!)
await_line "$dir/bus" || { echo "desktop-session: no session bus" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$dir/bus")

# dunst as it comes, but big enough to read in a picture, at the top right.
cat >"$dir/dunstrc" <<'CONF'
[global]
    origin = top-right
    offset = 16x16
    width = 360
    font = Cantarell 11
    frame_width = 2
    icon_position = left
    show_indicators = yes
[urgency_critical]
    background = "#ffffff"
    foreground = "#202020"
    frame_color = "#c03020"
    timeout = 0
CONF
dunst -config "$dir/dunstrc" >/dev/null 2>&1 &
pids+=($!)

QT_QPA_PLATFORM=xcb "$@" &
child=$!
wait "$child"
status=$?
child=""
exit "$status"
