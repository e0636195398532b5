# Installs the Debian packages that are missing from the list given; sourced by the other scripts.
qx_install_missing() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# qt6-base-dev brings Qt's SQL module too; libqt6sql6-sqlite is its SQLite driver, which the
# dataset's scan benchmark reads the same file with for comparison.
QX_BUILD_PACKAGES=(g++ make cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libsodium-dev qt6-base-dev libqt6sql6-sqlite fonts-dejavu-core)

# Only for scripts/fuzz: clang with its sanitizer and libFuzzer runtimes.
QX_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
