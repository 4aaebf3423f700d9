#!/usr/bin/env bash
# What the Wine scripts make of their wineserver, with stand-ins for Wine: a server that has ended
# is told from one that runs (a zombie among them), a program whose server ends is stopped at once
# and noted as ended by it, and a program that fails with its server up is not; the test command
# runs again only the tests that the server's end took.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=../wine-server.sh
source scripts/wine-server.sh

scratch=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# in_state PID STATE: waits until the process is the server's copy of sleep, in that state.
in_state() {
  for _ in $(seq 200); do
    [[ $(cat "/proc/$1/stat" 2>/dev/null) =~ ^[0-9]+\ \(wineserver64\)\ $2 ]] && return 0
    sleep 0.05
  done
  fail "process $1 never became the server's copy in state $2"
}

# A process named as the server is: a copy of sleep, once it runs as that.
cp "$(command -v sleep)" "$scratch/wineserver64"
"$scratch/wineserver64" 60 &
server=$!
pids+=("$server")
in_state "$server" S
wineserver_runs "$server" || fail "a running server is taken for ended"
sleep 60 &
pids+=($!)
wineserver_runs $! && fail "a process of another name is taken for the server"
wineserver_runs "" && fail "no process id is taken for a server"
# A server that ended under a parent that does not reap it stays a zombie, which still takes
# signals. (The server's copy outlives the parent's turn into sleep, which would reap it before.)
bash -c '"$1" 2 & echo $! >"$2"; exec sleep 15' _ "$scratch/wineserver64" "$scratch/zombie" &
pids+=($!)
for _ in $(seq 200); do
  [ -s "$scratch/zombie" ] && break
  sleep 0.05
done
zombie=$(cat "$scratch/zombie")
in_state "$zombie" Z
kill -0 "$zombie" || fail "the zombie of the fixture is not there"
wineserver_runs "$zombie" && fail "a zombie server is taken for running"

# wine-run against a build folder whose environment names the server above, with a wine on the
# path that runs the "program": a script of the test's own.
build="$scratch/build"
mkdir -p "$build/wine" "$scratch/bin"
echo ":0" >"$build/wine/display"
echo "$server" >"$build/wine/wineserver.pid"
cat >"$scratch/bin/wine" <<'EOF_WINE'
#!/usr/bin/env bash
# The program's script: its first argument names what it does.
echo "[==========] Running 1 test"
case "$1" in
*passing.exe) echo "[  PASSED  ] 1 test." ;;
*failing.exe) exit 1 ;;
*waiting.exe) exec sleep 60 ;;
esac
EOF_WINE
chmod +x "$scratch/bin/wine"
run() { PATH="$scratch/bin:$PATH" scripts/wine-run "$build" "$build/$1" --gtest_color=no; }

run passing.exe >/dev/null 2>&1 || fail "a passing program failed"
status=0
run failing.exe >/dev/null 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "a failing program ended with $status, not its own status 1"
[ ! -s "$build/wine/ended-with-server" ] || fail "a program that failed with its server up was noted"

# The server ends while a program waits for it: the program is stopped well before its own end.
run waiting.exe >"$scratch/said" 2>&1 &
runner=$!
sleep 1
kill "$server"
started=$SECONDS
status=0
wait "$runner" || status=$?
[ "$status" -eq 98 ] || fail "a program whose server ended gave $status, not 98: $(cat "$scratch/said")"
[ $((SECONDS - started)) -lt 10 ] || fail "a program whose server ended ran on for its own time"
grep -q "waiting: the wineserver of $build has ended" "$scratch/said" ||
  fail "it did not say that the server had ended: $(cat "$scratch/said")"
# With the server gone, no program starts.
status=0
run passing.exe >/dev/null 2>&1 || status=$?
[ "$status" -eq 98 ] || fail "a program started without its server, with status $status"
[ "$(sort "$build/wine/ended-with-server" | tr '\n' ' ')" = "passing waiting " ] ||
  fail "the programs noted as ended by the server: $(cat "$build/wine/ended-with-server")"

# Which of ctest's failed tests stand after a crash: those that the server's end did not take.
mkdir -p "$build/Testing/Temporary"
printf '%s\n' 3:waiting 7:failing 9:passing >"$build/Testing/Temporary/LastTestsFailed.log"
[ "$(failed_with_server_up "$build")" = failing ] ||
  fail "tests that failed with the server up: $(failed_with_server_up "$build")"
printf '%s\n' 3:waiting 9:passing >"$build/Testing/Temporary/LastTestsFailed.log"
[ -z "$(failed_with_server_up "$build")" ] || fail "a test the server's end took still stands"
rm "$build/wine/ended-with-server"
[ "$(failed_with_server_up "$build" | tr '\n' ' ')" = "passing waiting " ] ||
  fail "without notes from wine-run, every failed test must stand"
echo "wine server checks passed"
