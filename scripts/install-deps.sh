#!/usr/bin/env bash
# Installs the Debian packages Vantix needs to build, run and test; does nothing when all are there.
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev libgtk-3-dev libx11-dev libx11-xcb-dev libxcb1-dev libxcb-res0-dev libxext-dev libxtst-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libgtest-dev
  xvfb openbox xdotool xclip x11-utils x11-apps xterm xdg-utils
  imagemagick pngcheck giflib-tools libgif-dev python3-pil python3-numpy
  fonts-liberation fonts-dejavu-core
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" </dev/null >/dev/null
