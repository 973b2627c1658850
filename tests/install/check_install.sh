#!/usr/bin/env bash
# The install and the package: an install into a staging folder holds every file, the validators
# pass on it, the Debian package passes lintian and its dependencies resolve, and (as root in CI)
# it installs and vantix-grab runs from the installed path.
#   check_install.sh BUILD_DIR
set -euo pipefail
BUILD="$(cd "$1" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
STAGE="$WORK/stage"
DESTDIR="$STAGE" cmake --install "$BUILD" --prefix /usr >/dev/null

expected=(
  usr/bin/vantix usr/bin/vantix-grab
  usr/share/applications/io.github.vantix.Vantix.desktop usr/share/applications/io.github.vantix.Vantix.Grab.desktop
  usr/share/metainfo/io.github.vantix.Vantix.metainfo.xml
  usr/share/man/man1/vantix.1.gz usr/share/man/man1/vantix-grab.1.gz
  usr/share/doc/vantix/copyright usr/share/doc/vantix/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/vantix.png"); done
for f in "${expected[@]}"; do
  [ -f "$STAGE/$f" ] || { echo "missing after install: $f"; exit 1; }
done
for size in 16 48 256; do
  identify -format '%wx%h %[channels]\n' "$STAGE/usr/share/icons/hicolor/${size}x${size}/apps/vantix.png" | grep -q "^${size}x${size} srgba" \
    || { echo "icon $size is not ${size}x${size} with alpha"; exit 1; }
done
echo "== desktop entries"
# Each names its program by the installed absolute path and asks KDE Plasma (KWin) for the window
# list and the screenshots: what KWin checks before it trusts a program.
for pair in io.github.vantix.Vantix:vantix io.github.vantix.Vantix.Grab:vantix-grab; do
  entry="$STAGE/usr/share/applications/${pair%%:*}.desktop"
  desktop-file-validate "$entry"
  grep -qx "Exec=/usr/bin/${pair##*:}" "$entry" || { echo "$entry: Exec is not /usr/bin/${pair##*:}"; exit 1; }
  grep -qx "X-KDE-Wayland-Interfaces=org_kde_plasma_window_management" "$entry" || { echo "$entry: no X-KDE-Wayland-Interfaces"; exit 1; }
  grep -qx "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2" "$entry" || { echo "$entry: no X-KDE-DBUS-Restricted-Interfaces"; exit 1; }
done
echo "== AppStream metainfo"
appstreamcli validate --no-net "$STAGE/usr/share/metainfo/io.github.vantix.Vantix.metainfo.xml"
echo "== manual pages"
for page in vantix vantix-grab; do
  out="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$STAGE/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
  [ -z "$out" ] || { echo "$out"; exit 1; }
done
"$STAGE/usr/bin/vantix-grab" --version | grep -q '^vantix-grab [0-9]'
# vantix-grab's private library: in its own folder, found through the program's RUNPATH (relative
# to the program: no build folder in it), and exporting the program's entry only.
lib=
for f in "$STAGE"/usr/lib/*/vantix/libvantix-grab.so "$STAGE"/usr/lib/vantix/libvantix-grab.so; do [ -f "$f" ] && lib="$f"; done
[ -n "$lib" ] || { echo "missing after install: usr/lib/<arch>/vantix/libvantix-grab.so"; exit 1; }
runpath="$(readelf -d "$STAGE/usr/bin/vantix-grab" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
libdir="$(dirname "${lib#"$STAGE"/usr/}")"
echo "$runpath" | tr ':' '\n' | grep -qx "\$ORIGIN/../$libdir" || { echo "vantix-grab's RUNPATH ($runpath) does not name $libdir"; exit 1; }
[ "$(echo "$runpath" | tr ':' '\n' | grep -vc '^\$ORIGIN')" = 0 ] || { echo "vantix-grab's RUNPATH names more than folders beside it: $runpath"; exit 1; }
[ "$(nm -D --defined-only "$lib" | grep -c ' T ')" = 1 ] || { echo "libvantix-grab.so exports functions beyond its entry"; exit 1; }
# The desktops' modules beside it, each loaded only where a command needs it and exporting its entry
# only: the library itself names none of the Wayland, GIO or PipeWire libraries, the wlroots
# family's module (sway's first of all) and KWin's no GIO or PipeWire (KWin's D-Bus calls, with GIO,
# are a module of their own), the notification's no PipeWire.
needs() { readelf -d "$1" | grep -E "NEEDED.*($2)"; }
for name in wlroots kwin kwin-dbus portal notify; do
  module="$(dirname "$lib")/libvantix-$name.so"
  [ -f "$module" ] || { echo "missing after install: $(dirname "${lib#$STAGE/}")/libvantix-$name.so"; exit 1; }
  [ "$(nm -D --defined-only "$module" | awk '$2 == "T" {print $3}')" = "vantix_${name//-/_}" ] \
    || { echo "libvantix-$name.so exports more or other than vantix_${name//-/_}"; exit 1; }
done
if needs "$lib" 'wayland|gio|pipewire'; then echo "libvantix-grab.so loads a desktop's libraries at start"; exit 1; fi
for name in wlroots kwin; do
  if needs "$(dirname "$lib")/libvantix-$name.so" 'gio|pipewire'; then echo "libvantix-$name.so loads GIO or PipeWire"; exit 1; fi
done
if needs "$(dirname "$lib")/libvantix-notify.so" 'pipewire|wayland'; then echo "the notification's module loads PipeWire or Wayland"; exit 1; fi
# A Wayland display where no compositor answers: the wlroots family, KWin, then the portal are asked,
# each through its module; the waiter of a notification's action goes through the notification's.
loaded="$(env -u DISPLAY WAYLAND_DISPLAY=vantix-none XDG_RUNTIME_DIR="$WORK" LD_DEBUG=files "$STAGE/usr/bin/vantix-grab" --check 2>&1 || true)"
grep -q "^back end: portal" <<<"$loaded" || { echo "the installed vantix-grab does not load its desktops' modules"; exit 1; }
for name in wlroots kwin portal; do
  grep -q "calling init: .*/libvantix-$name.so" <<<"$loaded" || { echo "the installed vantix-grab does not load libvantix-$name.so"; exit 1; }
done
loaded="$(DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus" LD_DEBUG=files "$STAGE/usr/bin/vantix-grab" --notification-action 1 / 2>&1 || true)"
grep -q "calling init: .*/libvantix-notify.so" <<<"$loaded" || { echo "the installed vantix-grab does not load libvantix-notify.so"; exit 1; }
# Without its modules (the program and its library alone), it lists X11 programs' windows and says why.
mkdir "$WORK/bare"
cp "$STAGE/usr/bin/vantix-grab" "$lib" "$WORK/bare/"
bare="$(env -u DISPLAY WAYLAND_DISPLAY=vantix-none XDG_RUNTIME_DIR="$WORK" "$WORK/bare/vantix-grab" --check 2>&1 || true)"
grep -q "^back end: x11 (a Wayland session, but the wlroots module does not load" <<<"$bare" \
  || { echo "vantix-grab without its modules does not fall back to X11: $bare"; exit 1; }

echo "== Debian package"
(cd "$WORK" && cpack --config "$BUILD/CPackConfig.cmake" -G DEB >/dev/null)
DEB="$(ls "$WORK"/vantix_*.deb)"
lintian --fail-on error,warning "$DEB" 2>&1 | grep -v 'root privileges' || true
lintian --fail-on error,warning "$DEB" >/dev/null 2>&1 || { echo "lintian found errors or warnings"; exit 1; }
dpkg-deb -f "$DEB" Depends | grep -q libwxgtk3.2 || { echo "dependencies not taken from the shared libraries"; exit 1; }
dpkg-deb --fsys-tarfile "$DEB" | tar -xO ./usr/share/applications/io.github.vantix.Vantix.desktop | grep -qx "Exec=/usr/bin/vantix" \
  || { echo "the package's desktop entry does not name /usr/bin/vantix"; exit 1; }
if [ "$(id -u)" = 0 ] && [ -n "${CI:-}" ] && ! dpkg-query -W vantix >/dev/null 2>&1; then
  echo "== installing the package"
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$DEB" </dev/null >/dev/null
  /usr/bin/vantix-grab --version
  man -w vantix-grab >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove -y -qq vantix </dev/null >/dev/null
else
  apt-get -s install "$DEB" >/dev/null 2>&1 || apt-get -s install "$DEB"
fi
echo "install and package: ok"
