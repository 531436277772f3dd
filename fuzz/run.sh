#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a chosen time.
#
#   bash fuzz/run.sh [seconds per target, default 60] [target...]
#       A longer search, one target after the other. New inputs go to
#       build-fuzz/corpus/, crashes to build-fuzz/artifacts/.
#   bash fuzz/run.sh --check [seconds per target, default 30]
#       The test command's short run: every target from its seed corpus alone,
#       with a fixed seed, as many at once as there are cores. Ends with
#       "fuzz: N passed, N failed"; a target that does not build counts failed.
#
# A target is every fuzz/<name>_fuzz.cpp, its seeds fuzz/corpus/<name>/, which
# no run ever changes.
set -uo pipefail
cd "$(dirname "$0")/.."

check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
seconds="${1:-$([ $check -eq 1 ] && echo 30 || echo 60)}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    name="$(basename "$source" _fuzz.cpp)"
    targets+=("$name")
  done
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if ! cmake -S . -B build-fuzz -DZALEFI_FUZZ=ON -DZALEFI_TESTS=OFF -DZALEFI_GUI=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      "${launcher[@]}" >/dev/null ||
   ! cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"; then
  echo "fuzz: the targets did not build"
  echo "fuzz: 0 passed, ${#targets[@]} failed"
  exit 1
fi

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target's run; its output goes to $2. Fails on a crash, a leak, a hang.
fuzz_one() {
  local target="$1" log="$2" corpus="$3" artifacts="$4"
  shift 4
  mkdir -p "$corpus" "$artifacts"
  "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" "$@" \
    "$corpus" "fuzz/corpus/$target" >"$log" 2>&1
}

if [ $check -eq 0 ]; then
  status=0
  for target in "${targets[@]}"; do
    artifacts="build-fuzz/artifacts/$target/"
    echo "== $target: ${seconds} s"
    if fuzz_one "$target" /dev/stdout "build-fuzz/corpus/$target" "$artifacts"; then
      echo "== $target: clean"
    else
      echo "== $target: FAILED (see $artifacts)"
      status=1
    fi
  done
  exit $status
fi

# The short run: fresh scratch corpora, so every run starts from the seeds.
scratch="$(mktemp -d /tmp/zalefi-fuzz.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
slots="$(nproc)"
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n; done
  (
    fuzz_one "$target" "$scratch/$target.log" "$scratch/corpus/$target" \
      "build-fuzz/artifacts/$target/" -seed=1
    echo $? >"$scratch/$target.status"
  ) &
done
wait
passed=0
failed=0
for target in "${targets[@]}"; do
  if [ "$(cat "$scratch/$target.status" 2>/dev/null)" = 0 ]; then
    passed=$((passed + 1))
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$target.log")"
    echo "fuzz $target: clean (${runs:-?} runs)"
  else
    failed=$((failed + 1))
    echo "fuzz $target: FAILED (crash input in build-fuzz/artifacts/$target/)"
    tail -n 40 "$scratch/$target.log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
