#!/usr/bin/env bash
# Installs what is missing, builds and starts Vantix. Without a display it starts Vantix in a private
# virtual display (Xvfb with openbox), writes a screenshot of its window to vantix-screenshot.png in
# the current directory, and stops what it started.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh"
VANTIX="$ROOT/${VANTIX_BUILD_DIR:-build}/app/vantix"
export NO_AT_BRIDGE=1
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$VANTIX" "$@"
fi
echo "No display: running Vantix in a private virtual display."
SHOT="$PWD/vantix-screenshot.png"
# Xvfb picks a free display number itself and tells it through a pipe.
FIFO="$(mktemp -u)"
mkfifo "$FIFO"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$FIFO" >/dev/null 2>&1 & XPID=$!
read -r NUM <"$FIFO"
rm -f "$FIFO"
export DISPLAY=":$NUM"
openbox >/dev/null 2>&1 & WMPID=$!
cleanup() { kill "${APPPID:-}" "$WMPID" 2>/dev/null || true; sleep 0.2; kill "$XPID" 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
"$VANTIX" "$@" & APPPID=$!
for _ in $(seq 100); do xdotool search --name "Screen Capture by Lumora" >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
import -window root "$SHOT"
echo "Vantix ran on display $DISPLAY; screenshot of its window: $SHOT"
