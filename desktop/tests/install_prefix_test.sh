#!/usr/bin/env bash
# `cmake --install BUILD --prefix P` writes nothing outside P, and a /usr prefix puts vek's autostart
# entry in /etc (here below DESTDIR), as GNUInstallDirs has it. Every file the install wrote is in
# its manifest; what lands under a prefix of one's own also runs from there: the programs find
# their library, and lorvexctl its installed scenarios by name.
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/v92-install.XXXXXX")
# cmake writes its install manifest into the build tree: it goes with the test's own files.
trap 'rm -rf "$work" "$build/install_manifest.txt"' EXIT
fail() {
  echo "install test: $*" >&2
  exit 1
}

install_into() { # PREFIX [DESTDIR]: installs, and prints what the manifest says was written
  rm -f "$build/install_manifest.txt"
  if [ $# -gt 1 ]; then
    DESTDIR=$2 cmake --install "$build" --prefix "$1" >"$work/install.log" 2>&1
  else
    env -u DESTDIR cmake --install "$build" --prefix "$1" >"$work/install.log" 2>&1
  fi || {
    cat "$work/install.log"
    fail "cmake --install --prefix $1 failed"
  }
  cat "$build/install_manifest.txt"
  echo
}

# A prefix of one's own holds everything.
prefix=$work/prefix
written=$(install_into "$prefix" | grep -v '^$')
[ "$(wc -l <<<"$written")" -gt 20 ] || fail "the manifest lists only: $written"
if grep -v "^$prefix/" <<<"$written"; then fail "written outside the prefix $prefix"; fi
for f in bin/vek bin/lorvexd bin/lorvexctl etc/xdg/autostart/vek.desktop lib/systemd/user/lorvexd.service \
  share/v92desk/scenarios/line-session.scn share/man/man1/lorvexd.1.gz share/doc/v92desk/README; do
  grep -qx "$prefix/$f" <<<"$written" || fail "$f is not in the manifest"
  [ -f "$prefix/$f" ] || fail "$f did not land"
done
grep -qx "ExecStart=$prefix/bin/lorvexd" "$prefix/lib/systemd/user/lorvexd.service" ||
  fail "the user service does not start $prefix/bin/lorvexd"
grep -qF "$prefix/share/v92desk/scenarios" "$prefix/share/doc/v92desk/README" ||
  fail "the README does not say where the scenarios are"
"$prefix/bin/lorvexd" --version >/dev/null || fail "the installed lorvexd does not run"
# Found by name, the scenario is read; then there is no service to play it to (1), not a file that
# cannot be read (2).
mkdir "$work/elsewhere"
status=0
(cd "$work/elsewhere" && LORVEX_SOCKET=$work/no-service.sock "$prefix/bin/lorvexctl" play line-session) \
  >"$work/play.log" 2>&1 || status=$?
[ "$status" = 1 ] || {
  cat "$work/play.log"
  fail "the installed lorvexctl did not find line-session by name (exit $status)"
}

# A /usr prefix: configuration in /etc, the rest under /usr, all below DESTDIR (the manifest
# names the files without it).
dest=$work/dest
written=$(install_into /usr "$dest" | grep -v '^$' | sed "s|^$dest/|/|")
if grep -vE '^/usr/' <<<"$written" | grep -vx /etc/xdg/autostart/vek.desktop; then
  fail "with /usr, written outside /usr besides the autostart entry"
fi
grep -qx /etc/xdg/autostart/vek.desktop <<<"$written" || fail "with /usr, the autostart entry is not in /etc"
while IFS= read -r f; do
  [ -f "$dest$f" ] || fail "with DESTDIR, $f did not land in $dest"
done <<<"$written"
echo "install test: a prefix holds all it installs; /usr keeps configuration in /etc"
