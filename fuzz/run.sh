#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a chosen time, one
# after the other: bash fuzz/run.sh [seconds per target, default 60] [target...]
# Targets: request_reader, json_bodies. New inputs go to build-fuzz/corpus/,
# crashes to build-fuzz/artifacts/; the seeds in fuzz/corpus/ are never changed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(request_reader json_bodies)

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -DZALEFI_FUZZ=ON -DZALEFI_TESTS=OFF -DZALEFI_GUI=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

status=0
for target in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$target"
  artifacts="build-fuzz/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  echo "== $target: ${seconds} s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 \
      -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$corpus" "fuzz/corpus/$target"; then
    echo "== $target: FAILED (see $artifacts)"
    status=1
  else
    echo "== $target: clean"
  fi
done
exit $status
