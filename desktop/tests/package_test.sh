#!/usr/bin/env bash
# The Debian package of the build folder $1: made with CPack, judged by lintian, installed into a
# scratch root with dpkg, and checked for what landed, what it depends on, its licence, that no
# installed text points into the source tree, and that what landed runs: the installed lorvexctl
# plays the installed demo scenario, by its name, against the installed lorvexd, and starts the
# installed lorvexd through the socket of lorvexd.socket, where the programs look for it. Then the
# package is configured (the socket enabled for every user), removed and purged (nothing left).
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/v92-package.XXXXXX")
service=""
cleanup() {
  if [ -n "$service" ]; then
    kill -TERM "$service" 2>/dev/null || true
    wait "$service" 2>/dev/null || true
  fi
  # cpack's install writes cmake's install manifest into the build tree: it goes with the test.
  rm -rf "$work" "$build/install_manifest.txt"
}
trap cleanup EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}
seconds() { date +%s.%N; }
started=$(seconds)
took() { awk -v a="$1" -v b="$(seconds)" 'BEGIN { printf "%.1f s", b - a }'; }

# --- The package, and lintian's verdict ------------------------------------------------------
t=$(seconds)
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)
echo "package test: cpack $(took "$t")"
t=$(seconds)
# Errors and warnings both fail; lintian as root only warns that it is root.
lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$work/lintian.log" 2>"$work/lintian.err" ||
  { cat "$work/lintian.log" "$work/lintian.err"; fail "lintian finds errors or warnings"; }
if grep -E '^[EW]: ' "$work/lintian.log"; then fail "lintian finds errors or warnings"; fi
echo "package test: lintian $(took "$t"), no errors or warnings"

# --- What it says about itself -----------------------------------------------------------------
version=$(dpkg-deb -f "$deb" Version)
maintainer=$(dpkg-deb -f "$deb" Maintainer)
grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+\.[^<>@ ]+>$' <<<"$maintainer" || fail "Maintainer is '$maintainer'"
grep -q 'localhost' <<<"$maintainer" && fail "Maintainer is at localhost: '$maintainer'"
names_of() { tr ',' '\n' <<<"$1" | sed -E 's/^ *//; s/[ (].*$//' | grep -v '^$'; }
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
dups=$(names_of "$depends" | sort | uniq -d)
[ -z "$dups" ] || fail "Depends names $dups more than once: $depends"
for d in libqt6widgets6 libqt6svg6 libsqlite3-0 qt6-qpa-plugins fonts-cantarell libcanberra0; do
  grep -qx "$d" <<<"$(names_of "$depends")" || fail "it does not depend on $d: $depends"
done
# Only the dialog font's metrics shape the layout; the other faces are recommended.
for r in fonts-liberation fonts-dejavu-extra; do
  grep -qx "$r" <<<"$(names_of "$recommends")" || fail "it does not recommend $r: $recommends"
  grep -qx "$r" <<<"$(names_of "$depends")" && fail "it depends on $r, which the layout does not need: $depends"
done
grep -q '/etc/xdg/autostart/vek.desktop' <(dpkg-deb -I "$deb" conffiles) || fail "the autostart entry is no conffile"

# --- Installed into a scratch root ------------------------------------------------------------
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-not-root --force-depends --unpack "$deb" >"$work/dpkg.log" 2>&1 ||
  {
    cat "$work/dpkg.log"
    fail "dpkg could not unpack the package"
  }
grep -q '^Status: .* unpacked' <<<"$(dpkg --root="$root" -s v92desk)" || fail "dpkg does not know the package"

libdir=$(cd "$root" && ls -d usr/lib/*/v92desk 2>/dev/null || ls -d usr/lib/v92desk)
doc=usr/share/doc/v92desk
for f in usr/bin/vek usr/bin/kestine usr/bin/lorvexd usr/bin/lorvexctl "$libdir/liblorvex.so.1" \
  usr/share/applications/vek.desktop usr/share/applications/kestine.desktop \
  usr/lib/systemd/user/lorvexd.service usr/lib/systemd/user/lorvexd.socket usr/share/icons/hicolor/scalable/apps/vek.svg \
  usr/share/icons/hicolor/scalable/apps/kestine.svg usr/share/icons/hicolor/48x48/apps/vek.png \
  usr/share/icons/hicolor/256x256/apps/kestine.png usr/share/man/man1/vek.1.gz usr/share/man/man1/kestine.1.gz \
  usr/share/man/man1/lorvexd.1.gz usr/share/man/man1/lorvexctl.1.gz usr/share/v92desk/sounds/VEKRing.wav \
  usr/share/v92desk/sounds/chimes.wav usr/share/v92desk/scenarios/line-session.scn \
  "$doc/copyright" "$doc/changelog.gz" "$doc/README" "$doc/modem-service.txt.gz" "$doc/examples/wvdial.conf" \
  "$doc/examples/ppp/peers/v92" "$doc/examples/chatscripts/v92" "$doc/examples/udev/70-v92desk-modem.rules"; do
  [ -e "$root/$f" ] || fail "$f did not land"
done
# One name for the library: the file is its SONAME, and nothing else of it is installed.
soname=$(objdump -p "$root/$libdir/liblorvex.so.1" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = liblorvex.so.1 ] || fail "liblorvex.so.1 has the SONAME '$soname'"
[ "$(ls "$root/$libdir")" = liblorvex.so.1 ] || fail "$libdir holds $(ls "$root/$libdir" | tr '\n' ' ')"
# Unpacked and not configured, a conffile waits beside its place until dpkg configures the package.
autostart=$root/etc/xdg/autostart/vek.desktop.dpkg-new
[ -e "$autostart" ] || fail "etc/xdg/autostart/vek.desktop did not land"
grep -qx /usr/bin/vek <<<"$(dpkg --root="$root" -L v92desk)" || fail "dpkg does not list /usr/bin/vek as the package's"
# Nothing of the tests, benchmarks or build tools.
if dpkg --root="$root" -L v92desk | grep -E '_tests?$|_bench$|lorvexemu|render_icon|make_sounds'; then
  fail "the package holds what only the build needs"
fi

# The dialers' files are the ones the tests run, as they are.
diff -r "$(dirname "$0")/../examples" "$root/$doc/examples" || fail "the installed examples are not the tested ones"
# The modem service's guide: its user's parts whole, none of its parts for developers.
guide=$(zcat "$root/$doc/modem-service.txt.gz")
for part in '## A real modem' 'The desktop'"'"'s modem manager' '**Unverified without hardware.**' \
  '## The user service' '## Where things live' '## The data port' 'The kernel'"'"'s PPP' '## Scenarios' \
  '## The quick-connect profile in the registry'; do
  grep -qF -- "$part" <<<"$guide" || fail "the installed guide lacks '$part'"
done
for part in '## Try it' 'lorvexemu' '## Wire protocol' '## Tests' 'developers -->'; do
  grep -qF -- "$part" <<<"$guide" && fail "the installed guide has the developers' '$part'"
done

cp "$autostart" "$work/vek-autostart.desktop"
desktop-file-validate "$root/usr/share/applications/vek.desktop" "$root/usr/share/applications/kestine.desktop" \
  "$work/vek-autostart.desktop"
grep -q '^ExecStart=/usr/bin/lorvexd$' "$root/usr/lib/systemd/user/lorvexd.service" ||
  fail "the user service does not start /usr/bin/lorvexd"
# A menu entry or autostart entry whose program is gone (the package removed, its conffile kept)
# is not shown or started.
for entry in usr/share/applications/vek.desktop usr/share/applications/kestine.desktop etc/xdg/autostart/vek.desktop.dpkg-new; do
  grep -qE '^TryExec=(vek|kestine)$' "$root/$entry" || fail "$entry has no TryExec"
done

# --- The service on demand: its socket where the programs look, started by the first of them ----
units=$work/units
mkdir "$units"
sed "s|=/usr/bin/|=$root/usr/bin/|" "$root/usr/lib/systemd/user/lorvexd.service" >"$units/lorvexd.service"
cp "$root/usr/lib/systemd/user/lorvexd.socket" "$units/"
mkdir -m 700 "$work/runtime"
if command -v systemd-analyze >/dev/null; then
  (cd "$units" && XDG_RUNTIME_DIR=$work/runtime systemd-analyze --user --man=no verify ./lorvexd.socket ./lorvexd.service) ||
    fail "systemd-analyze finds fault with the user units"
fi
listen=$(sed -n 's/^ListenStream=//p' "$units/lorvexd.socket")
socket=${listen//%t/$work/runtime}
# The programs' default, as the installed lorvexctl says where it looked.
mkdir -m 700 "$(dirname "$socket")"
looked=$(env -u LORVEX_SOCKET XDG_RUNTIME_DIR="$work/runtime" "$root/usr/bin/lorvexctl" status 2>&1) &&
  fail "lorvexctl found a service before any ran: $looked"
grep -qF "no modem service on $socket " <<<"$looked" ||
  fail "lorvexd.socket listens on $socket, the programs look elsewhere: $looked"
if command -v systemd-socket-activate >/dev/null; then
  exec_start=$(sed -n 's/^ExecStart=//p' "$units/lorvexd.service")
  env -u LORVEX_SOCKET XDG_RUNTIME_DIR="$work/runtime" V92_REGISTRY="$work/activated.sqlite" \
    systemd-socket-activate --listen="$socket" --fdname=lorvexd.socket -E XDG_RUNTIME_DIR -E V92_REGISTRY \
    $exec_start >"$work/activated.log" 2>&1 &
  service=$!
  for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
  said=$(env -u LORVEX_SOCKET XDG_RUNTIME_DIR="$work/runtime" "$root/usr/bin/lorvexctl" status 2>&1) ||
    fail "the first lorvexctl did not start the service through its socket: $said $(cat "$work/activated.log")"
  kill -TERM "$service"
  wait "$service" || fail "the activated lorvexd did not stop cleanly"
  service=""
  # Its log is written out by the time it has stopped.
  grep -q 'handed over by the service manager' "$work/activated.log" ||
    fail "lorvexd did not take the socket handed over: $(cat "$work/activated.log")"
  echo "package test: the first lorvexctl started lorvexd through lorvexd.socket's socket"
fi

# --- The licence ---------------------------------------------------------------------------------
copyright=$root/$doc/copyright
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'Files: \*' "$copyright" || fail "the copyright file covers no files"
grep -qx 'Copyright: 2026 The v92desk developers' "$copyright" || fail "the copyright file names no holder"
[ "$(grep -c '^License: Expat$' "$copyright")" = 2 ] || fail "the copyright file does not give the MIT (Expat) licence"
# Its licence text is LICENSE's, word for word.
source_licence=$(dirname "$0")/../../LICENSE
diff <(sed -n '/^Permission is hereby granted/,$p' "$source_licence") \
  <(sed -n '/^ Permission is hereby granted/,$p' "$copyright" | sed -E 's/^ //; s/^\.$//') ||
  fail "the copyright file's licence text is not LICENSE's"

# --- What landed runs from where it landed -----------------------------------------------------
for p in vek kestine lorvexd lorvexctl; do
  out=$("$root/usr/bin/$p" --version) || fail "$p --version failed"
  [ "$(head -1 <<<"$out")" = "$p $version" ] || fail "$p --version says '$out'"
  grep -q 'MIT licence' <<<"$out" || fail "$p --version names no licence: '$out'"
done
found=$(ldd "$root/usr/bin/vek" | grep liblorvex) || true
grep -qF "=> $root/usr/bin/../${libdir#usr/}/liblorvex.so.1 " <<<"$found" || fail "vek does not find its liblorvex in $libdir: $found"

# --- No installed text names a place in the source tree ---------------------------------------
texts=$work/texts
mkdir -p "$texts"
while IFS= read -r f; do
  case "$f" in
  *.gz) zcat "$f" >"$texts/$(basename "$f").txt" ;;
  *) grep -Iq . "$f" && cp "$f" "$texts/$(basename "$f").$RANDOM.txt" || true ;;
  esac
done < <(find "$root/usr" "$root/etc" -type f)
for p in vek kestine lorvexd lorvexctl; do "$root/usr/bin/$p" --help >"$texts/$p--help.txt"; done
source_path='(^|[[:space:](`"'\''])(scripts|lorvex|vek|kestine|platform|desktop|modem|docs|build|\.ci)/[A-Za-z]|[A-Za-z_]\.md\b|CMakeLists'
if grep -nE "$source_path" "$texts"/*; then fail "installed text names places in the source tree"; fi

# --- The demo, replayed from the package ---------------------------------------------------------
# A private socket and registry; a fast line, so the two minutes of the demo take a few seconds.
mkdir -m 700 "$work/run"
mkdir "$work/elsewhere"
export LORVEX_SOCKET=$work/run/modem.sock V92_REGISTRY=$work/registry.sqlite
mkfifo "$work/log"
"$root/usr/bin/lorvexd" --time-scale 0.1 2>"$work/log" &
service=$!
exec 3<"$work/log"
# It may say something first (another service's data port, say): its start is "listening on".
said=""
while IFS= read -r -t 20 -u 3 line; do
  said+="$line"$'\n'
  grep -q 'listening on' <<<"$line" && break
done
grep -q 'listening on' <<<"$said" || fail "lorvexd did not start within 20 s: $said"
cat <&3 >"$work/lorvexd.log" &
exec 3<&-
t=$(seconds)
(cd "$work/elsewhere" && "$root/usr/bin/lorvexctl" play line-session) >"$work/play.log" 2>&1 ||
  {
    cat "$work/play.log"
    fail "the installed lorvexctl could not play line-session"
  }
for step in '] port open -> port open' '] call-waiting --caller Ann Smith 555-0100 -> call waiting' \
  '] port close -> port closed'; do
  grep -qF "$step" "$work/play.log" || { cat "$work/play.log"; fail "the demo did not play '$step'"; }
done
echo "package test: line-session played in $(took "$t")"
kill -TERM "$service"
wait "$service" || fail "lorvexd did not stop cleanly"
service=""

# --- Configured, removed and purged: the socket enabled for every user, and nothing left ---------
# The maintainer scripts run on this machine with DPKG_ROOT naming the scratch root, as
# deb-systemd-helper knows it.
dpkg_root() { dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless "$@" >>"$work/dpkg.log" 2>&1; }
dpkg_root --configure v92desk || { cat "$work/dpkg.log"; fail "dpkg could not configure the package"; }
wants=$root/etc/systemd/user/sockets.target.wants/lorvexd.socket
[ "$(readlink "$wants")" = /usr/lib/systemd/user/lorvexd.socket ] ||
  fail "configuring did not enable lorvexd.socket for every user: $(ls -l "$wants" 2>&1)"
[ -f "$root/etc/xdg/autostart/vek.desktop" ] || fail "the configured autostart entry is not in place"
dpkg_root --remove v92desk || { cat "$work/dpkg.log"; fail "dpkg could not remove the package"; }
[ ! -e "$root/usr/bin/lorvexd" ] || fail "removing left /usr/bin/lorvexd"
dpkg_root --purge v92desk || { cat "$work/dpkg.log"; fail "dpkg could not purge the package"; }
left=$(find "$root/etc" "$root/usr" "$root/var/lib/systemd" ! -type d 2>/dev/null) || true
[ -z "$left" ] || fail "purging left $left"

echo "package test: $(basename "$deb") is lintian-clean, installs and runs ($(took "$started"))"
