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
# The desktops' module beside it, loaded only where a command needs it: the program itself names
# none of the Wayland, GIO or PipeWire libraries, and the installed program finds the module.
module="$(dirname "$lib")/libvantix-desktops.so"
[ -f "$module" ] || { echo "missing after install: $(dirname "${lib#$STAGE/}")/libvantix-desktops.so"; exit 1; }
[ "$(nm -D --defined-only "$module" | grep -c ' T ')" = 1 ] || { echo "libvantix-desktops.so exports functions beyond its entry"; exit 1; }
if readelf -d "$lib" | grep -E 'NEEDED.*(wayland|gio|pipewire)'; then echo "libvantix-grab.so loads a desktop's libraries at start"; exit 1; fi
env -u DISPLAY WAYLAND_DISPLAY=vantix-none XDG_RUNTIME_DIR="$WORK" "$STAGE/usr/bin/vantix-grab" --check 2>&1 | grep -q "^back end: portal" \
  || { echo "the installed vantix-grab does not load its desktops' module"; exit 1; }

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
