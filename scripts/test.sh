#!/usr/bin/env bash
# Builds every preset CI needs and runs every test: the host build with AddressSanitizer and UBSan,
# the release build of the program with its Windows tests under Wine, its smoke run, figures and
# the Windows benchmarks, and the concurrent code again with ThreadSanitizer. Each build after the
# host's runs behind a test phase; the release checks, whose figures are timed, run alone. Exits
# non-zero on any failure, and prints the wall and processor time of each phase so that every log
# shows where the time goes, and the disk the build folders took.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF_USAGE'
Usage: scripts/test.sh
Builds the presets host, windows-release (the program as shipped and the Windows tests against
its libraries), host-tsan and bench, and runs every test, the release checks and the benchmarks;
what CI runs. It takes no options: a cold run takes a long while (on 8 cores the builds alone take
many minutes). To build and run one test instead:
  host:     cmake --preset host && cmake --build --preset host --target TARGET
            build/host/PATH/TARGET --gtest_filter=Suite.Case
            (ctest runs each test program as a few shards: ctest --preset host -R '^TARGET\.')
  windows:  cmake --preset windows && cmake --build --preset windows --target TARGET
            scripts/wine-env start build/windows
            scripts/wine-run build/windows build/windows/PATH/TARGET.exe --gtest_filter=Suite.Case
            scripts/wine-env stop build/windows
            (the preset windows-release builds and runs the same tests against the shipped
            libraries, in build/windows-release: what CI runs)
EOF_USAGE
}
case "${1:-}" in
"") ;;
-h | --help)
  usage
  exit 0
  ;;
*)
  echo "test.sh: unknown argument '$1'" >&2
  usage >&2
  exit 2
  ;;
esac

jobs=$(nproc)
# The tests mostly wait (for timeouts, for other processes, for ThreadSanitizer's pause at exit) and
# use little processor time: ctest runs at least eight at once, which on two cores took the host and
# ThreadSanitizer test phases from 93 s and 116 s to about 32 s each.
test_jobs=$((jobs > 8 ? jobs : 8))
timings=()

# The processor time (user and system, whole seconds) of the children this shell has waited for:
# a phase's share is what it adds, which on a shared or busy machine says more than its wall time.
# children_cpu sets cpu_now; it runs in this shell, since a subshell has children of its own.
mkdir -p build
times_file=build/.test-times
cpu_now=0
children_cpu() {
  times >"$times_file"
  cpu_now=$(awk 'NR == 2 { n = 0; for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] }
    printf "%d", n }' "$times_file")
}

# phase NAME COMMAND...: runs one phase and notes its wall and processor time.
phase() {
  local name=$1 start=$SECONDS cpu
  children_cpu
  cpu=$cpu_now
  shift
  echo "== $name"
  "$@"
  children_cpu
  cpu=$((cpu_now - cpu))
  timings+=("$(printf '%6d s %6d CPU-s  %s' $((SECONDS - start)) "$cpu" "$name")")
  echo "== $name: $((SECONDS - start)) s, $cpu CPU-s"
}

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}

# The next build runs behind a test phase, at the lowest priority: the tests mostly wait, and what
# they leave of the processors goes to the build instead of to nothing, while a test that wants a
# processor still gets it first. Its output is printed whole when it is waited for.
behind_pid=""
behind_name=""
behind_log=""
behind_start=0

# start_behind NAME PRESET...: builds the presets one after the other.
start_behind() {
  behind_name=$1
  shift
  behind_log=$(mktemp)
  behind_start=$SECONDS
  # A session of its own, so that a failed run can end the whole build at once. Where the kernel
  # groups each session's processes for scheduling, the group's own priority is what counts
  # against the tests', so the build lowers that too, once it is in its own session.
  setsid bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null || true
    exec nice -n 19 bash -c "for preset; do
      cmake --preset \$preset >/dev/null && cmake --build --preset \$preset || exit
    done" _ "$@"' _ "$@" >"$behind_log" 2>&1 </dev/null &
  behind_pid=$!
}

# Waits for the build behind the tests and notes its time, and how much of it came after them.
finish_behind() {
  local status=0 waited=$SECONDS cpu
  echo "== $behind_name (begun behind the tests before it)"
  children_cpu
  cpu=$cpu_now
  wait "$behind_pid" || status=$?
  children_cpu
  cpu=$((cpu_now - cpu))
  behind_pid=""
  cat "$behind_log"
  rm -f "$behind_log"
  timings+=("$(printf '%6d s %6d CPU-s  %s, of which %d s after the tests' \
    $((SECONDS - behind_start)) "$cpu" "$behind_name" $((SECONDS - waited)))")
  echo "== $behind_name: $((SECONDS - behind_start)) s, $cpu CPU-s"
  return "$status"
}

# A failed phase ends the run: the build behind it goes too.
stop_behind() {
  if [ -n "$behind_pid" ]; then
    kill -- "-$behind_pid" 2>/dev/null || true
    rm -f "$behind_log"
  fi
}
trap stop_behind EXIT

# The Windows tests run in the release tree, against the libraries as they ship: a Debug tree of
# their own compiled every library a second time.
# shellcheck source=wine-server.sh
source scripts/wine-server.sh
windows_rerun=""
windows_tests() {
  scripts/wine-env start build/windows-release
  trap 'scripts/wine-env stop build/windows-release; stop_behind' EXIT
  # No test is retried here: a test that fails once fails the run. (A Wine process that never
  # reaches the program is started again by scripts/wine-run, which says so.)
  local status=0
  ctest --preset windows-release -j "$jobs" || status=$?
  trap stop_behind EXIT
  scripts/wine-env stop build/windows-release && return "$status"
  # Wine 8's wineserver itself crashes now and then; every test on it then fails at once
  # (scripts/wine-run notes those). That, and only that, earns them one more go, in a fresh
  # environment once the build behind them is done; any other failure stands.
  if [ "$status" -eq 0 ]; then
    echo "== the wineserver ended before the stop, with every Windows test passed"
    return 0
  fi
  local other
  other=$(failed_with_server_up build/windows-release)
  if [ -n "$other" ]; then
    echo "== the wineserver crashed during the Windows tests, and these failed while it ran:" $other
    return 1
  fi
  echo "== the wineserver crashed during the Windows tests: those it ended run again, once the" \
    "build behind them is done"
  windows_rerun=1
}

windows_tests_again() {
  scripts/wine-env start build/windows-release
  trap 'scripts/wine-env stop build/windows-release; stop_behind' EXIT
  local status=0
  ctest --preset windows-release -j "$jobs" --rerun-failed || status=$?
  trap stop_behind EXIT
  scripts/wine-env stop build/windows-release || status=1
  return "$status"
}

# The benchmarks build optimised and without sanitizers, in a preset of their own that builds only
# them and what they link; each runs briefly and prints its figures.
benchmarks() {
  local bench
  for bench in build/bench/bench/*_bench; do
    "$bench" --benchmark_min_time=0.05
  done
}

# The build folders take about 6.5 GB: a disk that fills stops a build with "No space left on
# device", so every log says what the disk had to begin with and what the run took of it.
echo "== free on the disk of the checkout: $(df -h --output=avail . | tail -1 | tr -d ' ')"
phase "set-up" scripts/setup.sh
phase "format check" scripts/format.sh --check
# The program as it ships (windows-release) is built with the stand-in runtime it loads, the bare
# programs its figures are measured against, the Windows benchmarks and the Windows tests.
phase "build: host (AddressSanitizer, UBSan)" build host
start_behind "build: windows-release (the program as shipped, its Windows tests and benchmarks)" \
  windows-release
phase "test: host (AddressSanitizer, UBSan)" ctest --preset host -j "$test_jobs"
finish_behind
start_behind "build: host-tsan (concurrent code)" host-tsan
phase "test: windows (Wine, the release build)" windows_tests
finish_behind
if [ -n "$windows_rerun" ]; then
  phase "test: windows, those the wineserver's crash ended" windows_tests_again
fi
# The release's figures are measured with nothing behind them: a build beside it slowed Wine's
# start-up many times over, and the page bridge's benchmark ran out of time.
phase "release: size, smoke run, start-up and memory, Windows benchmarks (Wine)" scripts/release-check
start_behind "build: bench (the host benchmarks)" bench
phase "test: host-tsan (ThreadSanitizer)" ctest --preset host-tsan -j "$test_jobs"
finish_behind
phase "benchmarks: host (optimised, brief run)" benchmarks

echo "== phase times"
printf '%s\n' "${timings[@]}"
echo "== build folders: $(du -sh build | cut -f1)"
echo "all tests passed"
