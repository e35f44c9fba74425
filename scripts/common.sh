# Shared by run.sh and test.sh: installing Debian packages and configuring the build.
# Sourced, not run.

# Installs the given Debian packages that are not installed yet (apt-get; through sudo when not
# root). Quiet when everything is there.
brenvik_require_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  # Another installation running at the same time holds dpkg's lock: wait for it rather than fail.
  local wait=(-o DPkg::Lock::Timeout=600)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" update -qq &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" install -y -qq \
      --no-install-recommends "${missing[@]}" >/dev/null
}

# Packages every build needs: the compiler and build tools, libgit2, through which brenvik
# reads git's ignore rules, libeditorconfig, through which it reads .editorconfig, and
# nlohmann-json, the JSON of brenvik --lsp.
BRENVIK_BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libgit2-dev libeditorconfig-dev
  nlohmann-json3-dev)

# What the tests of brenvik's integrations run for real: git, Vim and pre-commit.
BRENVIK_INTEGRATION_PACKAGES=(git vim pre-commit neovim)

# Packages of the windowed program: Qt 6 Widgets (with QtTest), and a font with the proportions
# its layout was drawn for (Arial metrics).
BRENVIK_GUI_PACKAGES=(qt6-base-dev fonts-liberation2)

# Arguments for CMake that compile through ccache when it is installed: a rebuild, or a build in
# a fresh clone on a machine that built the same sources before, then reuses the objects. Paths
# below the source tree count relative to it (CCACHE_BASEDIR), so that a clone in another folder
# finds them too. Called from the top of the source tree.
brenvik_compiler_launcher() {
  if command -v ccache >/dev/null; then
    echo "-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$PWD;ccache"
  fi
}

# Configures build directory $1 with the remaining arguments as cache settings: a new one with
# Ninja and the Release build type (both may be overridden), through ccache when it is
# installed. Builds nothing.
brenvik_configure() {
  local dir=$1; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release $(brenvik_compiler_launcher) "$@" \
      >/dev/null
  else
    cmake -S . -B "$dir" "$@" >/dev/null
  fi
}

# The number of parallel jobs for builds and test runs: the machine's processors.
brenvik_jobs() { nproc 2>/dev/null || echo 2; }
