#!/usr/bin/env bash
# Sets everything up, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test: the unit and server tests with CTest, the browser tests
# against the sanitized program, every fuzz target for a short while (built
# with clang in build-fuzz/; each target counts as one test), then the Debian
# package's checks. The last line sums them all: "total: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --test || exit 1
# ccache keeps compiled objects between runs; paths below the checkout are
# hashed relative to it, so another clone of the same sources hits too.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-asan -DZALEFI_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}" >/dev/null || exit 1
cmake --build build-asan -j"$(nproc)" || exit 1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

log_dir="$(mktemp -d /tmp/zalefi-test.XXXXXX)"
# CTest runs one process per test suite; each leaves its GoogleTest report in
# build-asan/test-results/, from which the cases are counted below.
rm -rf build-asan/test-results
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" | tee "$log_dir/ctest.log"
ctest_status=${PIPESTATUS[0]}
bash tests/e2e/run.sh build-asan/zalefi-laundry-pos | tee "$log_dir/e2e.log"
e2e_status=${PIPESTATUS[0]}
# 30 s per target from its seeds with a fixed seed, as many at once as there
# are cores; fuzz/run.sh runs the longer searches.
bash fuzz/run.sh --check 30 | tee "$log_dir/fuzz.log"
fuzz_status=${PIPESTATUS[0]}
# The Debian package: built from a Release build, installed, upgraded and
# purged on this machine (as root; it says "skipped" otherwise).
bash tests/package/run.sh | tee "$log_dir/package.log"
package_status=${PIPESTATUS[0]}

# CTest's cases: every case the test program lists, passed when a suite's
# report counts it run and not failed (a suite that crashed leaves no report,
# so all its cases count failed). Browser tests: "e2e: P passed, F failed";
# fuzz targets: "fuzz: P passed, F failed"; the package: "package: P passed, F failed".
ctest_total="$(build-asan/zalefi_tests --gtest_list_tests 2>/dev/null | grep -c '^  ')"
ctest_passed=0
for report in build-asan/test-results/*.json; do
  [ -f "$report" ] || continue
  run="$(sed -n 's/^  "tests": \([0-9]*\),$/\1/p' "$report" | head -n1)"
  failures="$(sed -n 's/^  "failures": \([0-9]*\),$/\1/p' "$report" | head -n1)"
  ctest_passed=$(( ctest_passed + ${run:-0} - ${failures:-0} ))
done
ctest_failed=$(( ctest_total - ctest_passed ))
read -r e2e_passed e2e_failed < <(sed -n 's/^e2e: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$log_dir/e2e.log" | tail -n1)
read -r fuzz_passed fuzz_failed < <(sed -n 's/^fuzz: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$log_dir/fuzz.log" | tail -n1)
read -r package_passed package_failed < <(sed -n 's/^package: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$log_dir/package.log" | tail -n1)
ctest_failed=${ctest_failed:-0}; ctest_total=${ctest_total:-0}
e2e_passed=${e2e_passed:-0}; e2e_failed=${e2e_failed:-0}
fuzz_passed=${fuzz_passed:-0}; fuzz_failed=${fuzz_failed:-0}
package_passed=${package_passed:-0}; package_failed=${package_failed:-0}
[ "$ctest_status" -ne 0 ] && [ "$ctest_failed" -eq 0 ] && ctest_failed=1
[ "$e2e_status" -ne 0 ] && [ "$e2e_failed" -eq 0 ] && e2e_failed=1
[ "$fuzz_status" -ne 0 ] && [ "$fuzz_failed" -eq 0 ] && fuzz_failed=1
[ "$package_status" -ne 0 ] && [ "$package_failed" -eq 0 ] && package_failed=1
rm -rf "$log_dir"

passed=$(( ctest_total - ctest_failed + e2e_passed + fuzz_passed + package_passed ))
failed=$(( ctest_failed + e2e_failed + fuzz_failed + package_failed ))
echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
