# Shared by the scripts: the checkout, the packages the build and the tests need (no
# test needs a service), and a configure step. Sourced, not run.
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
