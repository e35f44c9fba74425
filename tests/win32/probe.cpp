// brenvik_platform_probe: runs fixed inputs through the platform layer and writes what it returns,
// so that the outputs of the Linux and the Windows builds can be compared byte for byte.
//   case OUT                  UpperChar/LowerChar of all 256 bytes, UpperBuff/LowerBuff of them all
//   profile-read TSV DIR OUT  the read cases of the reference table, each on its own file in DIR
//   profile-write TSV DIR OUT the write cases: return values and the bytes of the file after them
// DIR is an absolute path in the system's own form.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tests/OracleText.h"

namespace {

using namespace brenvik;
using test::DecodeOracleText;
using test::EscapeBytes;

int Case(const std::string& out_path) {
  std::string out;
  std::string all;
  for (int c = 0; c < 256; ++c) {
    char line[32];
    std::snprintf(line, sizeof line, "%02X\t%02X\t%02X\n", c,
                  platform::UpperChar(static_cast<unsigned char>(c)),
                  platform::LowerChar(static_cast<unsigned char>(c)));
    out += line;
    all += static_cast<char>(c);
  }
  std::string upper = all;
  std::string lower = all;
  platform::UpperBuff(upper);
  platform::LowerBuff(lower);
  out += "UpperBuff\t" + EscapeBytes(upper) + "\nLowerBuff\t" + EscapeBytes(lower) + "\n";
  return test::WriteWholeFile(out_path, out) ? 0 : 1;
}

int ProfileRead(const std::string& tsv, const std::string& dir, const std::string& out_path) {
  std::string out;
  for (const auto& row : test::ReadOracleRows(tsv)) {
    if (row.size() < 8) continue;
    const std::string& id = row[0];
    // A NULL section, key or default asks for lists; this system always passes texts.
    if (row[3] == "<NULL>" || row[4] == "<NULL>" || row[5] == "<NULL>") continue;
    const std::string path = dir + platform::kPathDelimiter + id + ".ini";
    if (!test::PrepareOracleFile(path, row[2])) continue;
    const std::string value =
        platform::GetPrivateProfileString(DecodeOracleText(row[3]), DecodeOracleText(row[4]),
                                          DecodeOracleText(row[5]), path, std::stoul(row[6]));
    out += id + "\t" + EscapeBytes(value) + "\n";
  }
  return test::WriteWholeFile(out_path, out) ? 0 : 1;
}

// The three quoted texts of W("s", "k", "v") or R("s", "k", "d").
bool CallTexts(const std::string& op, std::vector<std::string>& texts) {
  const std::size_t open = op.find("(\"");
  const std::size_t close = op.rfind("\")");
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  const std::string inner = op.substr(open + 2, close - open - 2);
  const std::size_t first = inner.find("\", \"");
  if (first == std::string::npos) return false;
  const std::size_t second = inner.find("\", \"", first + 4);
  if (second == std::string::npos) return false;
  texts = {DecodeOracleText(inner.substr(0, first)),
           DecodeOracleText(inner.substr(first + 4, second - first - 4)),
           DecodeOracleText(inner.substr(second + 4))};
  return true;
}

int ProfileWrite(const std::string& tsv, const std::string& dir, const std::string& out_path) {
  std::string out;
  for (const auto& row : test::ReadOracleRows(tsv)) {
    if (row.size() < 4) continue;
    const std::string& id = row[0];
    const std::string& ops = row[3];
    if (ops.find("<NULL>") != std::string::npos ||
        ops.find("SetFileAttributesA") != std::string::npos) {
      continue;  // deleting keys and file attributes are outside what this system does
    }
    const std::string path = dir + platform::kPathDelimiter + id + ".ini";
    if (!test::PrepareOracleFile(path, row[2])) continue;
    std::string line = id;
    std::size_t start = 0;
    while (start < ops.size()) {
      std::size_t end = ops.find(" ; ", start);
      if (end == std::string::npos) end = ops.size();
      const std::string op = ops.substr(start, end - start);
      start = end + 3;
      std::vector<std::string> texts;
      if (op.rfind("W(", 0) == 0 && CallTexts(op, texts)) {
        const bool ok =
            platform::WritePrivateProfileString(texts[0], texts[1], texts[2], path).ok();
        line += ok ? "\tW ok" : "\tW failed";
      } else if (op.rfind("R(", 0) == 0 && CallTexts(op, texts)) {
        line += "\tR " +
                EscapeBytes(platform::GetPrivateProfileString(texts[0], texts[1], texts[2], path));
      } else if (op.rfind("D ", 0) == 0) {
        std::string bytes;
        line += test::ReadWholeFile(path, bytes) ? "\tD " + EscapeBytes(bytes) : "\tD none";
      }
    }
    out += line + "\n";
  }
  return test::WriteWholeFile(out_path, out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "case" && argc == 3) return Case(argv[2]);
  if (command == "profile-read" && argc == 5) return ProfileRead(argv[2], argv[3], argv[4]);
  if (command == "profile-write" && argc == 5) return ProfileWrite(argv[2], argv[3], argv[4]);
  std::fputs(
      "usage: brenvik_platform_probe case OUT | profile-read TSV DIR OUT | "
      "profile-write TSV DIR OUT\n",
      stderr);
  return 2;
}
