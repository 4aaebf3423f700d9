#!/usr/bin/env bash
# Builds every preset and runs every test: the host build with AddressSanitizer and UBSan, the
# host build with ThreadSanitizer, and the Windows build under Wine. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/format.sh --check

jobs=$(nproc)
for preset in host host-tsan windows; do
  echo "== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

echo "== test: host (AddressSanitizer, UBSan)"
ctest --preset host -j "$jobs"
echo "== test: host (ThreadSanitizer)"
ctest --preset host-tsan -j "$jobs"

echo "== test: windows (Wine)"
scripts/wine-env start build/windows
trap 'scripts/wine-env stop build/windows' EXIT
# A Wine process now and then dies while starting, before the test runs; a test that fails twice
# in a row fails the run.
ctest --preset windows -j "$jobs" --repeat until-pass:2

echo "== benchmarks (smoke run)"
for bench in build/host/bench/*_bench; do
  [ -x "$bench" ] && "$bench" --benchmark_min_time=0.01 >/dev/null
done
echo "all tests passed"
