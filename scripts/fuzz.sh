#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan) and runs each for SECONDS
# (default 20) on its corpus in fuzz/corpus/. A huge allocation from a small input is a failure
# (-malloc_limit_mb). New inputs found go to build-fuzz/corpus/, never into the repository.
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_EACH="${1:-20}"
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(bmp gif jpeg png any operations sway_tree wayfire_views hyprland_clients pipewire_frame)
command -v clang++ >/dev/null || "$ROOT/scripts/install-deps.sh" clang
B="$ROOT/build-fuzz"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTIX_FUZZ=ON \
  -DVANTIX_SANITIZE=address,undefined >/dev/null
cmake --build "$B" -j"$(nproc)" >/dev/null
failed=0
for t in "${TARGETS[@]}"; do
  mkdir -p "$B/corpus/$t"
  log="$B/fuzz_$t.log"
  if "$B/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -malloc_limit_mb=512 -rss_limit_mb=2048 -timeout=10 \
       -max_len=65536 -artifact_prefix="$B/crash_${t}_" "$B/corpus/$t" "$ROOT/fuzz/corpus/$t" >"$log" 2>&1; then
    echo "fuzz_$t: $(grep -Eo '#[0-9]+' "$log" | tail -1 | tr -d '#') executions in ${SECONDS_EACH} s, no failure"
  else
    echo "fuzz_$t: FAILED (see $log)"
    tail -30 "$log"
    failed=1
  fi
done
exit $failed
