#!/usr/bin/env bash
# The Debian package of the build folder $1: made with CPack, installed into a scratch root with
# dpkg, and checked for what landed, what it depends on, and that what landed runs.
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/v92-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-not-root --force-depends --unpack "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg could not unpack the package"; }
dpkg --root="$root" -s v92desk | grep -q '^Status: .* unpacked' || fail "dpkg does not know the package"

for f in usr/bin/vek usr/bin/kestine usr/bin/lorvexd usr/bin/lorvexctl usr/lib/liblorvex.so.1 \
  usr/share/applications/vek.desktop usr/share/applications/kestine.desktop \
  usr/lib/systemd/user/lorvexd.service usr/share/icons/hicolor/scalable/apps/vek.svg \
  usr/share/icons/hicolor/scalable/apps/kestine.svg usr/share/icons/hicolor/48x48/apps/vek.png \
  usr/share/icons/hicolor/256x256/apps/kestine.png usr/share/man/man1/vek.1 usr/share/man/man1/kestine.1 \
  usr/share/man/man1/lorvexd.1 usr/share/man/man1/lorvexctl.1 usr/share/v92desk/sounds/VEKRing.wav \
  usr/share/v92desk/sounds/chimes.wav; do
  [ -e "$root/$f" ] || fail "$f did not land"
done
# Unpacked and not configured (its scripts would run ldconfig on this machine), a conffile waits
# beside its place until dpkg configures the package.
autostart=$root/etc/xdg/autostart/vek.desktop.dpkg-new
[ -e "$autostart" ] || fail "etc/xdg/autostart/vek.desktop did not land"
dpkg --root="$root" -L v92desk | grep -q '^/usr/bin/vek$' || fail "dpkg does not list /usr/bin/vek as the package's"
# Nothing of the tests, benchmarks or build tools.
if dpkg --root="$root" -L v92desk | grep -E '_tests?$|_bench$|lorvexemu|render_icon|make_sounds'; then
  fail "the package holds what only the build needs"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6svg6 libsqlite3-0 qt6-qpa-plugins fonts-cantarell fonts-liberation fonts-dejavu-extra; do
  grep -q "$d" <<<"$depends" || fail "it does not depend on $d: $depends"
done
grep -q '/etc/xdg/autostart/vek.desktop' <(dpkg-deb -I "$deb" conffiles) || fail "the autostart entry is no conffile"

cp "$autostart" "$work/vek-autostart.desktop"
desktop-file-validate "$root/usr/share/applications/vek.desktop" "$root/usr/share/applications/kestine.desktop" \
  "$work/vek-autostart.desktop"
grep -q '^ExecStart=/usr/bin/lorvexd$' "$root/usr/lib/systemd/user/lorvexd.service" ||
  fail "the user service does not start /usr/bin/lorvexd"

# What landed runs from where it landed: the programs find the library beside their folder.
for p in vek kestine lorvexd lorvexctl; do
  out=$("$root/usr/bin/$p" --version) || fail "$p --version failed"
  [ "$out" = "$p $(dpkg-deb -f "$deb" Version)" ] || fail "$p --version says '$out'"
done
# (ldd read whole: with pipefail, grep -q leaving early would fail the pipe on ldd's broken pipe.)
grep -q "$root/usr/bin/../lib/liblorvex.so.1" <<<"$(ldd "$root/usr/bin/vek")" || fail "vek does not find its liblorvex"
echo "package test: $(basename "$deb") installs and runs"
