#!/usr/bin/env bash
# The capture on every X11 desktop the tests know: installs the window managers, builds, and runs
# tests/gui/test_desktops.py and test_compositors.py, printing for each desktop and case the time
# from Return to the picture.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/install-deps.sh" --lean icewm xfwm4 fluxbox mutter picom dbus i3-wm awesome bspwm herbstluftwm \
  kwin-x11 kwin-style-breeze marco muffin cinnamon-settings-daemon compiz-core compiz-plugins compiz-gnome
"$ROOT/scripts/build.sh" >/dev/null
cd "$ROOT/tests/gui"
VANTIX_BIN="$ROOT/build/app/vantix" VANTIX_TEST_CLIENT="$ROOT/build/tests/vx_test_client" \
  exec /usr/bin/python3 -m unittest -v test_desktops test_compositors "$@"
