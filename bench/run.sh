#!/usr/bin/env bash
# Builds and runs the benchmarks; prints our times beside the reference tools' in the same run.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh" maim scrot
"$ROOT/scripts/install-deps.sh" --lean icewm xfwm4 fluxbox mutter picom dbus
"$ROOT/scripts/install-deps.sh" --lean sway grim xwayland python3-gi python3-gi-cairo gir1.2-gtk-3.0 kwin-wayland
"$ROOT/scripts/install-deps.sh" --lean gnome-shell pipewire wireplumber xdg-desktop-portal xdg-desktop-portal-gnome python3-gi-cairo
"$ROOT/scripts/build.sh" >/dev/null
exec /usr/bin/python3 "$ROOT/bench/run.py" "$@"
