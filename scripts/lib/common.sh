# Sourced by the scripts: the repository root, a logger, and the machine set-up.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export ROOT
log() { printf '\033[1m[corvane]\033[0m %s\n' "$*" >&2; }
die() { printf '\033[1;31m[corvane]\033[0m %s\n' "$*" >&2; exit 1; }
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
export JOBS

# Every Debian package the build, the tests and the simulated PC need. Installing is skipped when
# all are present, so a prepared machine pays nothing.
DEBIAN_PACKAGES=(
  cmake make g++ pkg-config
  g++-mingw-w64-x86-64-posix
  wine wine64 fonts-wine
  xvfb xauth x11-utils
  nlohmann-json3-dev libpugixml-dev libcurl4-openssl-dev
  googletest
  imagemagick
  clang-14 libclang-rt-14-dev
  python3
  nsis msitools wixl osslsigncode openssl
)

ensure_packages() {
  local missing=()
  # Node may come from Debian or from NodeSource, whose nodejs package brings npm along and
  # conflicts with Debian's npm: only a missing command asks for the packages.
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
  ensure_debian_packages "${DEBIAN_PACKAGES[@]}" "${missing[@]}"
}

# Installs those of the named Debian packages that are missing (apt's own output goes to
# build/apt.log); a machine that has them all pays one dpkg query.
ensure_debian_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing Debian packages (a few minutes, once): ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  mkdir -p "$ROOT/build"
  if ! { $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
         $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
       >"$ROOT/build/apt.log" 2>&1; then
    tail -n 30 "$ROOT/build/apt.log" >&2
    die "installing the Debian packages failed (full log: build/apt.log)"
  fi
}

# The PowerShell grammar check's node packages, pinned by its package-lock.json.
ensure_node_packages() {
  local dir="$ROOT/tests/script_check"
  [ -f "$dir/package-lock.json" ] || return 0
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    log "installing node packages for the script check"
    (cd "$dir" && npm ci --silent --no-audit --no-fund >/dev/null)
  fi
}

# PowerShell 7 for the script suite, a .NET tool in build/tools/pwsh (7.6.9: a later 7.7 may want a
# newer .NET than the machine's SDK). Quiet and idempotent; without the .NET SDK it fails, unless
# CORVANE_SKIP_PWSH=1 asks to skip the suite, which is then said loudly.
PWSH_VERSION=7.6.9
PWSH_DIR="$ROOT/build/tools/pwsh"
export CORVANE_PWSH="$PWSH_DIR/pwsh"
ensure_pwsh() {
  if [ "${CORVANE_SKIP_PWSH:-}" = "1" ]; then
    printf '\033[1;33m[corvane] CORVANE_SKIP_PWSH=1: the PowerShell script suite is SKIPPED; the scripts are not run.\033[0m\n' >&2
    return 0
  fi
  if [ -x "$CORVANE_PWSH" ] && "$CORVANE_PWSH" -NoProfile -Command '$PSVersionTable.PSVersion.ToString()' 2>/dev/null | grep -qx "$PWSH_VERSION"; then
    return 0
  fi
  command -v dotnet >/dev/null 2>&1 ||
    die "the PowerShell script suite needs the .NET SDK (dotnet) to install PowerShell $PWSH_VERSION; install it, or set CORVANE_SKIP_PWSH=1 to skip the suite"
  log "installing PowerShell $PWSH_VERSION (dotnet tool) into build/tools/pwsh"
  rm -rf "$PWSH_DIR"
  mkdir -p "$PWSH_DIR"
  dotnet tool install PowerShell --version "$PWSH_VERSION" --tool-path "$PWSH_DIR" >"$ROOT/build/pwsh-install.log" 2>&1 ||
    die "installing PowerShell $PWSH_VERSION failed (log: build/pwsh-install.log)"
}

# Configures (once) and builds a preset; the compiler's output is shown only when the build fails.
# With --progress, and standard error a terminal, the build's percentage is shown on one line.
configure_and_build() {
  local preset="$1"
  local progress=""
  [ "${2:-}" = "--progress" ] && [ -t 2 ] && progress=1
  local log_file="$ROOT/build/$preset-build.log"
  mkdir -p "$ROOT/build"
  if ! { [ -f "$ROOT/build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" -S "$ROOT"; } >"$log_file" 2>&1 ||
     ! cmake --build "$ROOT/build/$preset" -j "$JOBS" -- --no-print-directory 2>&1 |
       build_progress "$progress" "$preset" >>"$log_file"; then
    [ -z "$progress" ] || printf '\n' >&2
    grep -E -B2 -A12 'error|Error' "$log_file" | head -n 120 >&2
    die "build of $preset failed (full log: $log_file)"
  fi
  [ -z "$progress" ] || printf '\n' >&2
}

# Passes the build's output on; when asked (first argument non-empty), shows the latest "[ NN%]"
# of make on standard error, rewriting one line.
build_progress() {
  if [ -z "$1" ]; then cat; return; fi
  awk -v preset="$2" '{
    print
    fflush()
    if (match($0, /^\[ *[0-9]+%\]/)) {
      pct = substr($0, RSTART + 1, RLENGTH - 2)
      gsub(/ /, "", pct)
      if (pct != last) { printf "\r\033[1m[corvane]\033[0m build %s: %s", preset, pct > "/dev/stderr"; last = pct }
    }
  }'
}
