#!/usr/bin/env bash
# scripts/package-lock-wait against a lock file of the test's own, held by a process of the
# test's, never the machine's package manager: a held lock is waited for until it is let go, and
# given up on with a plain message once the bound has passed.
set -euo pipefail
cd "$(dirname "$0")/../.."

scratch=$(mktemp -d)
holder=""
# A holder left running is let go and waited for: it must not outlive the test.
trap 'touch "$scratch/release"; [ -z "$holder" ] || wait "$holder" 2>/dev/null; rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
lock="$scratch/lock-frontend"
: >"$lock"

# Holds the lock until the file `release` appears (a bound of its own: 60 s).
hold() {
  rm -f "$scratch/release" "$scratch/held"
  flock "$lock" bash -c 'touch "$1/held"; for _ in $(seq 600); do [ -e "$1/release" ] && exit; sleep 0.1; done' _ "$scratch" >/dev/null 2>&1 &
  holder=$!
  for _ in $(seq 200); do [ -e "$scratch/held" ] && return; sleep 0.05; done
  fail "the lock was never taken"
}

# A free lock, or none at all: at once and silently.
for free in "$lock" "$scratch/missing"; do
  scripts/package-lock-wait "$free" 5 2>"$scratch/err" || fail "a free lock ($free) was not passed"
  [ ! -s "$scratch/err" ] || fail "a free lock said: $(cat "$scratch/err")"
done

# Held, then let go while waited for: it goes on, having said why it waited.
hold
scripts/package-lock-wait "$lock" 30 2>"$scratch/err" &
waiter=$!
sleep 1
kill -0 "$waiter" 2>/dev/null || fail "the lock was not waited for: $(cat "$scratch/err")"
touch "$scratch/release"
wait "$waiter" || fail "the wait failed once the lock was let go: $(cat "$scratch/err")"
wait "$holder" || true
holder=""
grep -q "another program is installing packages (it holds $lock); waiting up to 30 s" "$scratch/err" ||
  fail "no plain message while waiting: $(cat "$scratch/err")"
grep -q "the other install has finished" "$scratch/err" || fail "no word when it went on: $(cat "$scratch/err")"

# Held past the bound: it gives up, with the advice to run setup again.
hold
start=$SECONDS
if scripts/package-lock-wait "$lock" 1 2>"$scratch/err"; then fail "a lock held past the bound passed"; fi
[ $((SECONDS - start)) -lt 10 ] || fail "the bound of 1 s took $((SECONDS - start)) s"
grep -q "still busy after 1 s; run scripts/setup.sh again" "$scratch/err" ||
  fail "no plain message on giving up: $(cat "$scratch/err")"
touch "$scratch/release"
echo "package-lock-wait: ok"
