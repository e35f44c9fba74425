// Writes a synthetic benchmark file of real shape for timing whole runs of Brenvik_CMD:
//
//   brenvik_make_synthetic OUT [MEGABYTES] [--lf | --one-line]      MEGABYTES default 50
//
// Lines drawn from the corpus (bench/BenchData.h) with CR LF line ends, as controllers write
// them; with --lf the same lines with LF line ends, as most files are checked out; with
// --one-line a single line of declarations without a line end.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "bench/BenchData.h"

int main(int argc, char** argv) {
  const char* out_path = nullptr;
  long megabytes = 50;
  std::string_view shape = "--crlf";
  bool usage = false;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--lf" || arg == "--one-line" || arg == "--crlf") {
      shape = arg;
    } else if (positional == 0) {
      out_path = argv[i];
      ++positional;
    } else if (positional == 1) {
      megabytes = std::strtol(argv[i], nullptr, 10);
      ++positional;
    } else {
      usage = true;
    }
  }
  if (usage || out_path == nullptr) {
    std::fprintf(stderr, "usage: %s OUT [MEGABYTES] [--lf | --one-line]\n", argv[0]);
    return 2;
  }
  if (megabytes <= 0 || megabytes > 4000) {
    std::fprintf(stderr, "MEGABYTES must be 1 to 4000\n");
    return 2;
  }
  const std::size_t bytes = static_cast<std::size_t>(megabytes) * 1000 * 1000;
  std::string text;
  std::size_t line_count = 1;
  if (shape == "--one-line") {
    text = brenvik::bench::SyntheticLongLine(bytes);
  } else {
    const auto lines = brenvik::bench::SyntheticLines(bytes);
    const std::string_view end = shape == "--lf" ? "\n" : "\r\n";
    text.reserve(bytes + lines.size() * 2);
    for (const std::string& line : lines) {
      text += line;
      text += end;
    }
    line_count = lines.size();
  }
  if (text.empty()) {
    std::fprintf(stderr, "no corpus at %s\n", BRENVIK_CORPUS_DIR);
    return 1;
  }
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", out_path);
    return 1;
  }
  std::printf("%s: %zu bytes, %zu lines\n", out_path, text.size(), line_count);
  return 0;
}
