#!/usr/bin/env bash
# Builds the Windows program as it ships (the windows-release preset: optimised for size, stripped)
# and the stand-in webview runtime it loads, and runs the program under Wine: the stand-in,
# registered as the user's installed runtime, serves the program's window from a headless Chromium
# started for the run. The window shows on the user's display when there is one (in Wine's virtual
# desktop there), otherwise on the virtual desktop of a display of the run's own. The run ends with
# the program (its tray menu's Quit); Chromium and its profile go with it. Unless a server is named
# (--url or KORAVEL_URL), the program is given the stand-in of the Koravel service
# (harness/testservice) in its demo mode, started for the run: a signed-in workspace that gets a
# new notification or chat message every few seconds.
#
# A second run while one runs joins it: it uses the first one's Wine environment and program, and
# the program's single instance shows the running window (or, with another --profile, runs a second
# client beside it). The environment ends with the last run that uses it.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
Usage: scripts/run.sh [--close-after SECONDS] [--] [KORAVEL OPTIONS...]
Builds Koravel.exe as it ships and runs it under Wine, with the stand-in WebView2 runtime and a
headless Chromium. The first run installs the packages it needs (a few minutes), configures and
builds (about eight CPU-minutes: a minute or two on 8 cores, four or more on 2) and makes a Wine
prefix (about a minute); later runs start in seconds.

  --close-after SECONDS   ask the program to close after that long, as Windows does (for
                          checking the command unattended; not while another run is going)
  -h, --help              show this help

Every other argument goes to Koravel.exe, whose own options are
  --url ADDRESS   the Koravel server address (default: the KORAVEL_URL variable; run.sh gives the
                  service stand-in it starts in demo mode when neither names one)
  --profile DIR   a separate settings and profile folder, as a Windows path (Z:\... for a Linux one)
  --autostart     start as Windows does at sign-in, in the configured start-up mode
After "--" everything goes to Koravel.exe ("scripts/run.sh -- --help" prints its own help).
EOF
}

say() { echo "run.sh: $*" >&2; }

close_after=""
program_args=()
while [ $# -gt 0 ]; do
  case "$1" in
  -h | --help)
    usage
    exit 0
    ;;
  --close-after | --close-after=*)
    if [ "$1" = --close-after ]; then
      [ $# -ge 2 ] || { say "--close-after takes a number of seconds"; exit 2; }
      close_after=$2
      shift 2
    else
      close_after=${1#*=}
      shift
    fi
    [[ $close_after =~ ^[0-9]+$ ]] || { say "--close-after takes whole seconds, not '$close_after'"; exit 2; }
    ;;
  --)
    shift
    program_args+=("$@")
    break
    ;;
  *)
    program_args+=("$1")
    shift
    ;;
  esac
done

build=build/windows-release
mkdir -p "$build"

# The environment a run needs: the warm wineserver and the browser.
# shellcheck source=wine-server.sh
source scripts/wine-server.sh
server_up() { wineserver_runs "$(cat "$build/wine/wineserver.pid" 2>/dev/null)"; }
browser_up() { kill -0 "$(cat "$build/browser/pid" 2>/dev/null)" 2>/dev/null; }
service_up() { kill -0 "$(cat "$build/test-service/pid" 2>/dev/null)" 2>/dev/null; }

start_environment() {
  local display=()
  [ -n "${DISPLAY:-}" ] && display=(env "WINE_ENV_DISPLAY=$DISPLAY")
  say "starting Wine for $build"
  if ! "${display[@]}" scripts/wine-env start "$build"; then
    say "Wine did not start (a fault of Wine, not of Koravel); trying once more"
    "${display[@]}" scripts/wine-env start "$build"
  fi
  say "starting a headless Chromium for the program's page"
  scripts/browser start "$build"
  scripts/standin-runtime register "$build"
  say "starting the service stand-in in demo mode (the server when none is named)"
  scripts/test-service start "$build" --demo
}

stop_environment() {
  scripts/test-service stop "$build" || true
  scripts/standin-runtime unregister "$build" || true
  scripts/browser stop "$build" || true
  scripts/wine-env stop "$build" 2>/dev/null || true
}

# Runs of one build folder share its Wine environment. The start lock (9) keeps one run starting
# it, restarting it or ending it at a time; every run holds the users lock (8) shared while it runs,
# and the last one out ends the environment. A lock goes with its process, however it ends.
exec 9>"$build/run-start.lock" 8>"$build/run-users.lock"
closer=""
cleanup() {
  status=$?
  if [ -n "$closer" ]; then kill "$closer" 2>/dev/null || true; fi
  flock -u 8
  # A run holding the start lock looks after the environment itself.
  if flock -n 9 && flock -n -x 8; then stop_environment; fi
  exit "$status"
}
trap cleanup EXIT

if ! flock -n 9; then
  say "another run of $build is starting or ending; waiting for it"
  flock 9
fi
if ! flock -n -x 8; then
  if [ -n "$close_after" ]; then
    say "--close-after closes every Koravel window of $build, the other run's too: not while" \
      "another run is going"
    exit 2
  fi
  say "Koravel already runs from $build (another run.sh): this run joins it, without building again"
else
  # Left behind by a run that was killed, if anything: nobody uses it.
  if server_up || browser_up || service_up; then stop_environment; fi
  scripts/setup.sh
  say "configuring the windows-release build"
  configure_log="$build/run-configure.log"
  if ! cmake --preset windows-release >"$configure_log" 2>&1; then
    cat "$configure_log" >&2
    exit 1
  fi
  # What the run needs and nothing else: the program and the stand-in laid out as an installed
  # runtime.
  say "building Koravel.exe and the stand-in WebView2 runtime (a first build compiles for minutes)"
  cmake --build "$build" --target Koravel harness_webview2_runtime
  start_environment
fi
flock -s 8
flock -u 9

# Whether the program's own arguments name a server.
names_server() {
  local arg
  for arg in "${program_args[@]}"; do
    case "$arg" in
    --url | -url | --url=* | -url=*) return 0 ;;
    esac
  done
  return 1
}
if [ -z "${KORAVEL_URL:-}" ] && ! names_server; then
  program_args=(--url "$(cat "$build/test-service/address")" "${program_args[@]}")
fi

run_program() {
  if [ -n "$close_after" ]; then
    # Without /f, taskkill asks the program's windows to close (WM_CLOSE).
    (sleep "$close_after" && scripts/wine-run "$build" taskkill /im Koravel.exe >/dev/null 2>&1) &
    closer=$!
  fi
  say "starting Koravel.exe"
  local status=0
  HARNESS_WEBVIEW2_BROWSER=$(cat "$build/browser/endpoint") \
    scripts/wine-run "$build" "$build/desktop/Koravel.exe" "${program_args[@]}" || status=$?
  if [ -n "$closer" ]; then
    kill "$closer" 2>/dev/null || true
    closer=""
  fi
  return "$status"
}

status=0
run_program || status=$?
if [ "$status" -ne 0 ] && ! server_up; then
  # Wine's own server ended under the program: Wine 8's wineserver crashes now and then.
  ended=$(cat "$build/wine/wineserver.log" 2>/dev/null || true)
  say "Wine's background server (wineserver) stopped during the run${ended:+ ($ended)}; that is" \
    "a fault of Wine, not of Koravel. Starting Wine again and running Koravel once more."
  flock 9
  server_up || start_environment
  flock -u 9
  status=0
  run_program || status=$?
fi
if [ "$status" -ne 0 ]; then
  say "Koravel.exe ended with status $status"
  scripts/log-reason "$build/wine/prefix" "${program_args[@]}" || true
fi
exit "$status"
