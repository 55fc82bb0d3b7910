#!/usr/bin/env bash
# scripts/test over stand-in cmake, ctest, setarch and dpkg-query: a failing test in the first tree
# still builds and runs the second, each tree ends with its counts, and the exit is
# non-zero; a build that fails is named as such.
set -uo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
failures=0
check() {  # check <what> <command...>
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# A checkout of its own, so that the stand-ins' trees are not the caller's.
mkdir -p "$WORK/repo/scripts" "$WORK/bin"
cp "$HERE/test" "$HERE/common.sh" "$WORK/repo/scripts/"
cat >"$WORK/bin/cmake" <<'STUB'
#!/usr/bin/env bash
# The build of a tree named in FAIL_BUILD fails.
for a in "$@"; do [ -n "${FAIL_BUILD:-}" ] && [[ "$a" == *"/$FAIL_BUILD" ]] && exit 1; done
echo "cmake $*" >>"$STUB_LOG"
STUB
cat >"$WORK/bin/ctest" <<'STUB'
#!/usr/bin/env bash
# The ASan tree has one failing test out of 3, the TSan tree 2 passing ones.
echo "ctest $*" >>"$STUB_LOG"
case "$*" in
  *build/asan*) echo "67% tests passed, 1 tests failed out of 3"; exit 8 ;;
  *) echo "100% tests passed, 0 tests failed out of 2" ;;
esac
STUB
# Every package counts as installed: the test installs nothing.
cat >"$WORK/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
echo "install ok installed"
STUB
cat >"$WORK/bin/setarch" <<'STUB'
#!/usr/bin/env bash
shift 2
exec "$@"
STUB
chmod +x "$WORK/bin/"*
export PATH="$WORK/bin:$PATH" STUB_LOG="$WORK/stub.log"

bash "$WORK/repo/scripts/test" >"$WORK/out" 2>&1; status=$?
cat "$WORK/out"
check "one failing test: the exit is non-zero" test "$status" -ne 0
check "the TSan tree still ran" grep -q "ctest -L tsan --test-dir .*/build/tsan" "$STUB_LOG"
check "the ASan tree's closing line" grep -qx "AddressSanitizer tree (build/asan): 3 tests, 2 passed, 1 failed" "$WORK/out"
check "the TSan tree's closing line" grep -qx "ThreadSanitizer tree (build/tsan): 2 tests, 2 passed, 0 failed" "$WORK/out"

: >"$STUB_LOG"
FAIL_BUILD=asan bash "$WORK/repo/scripts/test" >"$WORK/out" 2>&1; status=$?
cat "$WORK/out"
check "a failed build: the exit is non-zero" test "$status" -ne 0
check "a failed build is named" grep -qx "AddressSanitizer tree (build/asan): the build failed, no test ran" "$WORK/out"
check "and the other tree still ran" grep -q "ctest.*build/tsan" "$STUB_LOG"

[ "$failures" -eq 0 ]
