# shellcheck shell=bash
# What the Wine scripts (wine-env, wine-run, run.sh, test.sh) ask of the warm wineserver; sourced
# by them.

# wineserver_runs PID: whether that wineserver still runs. One that has ended stays a zombie until
# it is reaped, and a zombie still takes signals; nor is the server's working folder always that of
# its socket, since it changes folder to open files.
# (Read without a process of its own: wine-run's watcher asks twice a second for every program.)
wineserver_runs() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  [[ $stat =~ ^[0-9]+\ \(wineserver[0-9]*\)\ [^ZX] ]]
}

# failed_with_server_up BUILD_DIR: the tests of ctest's last run in BUILD_DIR that failed, less
# those that scripts/wine-run noted as ended by their server, one name a line.
failed_with_server_up() {
  local failed ended
  failed=$(cut -d: -f2 "$1/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | sort -u || true)
  ended=$(sort -u "$1/wine/ended-with-server" 2>/dev/null || true)
  comm -23 <(echo "$failed") <(echo "$ended") | grep -v '^$' || true
}
