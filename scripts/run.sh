#!/usr/bin/env bash
# Builds the Windows program and runs it under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows
scripts/wine-env start build/windows
trap 'scripts/wine-env stop build/windows' EXIT
scripts/wine-run build/windows build/windows/desktop/Koravel.exe "$@"
