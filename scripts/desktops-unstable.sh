#!/usr/bin/env bash
# The desktop tests on Debian unstable's newest desktops (KWin, GNOME, sway, labwc, wayfire's portal
# side, and Hyprland where its tests are there), headless, in the unstable root of
# scripts/debian-root.sh (made once per machine and kept): the packages, the build with warnings as
# errors into build-sid and the tests, then one line per test and the compositors' versions. Not in
# CI (the root and its desktops are large); run it before a change to platform/ is submitted.
#   desktops-unstable.sh [CTEST ARGUMENTS...]     default: every desktop test below
# Needs root (scripts/debian-root.sh does).
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
# The desktop tests by name. gui_hyprland* is the hook for Hyprland's tests: ctest runs them
# where they exist and matches nothing otherwise.
TESTS='^(gui_sway|gui_kwin|gui_portal|gui_xwayland|gui_wlroots|gui_wayfire|gui_wayland_clipboard|gui_hyprland.*)$'
[ $# -gt 0 ] || set -- -R "$TESTS"
LOG="$(mktemp /tmp/vantix-unstable.XXXXXX)"
trap 'rm -f "$LOG"' EXIT

# What the tests need beyond install-deps.sh --tests: the tools of the experiments in docs/wayland.md.
"$HERE/debian-root.sh" sid scripts/install-deps.sh --lean wayfire xdg-desktop-portal-wlr wayland-utils >/dev/null
status=0
"$HERE/test-release.sh" sid "$@" 2>&1 | tee "$LOG" || status=$?

echo
echo "== Debian unstable: the desktops"
"$HERE/debian-root.sh" sid bash -c 'dpkg-query -W -f "\${Package} \${Version}\n" kwin-wayland gnome-shell sway labwc wayfire \
  hyprland xdg-desktop-portal-wlr xdg-desktop-portal-gnome wayland-protocols grim 2>/dev/null' | sed 's/^/  /' || true
echo "== the tests (seconds)"
grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$LOG" | sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.+ *(\*+)?([A-Za-z ]+[a-z])? +([0-9.]+) sec/  \1 \3 \4/' || true
grep -E 'tests passed|tests failed' "$LOG" | sed 's/^/  /' || true
exit "$status"
