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
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null
}

# Packages every build needs.
BRENVIK_BUILD_PACKAGES=(g++ cmake ninja-build)

# Packages of the windowed program: Qt 6 Widgets (with QtTest), and a font with the proportions
# its layout was drawn for (Arial metrics).
BRENVIK_GUI_PACKAGES=(qt6-base-dev fonts-liberation2)

# Configures build directory $1 (created with Ninja) with the remaining arguments as cache
# settings, unless it is configured already; then builds the given targets (all when none).
brenvik_configure() {
  local dir=$1; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  else
    cmake -S . -B "$dir" "$@" >/dev/null
  fi
}
