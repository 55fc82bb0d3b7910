# Shared by the scripts: the checkout, the packages the build and the tests need (no
# test needs a service), a configure step, and the choice of the stand-in root a run
# works on. Sourced, not run.
set -euo pipefail
ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"

PACKAGES=(cmake ninja-build g++ binutils googletest libgtest-dev libgmock-dev libbenchmark-dev
          libsqlite3-dev sqlite3 ccache locales libgmp-dev libspdlog-dev libssl-dev)

install_missing_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# configure <build dir> <cmake args...>
configure() {
  local dir="$1"; shift
  export CCACHE_BASEDIR="$ROOT_DIR"
  cmake -S "$ROOT_DIR" -B "$dir" -G Ninja "$@" >/dev/null
}

# take_root <folder>: sets and exports KORDB_ROOT for this run. A script never removes
# a root it did not make: an exported KORDB_ROOT is used only when it is missing or
# empty (refused, named, otherwise; exit 2); without one, a new folder of this run's
# own is made under <folder>.
take_root() {
  if [ -n "${KORDB_ROOT:-}" ]; then
    if [ -e "$KORDB_ROOT" ] && { [ ! -d "$KORDB_ROOT" ] || [ -n "$(ls -A "$KORDB_ROOT")" ]; }; then
      echo "refused: KORDB_ROOT=$KORDB_ROOT exists and is not an empty folder; nothing was changed." >&2
      echo "Unset KORDB_ROOT to run on a fresh folder of the run's own, or name a new or empty one." >&2
      exit 2
    fi
    mkdir -p "$KORDB_ROOT"
  else
    mkdir -p "$1"
    KORDB_ROOT="$(mktemp -d "$1/root.XXXXXX")"
  fi
  chmod 700 "$KORDB_ROOT"
  KORDB_ROOT="$(cd "$KORDB_ROOT" && pwd)"
  export KORDB_ROOT
}

# refuse_served_root <vcdectl>: exit 2 when an engine serves the root this run would
# use (it holds the root's engine lock, or answers on the run's socket: VCDE_SOCKET or
# the root's own), so a run never takes over or stops an engine it did not start.
refuse_served_root() {
  local lock="$KORDB_ROOT/vcde/engine.lock" answer
  answer="$("$1" co-list 2>&1 || true)"
  if { [ -e "$lock" ] && ! flock -n "$lock" true; } || [[ "$answer" != *"no engine answers"* ]]; then
    echo "refused: an engine already serves $KORDB_ROOT (socket ${VCDE_SOCKET:-$KORDB_ROOT/vcde/engine.sock}); nothing was changed." >&2
    exit 2
  fi
}
