#!/usr/bin/env bash
# Builds an optimised program and runs the benchmark: databases of 1 000,
# 50 000 and 200 000 tickets, a table of medians and the budget ratios.
# The figures are also written as JSON (default bench/results.json).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZALEFI_TESTS=OFF -DZALEFI_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target zalefi_bench
build-bench/bench/zalefi_bench "$@"
