// Writes the synthetic benchmark file (lines drawn from the corpus, CR LF line ends) for timing
// whole runs of Brenvik_CMD:  brenvik_make_synthetic OUT [MEGABYTES, default 50]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/BenchData.h"
#include "engine/U_Brenvik_KRL.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s OUT [MEGABYTES]\n", argv[0]);
    return 2;
  }
  const long megabytes = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 50;
  if (megabytes <= 0 || megabytes > 4000) {
    std::fprintf(stderr, "MEGABYTES must be 1 to 4000\n");
    return 2;
  }
  const auto lines =
      brenvik::bench::SyntheticLines(static_cast<std::size_t>(megabytes) * 1000 * 1000);
  if (lines.empty()) {
    std::fprintf(stderr, "no corpus at %s\n", BRENVIK_CORPUS_DIR);
    return 1;
  }
  const std::string text = brenvik::JoinLines(lines);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %zu bytes, %zu lines\n", argv[1], text.size(), lines.size());
  return 0;
}
