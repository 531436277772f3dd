#!/usr/bin/env bash
# Builds an optimised program and measures a backup and a restore of the
# benchmark database (200 000 tickets unless --orders says otherwise); the
# figures are also written as JSON (default bench/backup_results.json).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZALEFI_TESTS=OFF -DZALEFI_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target zalefi_backup_bench
build-bench/bench/zalefi_backup_bench "$@"
