#!/usr/bin/env bash
# The scripts' choice of root: a run never deletes or takes over a root it did not make.
# Usage: root_test.sh <folder holding vcdectl and vcde>. Exit 0 when every case holds.
set -uo pipefail
SCRIPTS="$(cd "$(dirname "$0")" && pwd)"
BIN="$1"
WORK="$(mktemp -d)"
trap 'VCDE_SOCKET= KORDB_ROOT="$WORK/served" "$BIN/vcdectl" shutdown >/dev/null 2>&1; rm -rf "$WORK"' EXIT
failures=0
check() {  # check <what> <command...>
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# Runs take_root in a subshell the way a script does; prints the root it exported.
take() { (unset VCDE_SOCKET; source "$SCRIPTS/common.sh"; take_root "$WORK/runs"; echo "$KORDB_ROOT"); }

# An exported root that holds files: the run itself refuses before it builds anything.
mkdir -p "$WORK/operator/vcde"
echo precious > "$WORK/operator/registry.db"
echo precious > "$WORK/operator/vcde/engine.log"
out="$(KORDB_ROOT="$WORK/operator" "$SCRIPTS/run" 2>&1)"; status=$?
check "run refuses an exported root that holds files (exit 2)" test "$status" -eq 2
check "the refusal names the root" grep -q "$WORK/operator" <<<"$out"
check "every file of that root stays" test "$(cat "$WORK/operator/registry.db" "$WORK/operator/vcde/engine.log")" = "$(printf 'precious\nprecious')"

# A plain file named as the root is refused too.
echo x > "$WORK/plain"
KORDB_ROOT="$WORK/plain" take >/dev/null 2>&1; status=$?
check "a file named as the root is refused (exit 2)" test "$status" -eq 2
check "that file stays" test "$(cat "$WORK/plain")" = x

# An empty or missing exported root is used as it is.
mkdir "$WORK/empty"
check "an empty exported root is used" test "$(KORDB_ROOT="$WORK/empty" take)" = "$WORK/empty"
check "a missing exported root is made" test "$(KORDB_ROOT="$WORK/missing" take)" = "$WORK/missing" -a -d "$WORK/missing"

# Without one, each run gets a new private folder, and earlier ones stay.
first="$(unset KORDB_ROOT; take)"
touch "$first/kept"
second="$(unset KORDB_ROOT; take)"
check "each run makes a new folder under the runs folder" test "$first" != "$second" -a -d "$second" -a "$(dirname "$second")" = "$WORK/runs"
check "an earlier run's folder stays" test -e "$first/kept"
check "the folder is private to its owner" test "$(stat -c %a "$second")" = 700

# A root that an engine serves holds its lock: it is refused, and the engine keeps serving.
mkdir -p "$WORK/served"
export KORDB_ROOT="$WORK/served"
unset VCDE_SOCKET
"$BIN/vcdectl" start >/dev/null || echo "FAILED: could not start an engine on $KORDB_ROOT"
take >/dev/null 2>&1; status=$?
check "a served root is refused (exit 2)" test "$status" -eq 2
answers() { "$BIN/vcdectl" co-list >/dev/null 2>&1; }
check "the engine still answers" answers

echo "$failures failed"
[ "$failures" -eq 0 ]
