#!/usr/bin/env bash
# scripts/log-reason, which run.sh calls when Koravel ends with another status than 0, against
# profiles of the test's own in a stand-in Wine prefix: it finds the profile the options name (or
# the roaming one) and says the newest log's last error or warning, its last line and its path.
set -euo pipefail
cd "$(dirname "$0")/../.."

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
prefix="$scratch/prefix"
roaming="$prefix/drive_c/users/koravel/AppData/Roaming/Koravel/logs"
mkdir -p "$roaming" "$prefix/drive_c/users/Public/AppData/Roaming" "$scratch/mine/logs" "$prefix/drive_d/p/logs"

started='{"time":"t","level":"INFO","msg":"Process started"}'
warned='{"time":"t","level":"WARN","msg":"Session persistence failed","error":"webview is not ready"}'
fatal='{"time":"t","level":"INFO","msg":"use HTTPS (HTTP is allowed only for localhost development)"}'
# An older run's log, and the newest one with its crash report.
printf '%s\n' "$started" '{"time":"t","level":"ERROR","msg":"old"}' >"$roaming/koravel-20260101T000000.000000000Z-1.log"
touch -d '2026-01-01' "$roaming/koravel-20260101T000000.000000000Z-1.log"
printf '%s\n' "$started" "$warned" "$fatal" >"$roaming/koravel-20260102T000000.000000000Z-2.log"
echo "panic: boom" >"$roaming/koravel-20260102T000000.000000000Z-2.panic.log"
printf '%s\n' "$started" "$warned" >"$scratch/mine/logs/koravel-20260103T000000.000000000Z-3.log"
printf '%s\n' "$started" "$fatal" >"$prefix/drive_d/p/logs/koravel-20260104T000000.000000000Z-4.log"

# Each: the options, then the lines it must say.
check() {
  local name=$1
  shift
  local args=()
  while [ "$1" != -- ]; do
    args+=("$1")
    shift
  done
  shift
  scripts/log-reason "$prefix" "${args[@]}" 2>"$scratch/said" || fail "$name: it failed"
  local want
  for want in "$@"; do
    grep -qxF "run.sh: $want" "$scratch/said" || fail "$name: missing \"$want\" in: $(cat "$scratch/said")"
  done
  [ "$(wc -l <"$scratch/said")" -eq $# ] || fail "$name: more than asked: $(cat "$scratch/said")"
}

check "the roaming profile" --url http://127.0.0.1:1 -- \
  "last error or warning: $warned" \
  "last line of the log: $fatal" \
  "log: $roaming/koravel-20260102T000000.000000000Z-2.log" \
  "crash report: $roaming/koravel-20260102T000000.000000000Z-2.panic.log"
check "a Linux profile" --profile "Z:${scratch//\//\\}\\mine" -- \
  "last error or warning: $warned" \
  "log: $scratch/mine/logs/koravel-20260103T000000.000000000Z-3.log"
check "a profile on another drive" --url x --profile='D:\p' -- \
  "last line of the log: $fatal" \
  "log: $prefix/drive_d/p/logs/koravel-20260104T000000.000000000Z-4.log"
check "no log yet" --profile 'D:\none' -- \
  "no log in $prefix/drive_d/none/logs: Koravel ended before it opened its logs (what it printed is above)"
echo "log-reason: ok"
