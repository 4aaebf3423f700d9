# shellcheck shell=bash
# What the Wine scripts (wine-env, wine-run, run.sh) ask of the warm wineserver; sourced by them.

# wineserver_runs PID: whether that wineserver still runs. One that has ended stays a zombie until
# it is reaped, and a zombie still takes signals; nor is the server's working folder always that of
# its socket, since it changes folder to open files.
wineserver_runs() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  [[ $stat =~ ^[0-9]+\ \(wineserver[0-9]*\)\ [^ZX] ]]
}
