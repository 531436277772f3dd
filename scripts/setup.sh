#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: packages already present are not fetched.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libsqlite3-dev nlohmann-json3-dev libboost-dev libssl-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  sqlite3 curl
  chromium nodejs
  libgtk-3-dev libwebkit2gtk-4.1-dev xdg-utils libnotify-bin
  xvfb xauth xdotool imagemagick
)
# A node from another source brings its own npm and conflicts with Debian's.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# The browser tests drive Debian's chromium through playwright-core from npm.
# Skipped when a node_modules folder is already in place or npm is missing (a
# node from another source may bring its own npm).
e2e_dir="$(cd "$(dirname "$0")/.." && pwd)/tests/e2e"
if [ -f "$e2e_dir/package-lock.json" ] && [ ! -d "$e2e_dir/node_modules/playwright-core" ] &&
   command -v npm >/dev/null 2>&1; then
  (cd "$e2e_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
