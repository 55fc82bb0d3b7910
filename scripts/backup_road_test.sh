#!/usr/bin/env bash
# The backup road where it must not pass: an engine without continuous operation stops it
# at step 4, an occupied root is refused before anything starts; and two roads at once,
# each on its own root, both pass. In every case nothing the road started is left
# running. Usage: backup_road_test.sh <build tree>. Exit 0 when every case holds.
set -uo pipefail
ROAD="$(cd "$(dirname "$0")" && pwd)/backup-road"
BUILD="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
failures=0
check() {  # check <what> <command...>
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
unset KORDB_ROOT VCDE_SOCKET VCDE_CO_SUPPORT KORDB_DRIVE_C
export LANG=C.UTF-8

# The processes that run programs of a root's installation: none may outlive its road.
# Any found are reported, then ended, so that this test leaves nothing behind either.
nothing_runs_from() {
  local pids
  pids="$(pgrep -f "$1/drive_c/KORDB/bin/")" || return 0
  echo "left running from $1: $(ps -o pid=,args= -p "${pids//$'\n'/,}")"
  kill -KILL $pids
  return 1
}

# Without continuous operation the handler answers '5': the console prints the install
# error, and the road stops at step 4 with the root kept.
root="$WORK/no-co"
VCDE_CO_SUPPORT=0 KORDB_ROOT="$root" bash "$ROAD" "$BUILD" >"$WORK/no-co.out" 2>"$WORK/no-co.err"; status=$?
cat "$WORK/no-co.out" "$WORK/no-co.err"
check "the road fails (exit 1)" test "$status" -eq 1
check "vlbackup64 -on showed the install error" grep -q "^   | Unable to launch Stashwell. " "$WORK/no-co.out"
check "the failure names step 4" grep -q "^backup road FAILED at step 4 (Backup mode on: vlbackup64 -on): " "$WORK/no-co.err"
check "no step after 4 ran" bash -c "! grep -q '^== 5\\.' '$WORK/no-co.out'"
check "the root is kept and named" bash -c "test -d '$root/drive_c/KORDB/bin' && grep -qF 'kept for inspection: $root' '$WORK/no-co.err'"
check "nothing runs from the kept root" nothing_runs_from "$root"
check "no engine answers on its socket" bash -c "! VCDE_SOCKET='$root/vcde/engine.sock' '$root/drive_c/KORDB/bin/vcdectl' co-list >/dev/null 2>&1"

# A root that holds a file is refused at once and left as it was.
root="$WORK/occupied"
mkdir "$root"
echo precious >"$root/notes.txt"
before="$(ls -lAR --time-style=full-iso "$root")"
KORDB_ROOT="$root" bash "$ROAD" "$BUILD" >"$WORK/occupied.out" 2>&1; status=$?
check "an occupied root is refused (exit 2)" test "$status" -eq 2
check "the refusal names the root" grep -qF "KORDB_ROOT=$root exists" "$WORK/occupied.out"
check "no step started" bash -c "! grep -q '^== ' '$WORK/occupied.out'"
check "the root is as it was" test "$(ls -lAR --time-style=full-iso "$root")" = "$before"

# Two roads at once, each on a new root of its own (made in TMPDIR), both pass and remove
# their roots.
mkdir "$WORK/tmp"
TMPDIR="$WORK/tmp" bash "$ROAD" "$BUILD" >"$WORK/first.out" 2>&1 & first=$!
TMPDIR="$WORK/tmp" bash "$ROAD" "$BUILD" >"$WORK/second.out" 2>&1 & second=$!
wait "$first"; first_status=$?
wait "$second"; second_status=$?
roots="$(grep -ho '^backup road on the stand-in root [^,]*' "$WORK/first.out" "$WORK/second.out" | cut -d' ' -f7)"
[ "$first_status" -eq 0 ] || cat "$WORK/first.out"
[ "$second_status" -eq 0 ] || cat "$WORK/second.out"
check "the first road passes" test "$first_status" -eq 0
check "the second road passes" test "$second_status" -eq 0
check "each had a root of its own" test "$(sort -u <<<"$roots" | grep -c "^$WORK/tmp/root\.")" -eq 2
check "both roots are removed" test -z "$(ls -A "$WORK/tmp")"
for r in $roots; do check "nothing runs from $r" nothing_runs_from "$r"; done

echo "$failures failed"
[ "$failures" -eq 0 ]
