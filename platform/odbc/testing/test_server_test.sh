#!/usr/bin/env bash
# scripts/odbc-test-server: the port range, the seed template, a second start, a clean
# stop and a repeated one; as root, then as a user that is not root where the machine
# has one (the server then runs as that user).
#   test_server_test.sh <path of odbc-test-server>
set -euo pipefail
SCRIPT="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
SEED="$(dirname "$SCRIPT")/../platform/odbc/testing/pg_seed.sql"
fail() { echo "FAIL: $*" >&2; exit 1; }

# check <state folder> <command prefix...>: one round as the user the prefix runs as.
check() {
  local state="$1"; shift
  local port dir first_dir
  port="$("$@" bash "$SCRIPT" start "$state")" || fail "start"
  [[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -ge 54320 ] && [ "$port" -le 54399 ] || fail "port $port"
  local answer
  answer="$(psql -X -At -h 127.0.0.1 -p "$port" -U vqtest -d postgres \
              -c "SELECT datname || ' ' || datallowconn FROM pg_database WHERE datname = 'vqseed'")"
  [ "$answer" = "vqseed false" ] || fail "seed template: '$answer'"
  first_dir="$(sed -n 's/^dir=//p' "$state/server")"
  [[ "$first_dir" == /tmp/vqpg.* ]] && [ -d "$first_dir" ] || fail "server folder $first_dir"
  grep -qi password "$state/server" && fail "the state file holds a password"

  # A second start stops the first server before it makes its own.
  "$@" bash "$SCRIPT" start "$state" >/dev/null || fail "second start"
  [ -e "$first_dir" ] && fail "second start left $first_dir"
  dir="$(sed -n 's/^dir=//p' "$state/server")"

  "$@" bash "$SCRIPT" stop "$state" || fail "stop"
  [ -e "$dir" ] && fail "stop left $dir"
  [ -e "$state/server" ] && fail "stop left the state file"
  # Poll: the server's last processes may take a moment to leave after pg_ctl returns.
  local i
  for i in $(seq 1 300); do
    pgrep -f -- "$dir" >/dev/null || break
    sleep 0.1
  done
  pgrep -f -- "$dir" >/dev/null && fail "a process still names $dir after 30 s"
  "$@" bash "$SCRIPT" stop "$state" || fail "a second stop"
  return 0
}

WORK="$(mktemp -d /tmp/vqpg-check.XXXXXX)"
# A failed check still stops its servers (with the copy when that one ran them).
cleanup() {
  bash "$SCRIPT" stop "$WORK/state-self" || true
  [ -d "$WORK/state-other" ] && runuser -u "$other" -- bash "$SCRIPT" stop "$WORK/state-other" || true
  rm -rf -- "$WORK"
}
other=""
trap cleanup EXIT
chmod 0755 "$WORK"

check "$WORK/state-self" env
echo "checked as $(id -un)"

if [ "$(id -u)" -eq 0 ]; then
  for u in nobody daemon; do
    if getent passwd "$u" >/dev/null; then other="$u"; break; fi
  done
  if [ -n "$other" ]; then
    # The user may not reach this checkout: give it a copy of the script and its seed.
    mkdir -p "$WORK/copy/scripts" "$WORK/copy/platform/odbc/testing" "$WORK/state-other"
    cp "$SCRIPT" "$WORK/copy/scripts/"
    cp "$SEED" "$WORK/copy/platform/odbc/testing/"
    chmod -R a+rX "$WORK/copy"
    chown "$other" "$WORK/state-other"
    SCRIPT="$WORK/copy/scripts/odbc-test-server"
    check "$WORK/state-other" runuser -u "$other" --
    echo "checked as $other"
  fi
fi
echo "odbc-test-server checks passed"
