#!/usr/bin/env bash
# Builds the Debian package and checks it on this machine: lintian, the file
# list and control fields, the unit, installing it with dpkg, the program
# started as the unit starts it (its user, environment, folders and umask;
# systemd need not run) taking a ticket through the API, an upgrade to a higher
# revision that keeps the ticket and the administrator's settings, removal that
# keeps the data, and purge. The machine is left as it was.
#
# Needs root. Ends with "package: P passed, F failed", or "package: skipped
# (...)" where it cannot run (not root, tools missing, the package or its data
# already on this machine).
set -uo pipefail
cd "$(dirname "$0")/../.."

passed=0
failed=0
check() {
  local name="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok - $name"
  else
    failed=$((failed + 1))
    echo "not ok - $name"
  fi
}
skip() {
  echo "package: skipped ($1)"
  exit 0
}

[ "$(id -u)" -eq 0 ] || skip "needs root for dpkg"
for tool in dpkg-deb dpkg-shlibdeps lintian setpriv curl cpack debconf-set-selections; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
if dpkg-query -W -f='${Status}' zalefi-wash 2>/dev/null | grep -q installed; then
  skip "zalefi-wash is installed on this machine"
fi
[ -e /var/lib/zalefi-wash ] && skip "/var/lib/zalefi-wash exists on this machine"
[ -e /etc/zalefi-wash ] && skip "/etc/zalefi-wash exists on this machine"

# No questions: the purge question takes its default or a preseeded answer.
export DEBIAN_FRONTEND=noninteractive
user=zalefi-wash
state=/var/lib/zalefi-wash
unit_file=/lib/systemd/system/zalefi-wash.service
build_dir=build-package
work="$(mktemp -d /tmp/zalefi-package.XXXXXX)"
user_existed=no
getent passwd "$user" >/dev/null && user_existed=yes
service_pid=

cleanup() {
  if [ -n "$service_pid" ]; then kill -TERM "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; fi
  if dpkg-query -W -f='${Status}' zalefi-wash 2>/dev/null | grep -qv not-installed; then
    dpkg --purge zalefi-wash </dev/null >/dev/null 2>&1
  fi
  rm -rf /run/zalefi-wash "$state" /etc/zalefi-wash
  if [ "$user_existed" = no ] && getent passwd "$user" >/dev/null; then
    deluser --system --quiet "$user" >/dev/null 2>&1
    delgroup --system --quiet "$user" >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

project_version="$(sed -n 's/^project(zalefi_wash VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"

# --- building -----------------------------------------------------------------
build() {
  bash scripts/package.sh --revision "$1" --build-dir "$build_dir" >"$work/build-$1.log" 2>&1 ||
    { tail -n 40 "$work/build-$1.log"; return 1; }
}
deb1="$build_dir/zalefi-wash_${project_version}-1_amd64.deb"
deb2="$build_dir/zalefi-wash_${project_version}-2_amd64.deb"
rm -f "$build_dir"/zalefi-wash_*.deb
check "package builds from the Release build" build 1
[ -f "$deb1" ] || { echo "no $deb1"; echo "package: $passed passed, $((failed + 1)) failed"; exit 1; }

lintian_clean() {
  lintian --no-tag-display-limit "$deb1" >"$work/lintian.log" 2>&1
  cat "$work/lintian.log"
  ! grep -q '^E: ' "$work/lintian.log"
}
check "lintian reports no errors" lintian_clean

has_files() {
  dpkg-deb -c "$deb1" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
  local missing=0 path
  for path in /usr/bin/zalefi-laundry-pos "$unit_file" /usr/share/applications/zalefi-wash.desktop \
      /usr/share/zalefi-wash/ui/index.html /usr/share/zalefi-wash/ui/zalefi-shell.js \
      /usr/share/zalefi-wash/ui/suite/about.js /usr/share/zalefi-wash/ui/suite/api-client.js \
      /usr/share/zalefi-wash/ui/suite/new-ticket.js /usr/share/doc/zalefi-wash/copyright \
      /usr/share/doc/zalefi-wash/changelog.Debian.gz /usr/share/doc/zalefi-wash/README.md \
      /usr/share/man/man1/zalefi-laundry-pos.1.gz /etc/zalefi-wash/zalefi-wash.conf \
      /etc/zalefi-wash/deployment.json; do
    grep -qx "$path" "$work/files" || { echo "missing from the package: $path"; missing=1; }
  done
  return "$missing"
}
check "the package holds the program, unit, desktop entry, front end and docs" has_files

control_fields() {
  local version depends conffiles
  version="$(dpkg-deb -f "$deb1" Version)"
  depends="$(dpkg-deb -f "$deb1" Depends)"
  conffiles="$(dpkg-deb -I "$deb1" conffiles)"
  echo "Version: $version"
  echo "Depends: $depends"
  [ "$version" = "${project_version}-1" ] &&
    [[ "$depends" == *libsqlite3-0* ]] && [[ "$depends" == *libcurl4* ]] && [[ "$depends" == *adduser* ]] &&
    [[ "$conffiles" == *"/etc/zalefi-wash/zalefi-wash.conf"* ]]
}
check "version from the project, dependencies from the linked libraries" control_fields

# --- installing -----------------------------------------------------------------
check "dpkg -i installs it" dpkg -i "$deb1"

owned() { [ "$(stat -c '%U:%G %a' "$1")" = "$2" ] || { echo "$1: $(stat -c '%U:%G %a' "$1"), wanted $2"; return 1; }; }
installed_layout() {
  getent passwd "$user" >/dev/null && owned "$state" "$user:$user 700" &&
    owned /etc/zalefi-wash "root:$user 750" && owned /etc/zalefi-wash/zalefi-wash.conf "root:$user 640" &&
    owned /etc/zalefi-wash/deployment.json "root:$user 640" &&
    [ "$(/usr/bin/zalefi-laundry-pos --version)" = "$project_version" ] &&
    [ -L /etc/systemd/system/multi-user.target.wants/zalefi-wash.service ]
}
check "service user, folders, configuration readable only by the service, enabled at boot" installed_layout

if command -v systemd-analyze >/dev/null 2>&1; then
  check "systemd-analyze verify accepts the unit" systemd-analyze verify --man=no "$unit_file"
else
  echo "# systemd-analyze is not installed: the unit is not verified"
fi

# --- running as the unit does -------------------------------------------------
unit_value() { sed -n "s/^$1=//p" "$unit_file" | tail -n 1; }

# Starts ExecStart as User/Group with SupplementaryGroups, the Environment=
# lines then the EnvironmentFile, WorkingDirectory, UMask and the runtime
# folder, as systemd would; no new privileges and no capabilities.
start_service() {
  local env_file envs=(PATH=/usr/sbin:/usr/bin:/sbin:/bin) line
  while IFS= read -r line; do envs+=("$line"); done < <(sed -n 's/^Environment=//p' "$unit_file")
  env_file="$(unit_value EnvironmentFile)"
  env_file="${env_file#-}"
  if [ -r "$env_file" ]; then
    while IFS= read -r line; do envs+=("$line"); done < <(grep -E '^[A-Za-z_][A-Za-z0-9_]*=' "$env_file")
  fi
  install -d -o "$(unit_value User)" -g "$(unit_value Group)" -m "$(unit_value RuntimeDirectoryMode)" \
    "/run/$(unit_value RuntimeDirectory)"
  rm -f /run/zalefi-wash/address
  read -r -a command <<<"$(unit_value ExecStart)"
  (cd "$(unit_value WorkingDirectory)" &&
    exec setpriv --reuid="$(unit_value User)" --regid="$(unit_value Group)" \
      --groups="$(getent group "$(unit_value SupplementaryGroups)" | cut -d: -f3)" \
      --no-new-privs --inh-caps=-all --bounding-set=-all \
      env -i "${envs[@]}" sh -c 'umask "$0" && exec "$@"' "$(unit_value UMask)" "${command[@]}") \
    >>"$work/service.log" 2>&1 &
  service_pid=$!
  for _ in $(seq 1 150); do
    [ -s /run/zalefi-wash/address ] && return 0
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.2
  done
  cat "$work/service.log"
  return 1
}
stop_service() {
  kill -TERM "$service_pid" && wait "$service_pid"
  local status=$?
  service_pid=
  [ "$status" -eq 0 ] || { echo "exit status $status"; cat "$work/service.log"; return 1; }
  # SIGTERM folds the write-ahead log into the store.
  [ ! -s "$state/data/laundry_pos.sqlite3-wal" ]
}
address() { head -n 1 /run/zalefi-wash/address; }

# The administrator's port, as an edit of the configuration would set it.
port=$((20000 + RANDOM % 20000))
sed -i "s/^ZALEFI_PORT=.*/ZALEFI_PORT=$port/" /etc/zalefi-wash/zalefi-wash.conf

check "the installed program starts as the unit starts it" start_service

serves_front_end() { curl -fsS "$(address)" | grep -qi '<html'; }
check "the counter screen is served" serves_front_end

takes_ticket() {
  local answer
  answer="$(curl -fsS -H 'Content-Type: application/json' \
    --data '{"customer_name":"Package Check","service_name":"Duvet wash","unit_price":800}' \
    "$(address)api/order")" || return 1
  echo "$answer" | grep -q '"ok":true' || { echo "$answer"; return 1; }
}
check "a ticket is taken through the API" takes_ticket

ticket_present() {
  curl -fsS "$(address)api/orders?q=Package%20Check" | grep -q '"total":1'
}
service_files() {
  [ "$(address)" = "http://127.0.0.1:$port/" ] || { echo "serving on $(address), configured $port"; return 1; }
  owned "$state/data/laundry_pos.sqlite3" "$user:$user 600" &&
    [ "$(stat -c %U "$state/ui/zalefi-shell.js")" = "$user" ] &&
    cmp -s /usr/share/zalefi-wash/ui/index.html "$state/ui/index.html" &&
    curl -fsS -o "$work/api-client.js" "$(address)suite/api-client.js" &&
    grep -q addRequestHook "$work/api-client.js"
}
check "the ticket is found again" ticket_present
check "the configured port, the store and the front end copy in the state folder, its modules served" service_files
check "SIGTERM stops it cleanly" stop_service

# --- upgrading, removing, purging ---------------------------------------------
check "a package of a higher revision builds" build 2
check "the upgrade installs over it" dpkg -i "$deb2"
upgraded() {
  [ "$(dpkg-query -W -f='${Version}' zalefi-wash)" = "${project_version}-2" ] &&
    grep -qx "ZALEFI_PORT=$port" /etc/zalefi-wash/zalefi-wash.conf &&
    owned /etc/zalefi-wash/zalefi-wash.conf "root:$user 640"
}
check "the upgrade keeps the administrator's configuration" upgraded
check "the upgraded program starts" start_service
check "the ticket survives the upgrade" ticket_present
check "SIGTERM stops it cleanly after the upgrade" stop_service

check "dpkg -r removes the package" dpkg -r zalefi-wash
removed_keeps_data() {
  [ ! -e /usr/bin/zalefi-laundry-pos ] && [ -s "$state/data/laundry_pos.sqlite3" ] &&
    [ -f /etc/zalefi-wash/zalefi-wash.conf ]
}
check "removal keeps the data and the configuration" removed_keeps_data

# A shop that answers "no" to the purge question keeps its data folder.
purge_kept() {
  echo "zalefi-wash zalefi-wash/purge-data boolean false" | debconf-set-selections &&
    dpkg --purge zalefi-wash </dev/null >"$work/purge.log" 2>&1 ||
    { cat "$work/purge.log"; return 1; }
  cat "$work/purge.log"
  grep -q "purging deletes the shop's data in $state" "$work/purge.log" &&
    [ -s "$state/data/laundry_pos.sqlite3" ] && [ ! -e /etc/zalefi-wash ]
}
check "purge says what it deletes and keeps the data when told so" purge_kept

# Installed again over the kept folder: the ticket is still there; then purged
# with the question's default.
check "installing again over the kept data" dpkg -i "$deb2"
check "the program starts on the kept data" start_service
check "the ticket is in the kept data" ticket_present
check "SIGTERM stops it" stop_service
purged() {
  dpkg --purge zalefi-wash </dev/null >"$work/purge.log" 2>&1 ||
    { cat "$work/purge.log"; return 1; }
  cat "$work/purge.log"
  grep -q "purging deletes the shop's data in $state" "$work/purge.log" &&
    [ ! -e "$state" ] && [ ! -e /etc/zalefi-wash ] &&
    [ ! -e /etc/systemd/system/multi-user.target.wants/zalefi-wash.service ] &&
    [ ! -e /etc/systemd/system/zalefi-wash.service ] &&
    ! debconf-show zalefi-wash 2>/dev/null | grep -q purge-data
}
check "purge deletes the data by default" purged

echo "# not tested without a running systemd: enabling at boot, the sandboxing options,"
echo "# StateDirectory/ConfigurationDirectory handling, Restart=on-failure and the journal."
echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
