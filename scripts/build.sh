#!/usr/bin/env bash
# Configures and builds everything into ./build (Release with debug info), or the folder named by
# $VANTIX_BUILD_DIR (relative to the project). Extra arguments go to CMake's configure step
# (e.g. -DVANTIX_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${VANTIX_BUILD_DIR:-build}"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
