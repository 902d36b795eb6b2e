#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh            30 seconds per target (what ./test.sh runs)
#   scripts/fuzz.sh 600        ten minutes per target
# New inputs go to a scratch folder; the seed corpus in fuzz/corpus/<target>
# is only read. A crash leaves its input in build/fuzz/crashes/: keep it in the
# target's corpus folder once the fault is mended.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-30}
BUILD=build/fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZORV_SANITIZE=ON -DZORV_FUZZ=ON -DZORV_BUILD_TESTS=OFF -DZORV_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target fuzz_all -j"$(nproc)"
mkdir -p "$BUILD/crashes"
status=0
for exe in "$BUILD"/bin/fuzz_*; do
  name=$(basename "$exe")
  seeds="fuzz/corpus/${name#fuzz_}"
  scratch="$BUILD/scratch/$name"
  mkdir -p "$scratch" "$seeds"
  echo "== $name (${SECONDS_PER_TARGET}s)"
  if ! "$exe" "$scratch" "$seeds" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=4096 -max_len=1048576 \
      -artifact_prefix="$BUILD/crashes/$name-" -print_final_stats=1 >"$BUILD/$name.log" 2>&1; then
    echo "$name FAILED; see $BUILD/$name.log"
    tail -40 "$BUILD/$name.log"
    status=1
  else
    grep -E "stat::number_of_executed_units" "$BUILD/$name.log" || true
  fi
done
exit $status
