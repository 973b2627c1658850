#!/usr/bin/env bash
# Installs the Debian packages Vantix needs to build, run and test (and any named as arguments);
# does nothing when all are there. Waits for another package manager that holds the lock.
#   install-deps.sh [--lean PACKAGE...]   --lean installs only the named packages, without the
#                                         ones they merely recommend (window managers for the tests)
set -euo pipefail
RECOMMENDS=()
if [ "${1:-}" = "--lean" ]; then
  shift
  PACKAGES=("$@")
  RECOMMENDS=(--no-install-recommends)
else
PACKAGES=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev libgtk-3-dev libx11-dev libx11-xcb-dev libxcb1-dev libxcb-res0-dev libxext-dev libxtst-dev
  libxrandr-dev libpipewire-0.3-dev libwayland-dev libwayland-bin wayland-protocols librust-wayland-protocols-dev plasma-wayland-protocols
  libglib2.0-dev libjpeg62-turbo-dev libpng-dev libdeflate-dev zlib1g-dev libgtest-dev
  xvfb openbox xdotool xclip x11-utils x11-apps x11-xserver-utils xterm xdg-utils
  imagemagick pngcheck giflib-tools libgif-dev python3-pil python3-numpy
  fonts-liberation fonts-dejavu-core
  "$@"
)
fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
LOCK=(-o DPkg::Lock::Timeout=600)
$SUDO apt-get "${LOCK[@]}" update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${LOCK[@]}" install -y -qq "${RECOMMENDS[@]}" "${missing[@]}" </dev/null >/dev/null
