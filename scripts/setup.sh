#!/usr/bin/env bash
# Installs what building and testing need, and only what is missing, so running it again costs nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang-format clang-tidy lld llvm
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev libgcrypt-mingw-w64-dev
  wine wine64 fonts-wine xvfb xauth fonts-liberation2
  googletest libgtest-dev libbenchmark-dev
  nlohmann-json3-dev libstb-dev libfmt-dev zlib1g-dev libgcrypt20-dev
  nodejs esbuild node-ws chromium
)

# How long an install waits for another one that holds the package manager's lock.
lock_wait=600

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
install_packages() {
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "setup: installing ${#missing[@]} packages (on a fresh machine several hundred MB, a few minutes): ${missing[*]}" >&2

  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # Another install (unattended upgrades, on a fresh machine) may hold the package manager's lock:
  # wait for it, and let apt wait too for one that takes the lock between the check and the install.
  scripts/package-lock-wait /var/lib/dpkg/lock-frontend "$lock_wait"
  local apt=($sudo apt-get -o "DPkg::Lock::Timeout=$lock_wait")
  # A fresh machine has no package lists yet; an install that cannot find a package retries after one update.
  "${apt[@]}" install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 || {
    "${apt[@]}" update -qq
    "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
  }
}

# The page scripts' npm packages, exactly as the lock file pins them (with their integrity hashes),
# into the checkout's node_modules; installed again only when the lock file changed.
install_npm_packages() {
  local stamp=node_modules/.koravel-lock-sha256 want
  want=$(sha256sum package-lock.json | cut -d' ' -f1)
  [ "$(cat "$stamp" 2>/dev/null)" = "$want" ] && return 0
  echo "setup: installing the page scripts' npm packages (package-lock.json)" >&2
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  echo "$want" >"$stamp"
}

cd "$(dirname "$0")/.."
install_packages
install_npm_packages
