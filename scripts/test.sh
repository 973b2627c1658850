#!/usr/bin/env bash
# Installs what is missing and runs every test: first the unit tests built with AddressSanitizer +
# UBSan, the threaded kit tests with ThreadSanitizer and each fuzz target briefly on its corpus
# (VANTIX_QUICK=1 skips these three), then the normal
# build (warnings are errors) under CTest: unit tests, tests that need host tools or root, the layer
# check and the tests under a virtual display (each starts its own Xvfb and window manager); then,
# on Debian 12 as root, the build and the unit and desktop tests again in a Debian 13 root.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh" --tests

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
# Both releases run even where the first fails; the run fails if either did.
failed=0
(cd "$ROOT/build" && ctest --output-on-failure -j2 "$@") || failed=1

# Debian 13 too, on a Debian 12 machine run as root: its compilers, toolkit and desktops, in a root
# of its own (scripts/debian-root.sh: made once per machine and kept in /var/cache/vantix). The
# build with warnings as errors, the unit tests and the tests on every desktop.
# VANTIX_DEBIAN13=0 leaves this out.
if [ "${VANTIX_DEBIAN13:-1}" = 1 ] && [ "$(id -u)" = 0 ] && [ "$(. /etc/os-release && echo "${VERSION_ID:-}")" = 12 ]; then
  echo "== Debian 13: the build, the unit tests and the desktop tests"
  "$ROOT/scripts/test-release.sh" trixie -L 'unit|gui' "$@" || failed=1
fi
exit "$failed"
