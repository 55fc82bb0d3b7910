# Shared by the scripts: the checkout, the packages the build and the tests need (the
# ODBC tests start a private PostgreSQL server of their own), a configure step, and the choice of the stand-in root a run
# works on. Sourced, not run.
set -euo pipefail
ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"

PACKAGES=(cmake ninja-build g++ binutils googletest libgtest-dev libgmock-dev libbenchmark-dev
          libsqlite3-dev sqlite3 ccache locales libgmp-dev libspdlog-dev libssl-dev procps)
# The SAX reader component of the copybook executor.
PACKAGES+=(libxerces-c-dev)
# The GUI layer's toolkit (wxWidgets 3.2 on GTK 3) and the Xlib it calls itself.
PACKAGES+=(libwxgtk3.2-dev libx11-dev)
# unixODBC's driver manager and installer, which the registry's ODBC keys stand on.
PACKAGES+=(unixodbc-dev)
# The reference cipher of the class library's Blowfish test and the URI benchmark.
PACKAGES+=(nettle-dev)
# The page codec (raw deflate) and the file control record's CRC-32.
PACKAGES+=(zlib1g-dev)
# Only the tests need these: a display of their own, key presses into black-box runs,
# the Japanese dialogs' font.
TEST_PACKAGES=(xvfb xauth xdotool fonts-ipafont-gothic)
# The copybook executor's schema is checked against xmllint's verdicts.
TEST_PACKAGES+=(libxml2-utils)
# The ODBC tests: unixODBC's tools, the PostgreSQL and SQLite drivers, a private server.
TEST_PACKAGES+=(unixodbc odbcinst odbc-postgresql libsqliteodbc postgresql-15 postgresql-client-15)
# The cache driver's codec is checked against the LZO library's decoder (tests only).
TEST_PACKAGES+=(liblzo2-dev)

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

# refuse_occupied_root: exit 2 when an exported KORDB_ROOT exists and is not an empty
# folder (named, with what to do instead), so that a run never removes, overwrites or
# takes over a root it did not make: a served root holds its engine's lock. Changes
# nothing.
refuse_occupied_root() {
  if [ -n "${KORDB_ROOT:-}" ] && [ -e "$KORDB_ROOT" ] &&
     { [ ! -d "$KORDB_ROOT" ] || [ ! -r "$KORDB_ROOT" ] || [ -n "$(ls -A "$KORDB_ROOT")" ]; }; then
    echo "refused: KORDB_ROOT=$KORDB_ROOT exists and is not an empty folder; nothing was changed." >&2
    echo "Unset KORDB_ROOT to run on a fresh folder of the run's own, or name a new or empty one." >&2
    exit 2
  fi
}

# take_root <folder>: sets and exports KORDB_ROOT for this run: an exported KORDB_ROOT
# when it is missing or empty (refused otherwise), else a new folder of this run's own
# under <folder>. ROOT_MADE_BY_RUN is 1 when this run made the folder, 0 when it was
# given empty (then only what the run puts into it is the run's).
take_root() {
  refuse_occupied_root
  if [ -n "${KORDB_ROOT:-}" ]; then
    ROOT_MADE_BY_RUN=0
    [ -e "$KORDB_ROOT" ] || ROOT_MADE_BY_RUN=1
    mkdir -p "$KORDB_ROOT"
  else
    mkdir -p "$1"
    KORDB_ROOT="$(mktemp -d "$1/root.XXXXXX")"
    ROOT_MADE_BY_RUN=1
  fi
  chmod 700 "$KORDB_ROOT"
  # The form the stand-in maps drive C from.
  KORDB_ROOT="$(cd "$KORDB_ROOT" && pwd -P)"
  export KORDB_ROOT
}
