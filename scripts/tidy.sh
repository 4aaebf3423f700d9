#!/usr/bin/env bash
# Runs clang-tidy's bug-finding checks (.clang-tidy) over the host build's compile database.
# clang-tidy 19: older versions cannot parse GCC 12's <expected>.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-tidy-19 >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y --no-install-recommends clang-tidy-19 >/dev/null 2>&1 || {
    $sudo apt-get update -qq
    $sudo apt-get install -y --no-install-recommends clang-tidy-19
  }
fi
# Its own compile database without sanitizer flags, which clang cannot take from GCC's headers.
cmake --preset host -B build/tidy -DFENRO_SANITIZE= -DFENRO_BENCH=OFF >/dev/null
git ls-files --cached --others --exclude-standard -- '*.cpp' |
  grep -vE '_windows(_test)?\.cpp$' |
  xargs -P "$(nproc)" -n 4 clang-tidy-19 -p build/tidy --quiet
