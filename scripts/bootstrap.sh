#!/usr/bin/env bash
# Installs what the project needs from Debian packages; does nothing when all is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-svg-dev qt6-qpa-plugins
  libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev
  clang clang-format
  fonts-cantarell fonts-liberation fonts-dejavu-extra
  xvfb xauth libxcb1-dev desktop-file-utils dpkg-dev lintian groff-base
  sound-theme-freedesktop libcanberra-dev libcanberra-pulse
  dbus-daemon qt6-wayland weston dunst
  lrzsz socat ppp slirp wvdial systemd
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
