#!/usr/bin/env bash
# Configures and builds everything into ./build (Release with debug info). Extra arguments go to
# CMake's configure step (e.g. -DVANTIX_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$(nproc)"
