/*
 * Loads the KRL corpus from disk and derives the benchmark inputs from it. CorpusFiles reads and
 * splits the files, CorpusLines flattens them, and Declarations filters those lines; each result
 * sits in a function-local static, built on first use. The synthetic generators draw from these
 * lists with fixed seeds, so an unchanged corpus gives the same output on each run. A missing
 * corpus directory shows up as empty results, not as an error.
 */
#include "bench/BenchData.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "engine/U_Brenvik_KRL.h"
#include "platform/Platform.h"

namespace brenvik::bench {

std::size_t ByteCount(const Lines& lines) {
  std::size_t n = 0;
  for (const std::string& line : lines) n += line.size();
  return n;
}

const std::vector<Lines>& CorpusFiles() {
  static const std::vector<Lines> files = [] {
    std::vector<Lines> all;
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    const std::filesystem::path root = BRENVIK_CORPUS_DIR;
    if (!std::filesystem::is_directory(root, ec)) return all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
      std::string ext = entry.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (entry.is_regular_file() && (ext == ".src" || ext == ".dat" || ext == ".sub"))
        paths.push_back(entry.path());
    }
    // Directory iteration has no specified order, and SyntheticLines picks files by index, so
    // without the sort its output could differ between machines.
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      all.push_back(SplitLines(bytes));
    }
    return all;
  }();
  return files;
}

const Lines& CorpusLines() {
  static const Lines lines = [] {
    Lines all;
    for (const Lines& file : CorpusFiles()) all.insert(all.end(), file.begin(), file.end());
    return all;
  }();
  return lines;
}

namespace {

// The declarations of the corpus ("DECL ..." lines), without blanks in front and without their
// comments.
const Lines& Declarations() {
  static const Lines lines = [] {
    Lines all;
    for (const std::string& line : CorpusLines()) {
      std::string_view text = line;
      const std::size_t start = text.find_first_not_of(" \t");
      if (start == std::string_view::npos) continue;
      text.remove_prefix(start);
      if (text.size() < 5 || !platform::IsEqualText(text.substr(0, 5), "DECL ")) continue;
      // The declarations are later joined into one line, where a kept comment would swallow those
      // after it. Without a ';', find gives npos and substr keeps the whole text.
      all.emplace_back(text.substr(0, text.find(';')));
    }
    return all;
  }();
  return lines;
}

// `count` declarations drawn by `rng`, joined by blanks.
std::string DataLine(Lcg& rng, int count) {
  const Lines& decls = Declarations();
  std::string line;
  if (decls.empty()) return line;
  for (int i = 0; i < count; ++i) {
    line += decls[rng.Below(static_cast<std::uint32_t>(decls.size()))];
    line += ' ';
  }
  return line;
}

}  // namespace

Lines SyntheticLines(std::size_t bytes) {
  Lines out;
  const std::vector<Lines>& files = CorpusFiles();
  if (files.empty()) return out;
  Lcg rng(20261215);
  std::size_t total = 0;
  // Tested only between files, so the last file is always whole and the total may overshoot.
  while (total < bytes) {
    for (const std::string& line : files[rng.Below(static_cast<std::uint32_t>(files.size()))]) {
      // The 2 stands for a CR LF line end: a line of 10 characters counts as 12.
      total += line.size() + 2;
      out.push_back(line);
      if (rng.Below(200) == 0) {
        out.push_back(DataLine(rng, 40));
        total += out.back().size() + 2;
      }
    }
  }
  return out;
}

std::string SyntheticLongLine(std::size_t bytes) {
  Lcg rng(20261216);
  std::string line;
  while (line.size() < bytes) {
    const std::string part = DataLine(rng, 1000);
    // Without declarations DataLine returns an empty string, and the loop would never end.
    if (part.empty()) break;
    line += part;
  }
  return line;
}

}  // namespace brenvik::bench
