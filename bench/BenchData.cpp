#include "bench/BenchData.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "engine/U_Brenvik_KRL.h"

namespace brenvik::bench {

std::size_t ByteCount(const Lines& lines) {
  std::size_t n = 0;
  for (const std::string& line : lines) n += line.size();
  return n;
}

const Lines& CorpusLines() {
  static const Lines lines = [] {
    Lines all;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    const std::filesystem::path root = BRENVIK_CORPUS_DIR;
    if (!std::filesystem::is_directory(root, ec)) return all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
      std::string ext = entry.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (entry.is_regular_file() && (ext == ".src" || ext == ".dat" || ext == ".sub"))
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      Lines file_lines = SplitLines(bytes);
      std::move(file_lines.begin(), file_lines.end(), std::back_inserter(all));
    }
    return all;
  }();
  return lines;
}

Lines SyntheticLines(std::size_t bytes) {
  Lines out;
  const Lines& corpus = CorpusLines();
  if (corpus.empty()) return out;
  const auto count = static_cast<std::uint32_t>(corpus.size());
  Lcg rng(20261215);
  std::size_t total = 0;
  while (total < bytes) {
    std::string line;
    if (rng.Below(200) == 0) {
      for (int i = 0; i < 40; ++i) {
        std::string_view part = corpus[rng.Below(count)];
        const std::size_t start = part.find_first_not_of(" \t");
        if (start == std::string_view::npos) continue;
        part.remove_prefix(start);
        line += part.substr(0, part.find(';'));
        line += ' ';
      }
    } else {
      line = corpus[rng.Below(count)];
    }
    total += line.size() + 2;
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace brenvik::bench
