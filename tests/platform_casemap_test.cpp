// Windows-1252 case mapping against the recorded results of CharUpperBuffA / CharLowerBuffA
// (tests/data/oracles/cp1252_case.tsv), and IsEqualText on top of it.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Platform.h"

namespace brenvik {
namespace {

struct CaseRow {
  unsigned char upper;
  unsigned char lower;
};

// The recorded mapping of every byte; byte 0, not recorded, maps to itself.
std::array<CaseRow, 256> RecordedMapping() {
  std::array<CaseRow, 256> rows{};
  std::array<bool, 256> seen{};
  rows[0] = {0, 0};
  seen[0] = true;
  std::ifstream in(std::string(BRENVIK_ORACLE_DIR) + "/cp1252_case.tsv");
  EXPECT_TRUE(in.good()) << "cannot open cp1252_case.tsv";
  std::string line;
  std::getline(in, line);  // column names
  int count = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    unsigned byte = 0, upper = 0, lower = 0;
    fields >> std::hex >> byte >> upper >> lower;
    EXPECT_FALSE(fields.fail()) << line;
    EXPECT_LT(byte, 256u);
    if (fields.fail() || byte >= 256) continue;
    rows[byte] = {static_cast<unsigned char>(upper), static_cast<unsigned char>(lower)};
    EXPECT_FALSE(seen[byte]) << "byte listed twice: " << line;
    seen[byte] = true;
    ++count;
  }
  EXPECT_EQ(count, 255);
  for (int b = 0; b < 256; ++b) EXPECT_TRUE(seen[b]) << "byte missing: " << b;
  return rows;
}

TEST(CaseMapping, EveryByteAgreesWithTheRecordedMapping) {
  const auto rows = RecordedMapping();
  std::string all(256, '\0');
  std::string upper(256, '\0');
  std::string lower(256, '\0');
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    SCOPED_TRACE("byte " + std::to_string(b));
    EXPECT_EQ(platform::UpperChar(c), rows[b].upper);
    EXPECT_EQ(platform::LowerChar(c), rows[b].lower);
    all[b] = static_cast<char>(c);
    upper[b] = static_cast<char>(rows[b].upper);
    lower[b] = static_cast<char>(rows[b].lower);
  }
  // The buffer forms convert all 256 bytes at once, NUL included, keeping length and positions.
  std::string text = all;
  platform::UpperBuff(text);
  EXPECT_EQ(text, upper);
  text = all;
  platform::LowerBuff(text);
  EXPECT_EQ(text, lower);
}

TEST(CaseMapping, IsEqualText) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"UpperCase", "UPPERCASE", true},
      {"UpperCase", "uppercase", true},
      {"UpperCase", "Upper", false},  // a prefix is not equal
      {"UpperCase", "Upper Case", false},
      {"\xE4\xF6\xFC", "\xC4\xD6\xDC", true},  // a-, o-, u-umlaut in both cases
      {"\xFF", "\x9F", true},                  // y with diaeresis
      {"\xDF", "SS", false},                   // sharp s stays one byte
      {"\xF7", "\xD7", false},                 // division and multiplication signs are no letters
      {"[", "{", false},                       // 0x5B and 0x7B differ by 32 but are no letters
      {std::string("a\0b", 3), std::string("A\0B", 3), true},
      {std::string("a\0b", 3), "A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(platform::IsEqualText(c.a, c.b), c.equal);
    EXPECT_EQ(platform::IsEqualText(c.b, c.a), c.equal);
  }
}

}  // namespace
}  // namespace brenvik
