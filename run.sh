#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the program.
#   ./run.sh          build and start halvo
#   ./run.sh bench    build and run the benchmarks (results in build/release/bench-*.txt)
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_TESTS=OFF -DZORV_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

if [ "${1:-}" = "bench" ]; then
  shift
  for b in "$BUILD"/bin/bench_* "$BUILD"/benchapp/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "$@" | tee "$BUILD/$(basename "$b").txt"
  done
  exit 0
fi

if [ -x "$BUILD/bin/halvo" ]; then
  exec "$BUILD/bin/halvo" "$@"
fi
echo "The halvo program is not part of this build yet; the engine libraries were built in $BUILD/lib."
