#!/usr/bin/env bash
# The checkout's scripts say how they are used when asked (--help), and do nothing else then:
# no setting up, no building, no session. A script that ran anything would run the stand-ins put
# first on PATH here, which leave a mark.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/v92-usage.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "scripts usage test: $*" >&2
  exit 1
}
mkdir "$work/bin"
for tool in cmake ninja dpkg-query apt-get sudo Xvfb dbus-daemon dunst; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/ran"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
for script in build.sh desktop-session.sh run.sh; do
  out=$(PATH="$work/bin:$PATH" "$root/scripts/$script" --help 2>&1) || fail "$script --help failed: $out"
  grep -q "scripts/$script" <<<"$out" || fail "$script --help does not show how it is used: $out"
  [ ! -e "$work/ran" ] || fail "$script --help ran $(cat "$work/ran")"
done
# A wrong call says so, with the usage, and runs nothing either.
out=$(PATH="$work/bin:$PATH" "$root/scripts/build.sh" --fast 2>&1) && fail "build.sh took --fast"
grep -q "scripts/build.sh" <<<"$out" || fail "build.sh --fast does not show the usage: $out"
out=$(PATH="$work/bin:$PATH" "$root/scripts/desktop-session.sh" 2>&1) && fail "desktop-session.sh ran without a command"
grep -q "scripts/desktop-session.sh COMMAND" <<<"$out" || fail "desktop-session.sh without a command: $out"
[ ! -e "$work/ran" ] || fail "a wrong call ran $(cat "$work/ran")"
echo "scripts usage test: build.sh, desktop-session.sh and run.sh say how they are used"
