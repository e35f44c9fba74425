// Windows-1252 case mapping, as CharUpperBuffA / CharLowerBuffA do it for that code page.
#include "platform/casemap.h"

#include <array>

namespace brenvik::platform {
namespace {

struct CaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
};

constexpr CaseTables MakeTables() {
  CaseTables t;
  for (int c = 0; c < 256; ++c) {
    t.upper[c] = static_cast<unsigned char>(c);
    t.lower[c] = static_cast<unsigned char>(c);
  }
  const auto pair = [&t](int small, int capital) {
    t.upper[small] = static_cast<unsigned char>(capital);
    t.lower[capital] = static_cast<unsigned char>(small);
  };
  for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 32);
  pair(0x9A, 0x8A);  // s with caron
  pair(0x9C, 0x8C);  // ligature oe
  pair(0x9E, 0x8E);  // z with caron
  pair(0xFF, 0x9F);  // y with diaeresis
  for (int c = 0xE0; c <= 0xFE; ++c) {
    if (c != 0xF7) pair(c, c - 32);  // F7 is the division sign, D7 the multiplication sign
  }
  return t;
}

constexpr CaseTables kTables = MakeTables();

}  // namespace

unsigned char UpperChar(unsigned char c) { return kTables.upper[c]; }
unsigned char LowerChar(unsigned char c) { return kTables.lower[c]; }

void UpperBuff(std::string& text) {
  for (char& c : text) c = static_cast<char>(kTables.upper[static_cast<unsigned char>(c)]);
}

void LowerBuff(std::string& text) {
  for (char& c : text) c = static_cast<char>(kTables.lower[static_cast<unsigned char>(c)]);
}

}  // namespace brenvik::platform
