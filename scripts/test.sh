#!/usr/bin/env bash
# Installs what is missing and runs every test: first the unit tests built with AddressSanitizer +
# UBSan, the threaded kit tests with ThreadSanitizer and each fuzz target briefly on its corpus
# (VANTIX_QUICK=1 skips these three), then the normal
# build (warnings are errors) under CTest: unit tests, tests that need host tools or root, the layer
# check and the tests under a virtual display (each starts its own Xvfb and window manager).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh" clang desktop-file-utils appstream lintian
# The desktops the capture is tested on (kwin_x11 is left out: 140 packages; scripts/desktops.sh runs it).
"$ROOT/scripts/install-deps.sh" --lean icewm xfwm4 fluxbox mutter picom dbus i3-wm awesome bspwm herbstluftwm
# The clipboard and drag tests: two clipboard managers (one answers SAVE_TARGETS, one copies eagerly)
# and the GTK drop target.
"$ROOT/scripts/install-deps.sh" --lean mate-settings-daemon xfce4-clipman python3-gi gir1.2-gtk-3.0
# The Wayland compositors the native back ends are tested on, headless, with their test clients.
"$ROOT/scripts/install-deps.sh" --lean sway grim xwayland python3-gi python3-gi-cairo gir1.2-gtk-3.0 kwin-wayland wl-clipboard
# (kwin-wayland brings Qt and the KDE Frameworks it needs, kbuildsycoca5 among them: about a minute.)
# GNOME on Wayland headless with the desktop portal, for the portal grab (GNOME's chooser).
"$ROOT/scripts/install-deps.sh" --lean gnome-shell pipewire wireplumber xdg-desktop-portal xdg-desktop-portal-gnome \
  python3-gi-cairo xwayland

if [ "${VANTIX_QUICK:-0}" != 1 ]; then
  echo "== unit tests with AddressSanitizer + UBSan"
  cmake -S "$ROOT" -B "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVANTIX_SANITIZE=address,undefined \
    -DVANTIX_BUILD_BENCH=OFF >/dev/null
  cmake --build "$ROOT/build-asan" -j"$(nproc)" --target unit_tests >/dev/null
  (cd "$ROOT/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j2 -L unit)

  echo "== the kit's threaded work (the reduction, the area average and the PNG pieces shared over threads) with ThreadSanitizer"
  cmake -S "$ROOT" -B "$ROOT/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTIX_SANITIZE=thread \
    -DVANTIX_BUILD_BENCH=OFF >/dev/null
  cmake --build "$ROOT/build-tsan" -j"$(nproc)" --target unit_tests >/dev/null
  TSAN_OPTIONS=halt_on_error=1 "$ROOT/build-tsan/tests/unit_tests" --gtest_brief=1 --gtest_filter='Gif*:Reduce*:Resample*:Png.Pieces*'

  echo "== fuzz targets, ${VANTIX_FUZZ_SECONDS:-20} s each"
  "$ROOT/scripts/fuzz.sh" "${VANTIX_FUZZ_SECONDS:-20}"
fi

echo "== every test"
"$ROOT/scripts/build.sh" -DVANTIX_WERROR=ON
cd "$ROOT/build"
ctest --output-on-failure -j2 "$@"
