# What the bench scripts share; sourced from the project's top folder. The build to time
# (BRENVIK_BUILD_DIR, the Release build in build/ by default) and the real programs to copy
# (BRENVIK_CORPUS_DIR).
build=${BRENVIK_BUILD_DIR:-build}
corpus=${BRENVIK_CORPUS_DIR:-../shared/corpus}

# TOOL...: stops the script when one of them is missing, with the Debian package to install.
bench_need() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install ${tool##*/})"; exit 1; }
  done
}

# Sets `work` to a fresh folder, removed when the script ends.
bench_work_folder() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# Sets `sources` to the corpus's programs and data files, sorted; stops when there are none.
bench_corpus_sources() {
  mapfile -t sources < <(find "$corpus" -type f \( -iname '*.src' -o -iname '*.dat' -o -iname '*.sub' \) | sort)
  [ ${#sources[@]} -gt 0 ] || { echo "no corpus at $corpus"; exit 1; }
}
