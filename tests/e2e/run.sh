#!/usr/bin/env bash
# Browser tests of the front end against the real program.
#   tests/e2e/run.sh build-asan/zalefi-laundry-pos [file.test.js ...]
# Each test file gets the program of its own, started headless on a fresh
# application folder (ui copied in, a free port), so that one file's tickets
# never change what another expects. The tests drive Debian's chromium; the
# run ends with the line "e2e: N passed, N failed".
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
binary="${1:?usage: tests/e2e/run.sh path/to/zalefi-laundry-pos [file.test.js ...]}"
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"
shift
[ -x "$binary" ] || { echo "e2e: no program at $binary" >&2; exit 2; }
[ -x /usr/bin/chromium ] || { echo "e2e: /usr/bin/chromium is missing (run scripts/setup.sh)" >&2; exit 2; }

files=()
for f in "${@:-$here/*.test.js}"; do
  for g in $f; do files+=("$(cd "$(dirname "$g")" && pwd)/$(basename "$g")"); done
done

cd "$here"
if [ ! -d node_modules/playwright-core ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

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
# Fake outside providers on the loopback, shared by every file's program and
# named in each program's deployment file.
fake_log="$(mktemp /tmp/zalefi-e2e-fakes.XXXXXX)"
node "$here/fake_providers.js" >"$fake_log" 2>&1 &
fake_pid=$!
fake_port=""
for _ in $(seq 1 100); do
  fake_port="$(sed -n 's/^fake providers listening \([0-9]*\)$/\1/p' "$fake_log")"
  [ -n "$fake_port" ] && break
  sleep 0.1
done
[ -n "$fake_port" ] || { echo "e2e: the fake providers did not start:" >&2; cat "$fake_log" >&2; exit 2; }

stop_all() {
  stop_server
  kill -TERM "$fake_pid" 2>/dev/null || true
  wait "$fake_pid" 2>/dev/null || true
  rm -f "$fake_log"
}
trap stop_all EXIT

# Starts the program on a fresh folder ($1) and sets $url to its address.
start_server() {
  local home="$1" port
  cp -R "$root/ui" "$home/ui"
  printf '{"providerHosts":{"paystack":"http://127.0.0.1:%s/paystack","twilio":"http://127.0.0.1:%s/twilio"}}\n' \
    "$fake_port" "$fake_port" >"$home/deployment.json"
  port="$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close();});')"
  ZALEFI_HOME="$home" ZALEFI_PORT="$port" "$binary" --headless >"$home/server.log" 2>&1 &
  server_pid=$!
  # The program prints the address it serves once it listens (it moves to a
  # higher port when the chosen one was taken meanwhile).
  url=""
  for _ in $(seq 1 300); do
    url="$(sed -n 's/.*Local engine listening at \(http:[^ ]*\).*/\1/p' "$home/server.log" | head -n1)"
    [ -n "$url" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}

passed=0
failed=0
kept=()
for file in "${files[@]}"; do
  home="$(mktemp -d /tmp/zalefi-e2e.XXXXXX)"
  name="$(basename "$file")"
  if ! start_server "$home"; then
    echo "e2e: the program did not start for $name; its output:" >&2
    cat "$home/server.log" >&2
    failed=$((failed + 1))
    kept+=("$home")
    stop_server
    continue
  fi
  echo "e2e: $name against $url (folder $home)"

  set +e
  ZALEFI_URL="$url" ZALEFI_BINARY="$binary" ZALEFI_FAKES_URL="http://127.0.0.1:$fake_port" node --test --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$home/tap.txt" "$file"
  status=$?
  set -e
  stop_server

  file_passed="$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$home/tap.txt" | tail -n1)"
  file_failed="$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$home/tap.txt" | tail -n1)"
  file_passed="${file_passed:-0}"
  file_failed="${file_failed:-0}"
  if grep -q "ERROR: AddressSanitizer\|runtime error:" "$home/server.log"; then
    echo "e2e: the program reported a sanitizer error during $name:" >&2
    cat "$home/server.log" >&2
    file_failed=$((file_failed + 1))
  fi
  if [ "$status" -ne 0 ] && [ "$file_failed" -eq 0 ]; then file_failed=1; fi
  passed=$((passed + file_passed))
  failed=$((failed + file_failed))
  if [ "$file_failed" -eq 0 ]; then rm -rf "$home"; else kept+=("$home"); fi
done

echo "e2e: $passed passed, $failed failed"
if [ "$failed" -ne 0 ]; then
  echo "e2e: kept the program's folders ${kept[*]}" >&2
  exit 1
fi
