#!/usr/bin/env bash
# Sets everything up, builds the program and runs it headless on
# http://127.0.0.1:19026/ with its data in ./shop-data (or $ZALEFI_HOME).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZALEFI_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"

export ZALEFI_HOME="${ZALEFI_HOME:-$PWD/shop-data}"
mkdir -p "$ZALEFI_HOME/ui"
cp -R ui/. "$ZALEFI_HOME/ui/"
exec build/zalefi-laundry-pos --headless "$@"
