// Reading the reference tables in tests/data/oracles: tab-separated rows with escaped bytes.
// Shared by the Linux tests and the Windows self-test, so it needs only the standard library.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik::test {

// Decodes `\r \n \t \\ \0 \xHH` and `{c*N}` (N copies of c).
inline std::string DecodeOracleText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      const char e = text[++i];
      switch (e) {
        case 'r':
          out += '\r';
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case '0':
          out += '\0';
          break;
        case 'x':
          if (i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
          }
          break;
        default:
          out += e;
          break;
      }
    } else if (c == '{' && i + 3 < text.size() && text[i + 2] == '*') {
      const std::size_t close = text.find('}', i);
      if (close == std::string_view::npos) {
        out += c;
        continue;
      }
      const std::size_t count = std::stoul(std::string(text.substr(i + 3, close - i - 3)));
      out.append(count, text[i + 1]);
      i = close;
    } else {
      out += c;
    }
  }
  return out;
}

// Every byte outside printable ASCII, and the backslash, as \xHH: one line per value.
inline std::string EscapeBytes(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x20 || c >= 0x7F || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The data rows of a table: comment lines (#) and the header row are left out.
inline std::vector<std::vector<std::string>> ReadOracleRows(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    rows.push_back(SplitTabs(line));
  }
  return rows;
}

inline bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

inline bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Prepares the file of one case: "<missing file>", "<a directory>" or the decoded bytes.
// Returns false for starting states the probe cannot set up the same way on both systems.
inline bool PrepareOracleFile(const std::string& path, const std::string& start) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (start == "<missing file>") return true;
  if (start == "<a directory>") return std::filesystem::create_directory(path, ec);
  if (!start.empty() && start[0] == '<') return false;
  if (start.find("  (") != std::string::npos) return false;  // needs a file owner or mode
  return WriteWholeFile(path, DecodeOracleText(start));
}

}  // namespace brenvik::test
