#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit tests and the tests under a virtual
# display, which start their own Xvfb and openbox).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh"
cd "$ROOT/build"
ctest --output-on-failure -j2 "$@"
