#!/usr/bin/env bash
# Installs the Debian packages Vantix needs to build, run and test (and any named as arguments);
# does nothing when all are there. Waits for another package manager that holds the lock.
#   install-deps.sh [--lean PACKAGE...]   --lean installs only the named packages, without the
#                                         ones they merely recommend (window managers for the tests)
#   install-deps.sh --tests               everything scripts/test.sh needs: the above, the tools of
#                                         the host tests and the desktops the tests run
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
DEBIAN="$(. /etc/os-release && echo "${VERSION_ID:-unstable}")"
if [ "${1:-}" = "--tests" ]; then
  "$HERE/install-deps.sh" clang desktop-file-utils appstream lintian
  # The desktops the capture is tested on, and the compositing managers of the big X11 desktops:
  # kwin_x11 (KDE Plasma's X11 session), marco (MATE), muffin (Cinnamon, which starts only with
  # Cinnamon's settings schemas) and compiz with its decorator.
  "$HERE/install-deps.sh" --lean icewm xfwm4 fluxbox mutter picom dbus i3-wm awesome bspwm herbstluftwm
  "$HERE/install-deps.sh" --lean kwin-x11 kwin-style-breeze marco muffin cinnamon-settings-daemon \
    compiz-core compiz-plugins compiz-gnome
  # The clipboard and drag tests: two clipboard managers (one answers SAVE_TARGETS, one copies
  # eagerly) and the GTK drop target.
  "$HERE/install-deps.sh" --lean mate-settings-daemon xfce4-clipman python3-gi gir1.2-gtk-3.0
  # The Wayland compositors the native back ends are tested on, headless, with their test clients
  # (kwin-wayland brings Qt and the KDE Frameworks it needs: about a minute).
  LABWC=labwc
  [ "$DEBIAN" = 12 ] && LABWC=  # from Debian 13 on
  "$HERE/install-deps.sh" --lean sway grim wtype $LABWC xwayland python3-gi python3-gi-cairo gir1.2-gtk-3.0 \
    kwin-wayland wl-clipboard
  # Hyprland where the release has it (Debian unstable; neither 13 nor 12), for gui_hyprland.
  if apt-cache show hyprland >/dev/null 2>&1; then
    "$HERE/install-deps.sh" --lean hyprland grim wl-clipboard python3-gi gir1.2-gtk-3.0
  fi
  # GNOME on Wayland headless with the desktop portal, for the portal grab (GNOME's chooser).
  "$HERE/install-deps.sh" --lean gnome-shell pipewire wireplumber xdg-desktop-portal xdg-desktop-portal-gnome \
    python3-gi-cairo xwayland
  exit 0
fi
RECOMMENDS=()
if [ "${1:-}" = "--lean" ]; then
  shift
  PACKAGES=("$@")
  RECOMMENDS=(--no-install-recommends)
else
# The wlroots protocol files: in librust-wayland-protocols-dev on Debian 12, in a package of their
# own from Debian 13 on.
WLR_XML=librust-wayland-protocols-wlr-dev
[ "$DEBIAN" = 12 ] && WLR_XML=librust-wayland-protocols-dev
PACKAGES=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev libgtk-3-dev libx11-dev libx11-xcb-dev libxcb1-dev libxcb-res0-dev libxext-dev libxtst-dev
  libxrandr-dev libxfixes-dev libpipewire-0.3-dev libwayland-dev libxkbcommon-dev libwayland-bin wayland-protocols "$WLR_XML" plasma-wayland-protocols
  libglib2.0-dev libjpeg62-turbo-dev libpng-dev libdeflate-dev libwebp-dev zlib1g-dev libgtest-dev
  xvfb openbox xdotool xclip x11-utils x11-apps x11-xserver-utils xterm xdg-utils
  imagemagick pngcheck giflib-tools libgif-dev webp python3-pil python3-numpy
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
