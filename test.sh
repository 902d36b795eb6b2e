#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test with ctest. The benchmarks
# are built too (not run), so a change of an interface they call shows here.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD=build/test
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_SANITIZE=ON \
  -DZORV_BUILD_TESTS=ON -DZORV_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
# Fuzz targets first (about 30 seconds each), so ctest's summary closes the run.
./scripts/fuzz.sh "${ZORV_FUZZ_SECONDS:-30}"
export QT_QPA_PLATFORM=offscreen
# Every test at the processor's own vector level, then the programs of the
# libraries with vector code again at the scalar and SSE2 levels (label simd).
ctest --test-dir "$BUILD" -j"$(nproc)" --output-on-failure -LE simd "$@"
ctest --test-dir "$BUILD" -j"$(nproc)" --output-on-failure -L simd "$@"
