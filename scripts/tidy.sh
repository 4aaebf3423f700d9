#!/usr/bin/env bash
# Runs clang-tidy's bug-finding checks (.clang-tidy) over the host build's compile database.
set -euo pipefail
cd "$(dirname "$0")/.."

[ -f build/host/compile_commands.json ] || cmake --preset host >/dev/null
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' |
  grep -v '_windows\.cpp$')
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build/host --quiet
