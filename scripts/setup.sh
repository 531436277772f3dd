#!/usr/bin/env bash
# Installs the Debian packages the project needs. Safe to run again: packages
# already present are not fetched.
#
#   bash scripts/setup.sh            building and running the program (headless)
#   bash scripts/setup.sh --desktop  adds GTK and WebKitGTK for the window modes
#   bash scripts/setup.sh --test     adds everything the tests need: the window
#                                    libraries, GoogleTest, the browser tests'
#                                    chromium, Xvfb, ImageMagick, node and npm
#                                    with playwright-core, and the package
#                                    tools (dpkg-dev, lintian, systemd-analyze)
set -euo pipefail

mode="${1:-run}"
case "$mode" in
  run | --run) mode=run ;;
  --desktop) mode=desktop ;;
  --test) mode=test ;;
  *) echo "usage: scripts/setup.sh [--desktop | --test]" >&2; exit 2 ;;
esac

# Building and running: compiler, CMake and the libraries the program links.
packages=(
  g++ cmake make pkg-config
  libsqlite3-dev nlohmann-json3-dev libboost-dev libssl-dev libcurl4-openssl-dev zlib1g-dev
  libxlsxwriter-dev libzint-dev
  curl
)
# The controller window (GTK 3), the web-view window (WebKitGTK), desktop
# notifications (notify-send) and printing (lp, lpstat). Without them the
# program still builds and serves; the desktop mode then falls back to the
# browser and the terminal controller, alerts are only logged, and the
# printer scan finds no printers.
desktop_packages=(libgtk-3-dev libwebkit2gtk-4.1-dev xdg-utils libnotify-bin cups-client)
# Only the tests use these.
test_packages=(
  libgtest-dev libgmock-dev sqlite3 unzip libexpat1-dev
  chromium nodejs
  xvfb xauth xdotool imagemagick
  clang libclang-rt-14-dev
  ccache
  dpkg-dev fakeroot lintian systemd adduser
)

if [ "$mode" = desktop ] || [ "$mode" = test ]; then packages+=("${desktop_packages[@]}"); fi
if [ "$mode" = test ]; then
  packages+=("${test_packages[@]}")
  # A node from another source brings its own npm and conflicts with Debian's.
  if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi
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
  # The run set needs none of its packages' recommendations (documentation,
  # desktop helpers); the browser tests keep chromium's fonts and the like.
  recommends=()
  if [ "$mode" = run ]; then recommends=(--no-install-recommends); fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${recommends[@]}" "${missing[@]}"
fi

# The browser tests drive Debian's chromium through playwright-core from npm.
# Skipped when a node_modules folder is already in place or npm is missing (a
# node from another source may bring its own npm).
if [ "$mode" = test ]; then
  e2e_dir="$(cd "$(dirname "$0")/.." && pwd)/tests/e2e"
  if [ -f "$e2e_dir/package-lock.json" ] && [ ! -d "$e2e_dir/node_modules/playwright-core" ] &&
     command -v npm >/dev/null 2>&1; then
    (cd "$e2e_dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
