#!/usr/bin/env bash
# Browser tests of the front end against the real program.
#   tests/e2e/run.sh build-asan/zalefi-laundry-pos
# Starts the program headless on a fresh application folder (ui copied in, a
# free port), runs the browser tests with Debian's chromium, stops the
# program, and ends with the line "e2e: N passed, N failed".
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
binary="${1:?usage: tests/e2e/run.sh path/to/zalefi-laundry-pos}"
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"
[ -x "$binary" ] || { echo "e2e: no program at $binary" >&2; exit 2; }
[ -x /usr/bin/chromium ] || { echo "e2e: /usr/bin/chromium is missing (run scripts/setup.sh)" >&2; exit 2; }

cd "$here"
if [ ! -d node_modules/playwright-core ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

home="$(mktemp -d /tmp/zalefi-e2e.XXXXXX)"
cp -R "$root/ui" "$home/ui"
log="$home/server.log"
port="$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close();});')"

server_pid=""
stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server_pid" 2>/dev/null || true
  fi
  [ -n "$server_pid" ] && wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
trap stop_server EXIT

ZALEFI_HOME="$home" ZALEFI_PORT="$port" "$binary" --headless >"$log" 2>&1 &
server_pid=$!

# The program prints the address it serves once it listens (it moves to a
# higher port when the chosen one was taken meanwhile).
url=""
for _ in $(seq 1 300); do
  url="$(sed -n 's/.*Local engine listening at \(http:[^ ]*\).*/\1/p' "$log" | head -n1)"
  [ -n "$url" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "e2e: the program did not start; its output:" >&2
  cat "$log" >&2
  echo "e2e: 0 passed, 1 failed"
  exit 1
fi
echo "e2e: program listening at $url (folder $home)"

set +e
ZALEFI_URL="$url" ZALEFI_BINARY="$binary" node --test --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=tap --test-reporter-destination="$home/tap.txt" "$here"/*.test.js
status=$?
set -e
stop_server

passed="$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$home/tap.txt" | tail -n1)"
failed="$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$home/tap.txt" | tail -n1)"
passed="${passed:-0}"
failed="${failed:-0}"
if grep -q "ERROR: AddressSanitizer\|runtime error:" "$log"; then
  echo "e2e: the program reported a sanitizer error:" >&2
  cat "$log" >&2
  failed=$((failed + 1))
fi
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
echo "e2e: $passed passed, $failed failed"
if [ "$failed" -eq 0 ]; then
  rm -rf "$home"
else
  echo "e2e: kept the program's folder $home" >&2
  exit 1
fi
