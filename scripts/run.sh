#!/usr/bin/env bash
# Builds the Windows program as it ships (the windows-release preset: optimised for size, stripped)
# and the stand-in webview runtime it loads, and runs the program under Wine: the stand-in, registered as the user's installed runtime, serves the program's window from
# a headless Chromium started for the run. The window shows on the user's display when there is
# one (in Wine's virtual desktop there), otherwise on the virtual desktop of a display of the run's
# own. Closing the window ends the run; Chromium and its profile go with it.
#   run.sh [--close-after SECONDS] [PROGRAM ARGS...]
#     --close-after   closes the program's window after that long, as a user would (for checks)
set -euo pipefail
cd "$(dirname "$0")/.."

close_after=""
if [ "${1:-}" = "--close-after" ]; then
  close_after=${2:?--close-after takes a number of seconds}
  [[ $close_after =~ ^[0-9]+$ ]] || { echo "run.sh: --close-after takes whole seconds" >&2; exit 2; }
  shift 2
fi

build=build/windows-release
scripts/setup.sh
cmake --preset windows-release >/dev/null
# What the run needs and nothing else: the program and the stand-in laid out as an installed
# runtime.
cmake --build "$build" --target Koravel harness_webview2_runtime

closer=""
cleanup() {
  status=$?
  if [ -n "$closer" ]; then kill "$closer" 2>/dev/null || true; fi
  scripts/standin-runtime unregister "$build" || true
  scripts/browser stop "$build" || true
  scripts/wine-env stop "$build" || true
  exit "$status"
}
trap cleanup EXIT

if [ -n "${DISPLAY:-}" ]; then
  WINE_ENV_DISPLAY=$DISPLAY scripts/wine-env start "$build"
else
  scripts/wine-env start "$build"
fi
scripts/browser start "$build"
scripts/standin-runtime register "$build"
if [ -n "$close_after" ]; then
  # Without /f, taskkill asks the program's windows to close (WM_CLOSE).
  (sleep "$close_after" && scripts/wine-run "$build" taskkill /im Koravel.exe >/dev/null 2>&1) &
  closer=$!
fi
HARNESS_WEBVIEW2_BROWSER=$(cat "$build/browser/endpoint") \
  scripts/wine-run "$build" "$build/desktop/Koravel.exe" "$@"
