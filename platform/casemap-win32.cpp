// Windows-1252 case mapping through the system: CharUpperBuffA / CharLowerBuffA convert every
// byte value once, at first use, into two 256-entry tables; afterwards a conversion is a table
// lookup per byte. The system's mapping is one byte to one byte in a single-byte code page, so
// the tables give exactly what the functions give on a whole buffer, without their per-call cost
// (they convert to UTF-16 and back on every call).
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>

#include "platform/Platform.h"

namespace brenvik::platform {
namespace {

struct CaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
};

CaseTables MakeTables() {
  CaseTables t;
  // Byte 0 ends a C string and maps to itself; the system sees the other 255 byte values.
  char upper[255];
  char lower[255];
  for (int c = 1; c < 256; ++c) upper[c - 1] = lower[c - 1] = static_cast<char>(c);
  CharUpperBuffA(upper, sizeof upper);
  CharLowerBuffA(lower, sizeof lower);
  for (int c = 1; c < 256; ++c) {
    t.upper[c] = static_cast<unsigned char>(upper[c - 1]);
    t.lower[c] = static_cast<unsigned char>(lower[c - 1]);
  }
  return t;
}

const CaseTables& Tables() {
  static const CaseTables tables = MakeTables();
  return tables;
}

}  // namespace

unsigned char UpperChar(unsigned char c) { return Tables().upper[c]; }
unsigned char LowerChar(unsigned char c) { return Tables().lower[c]; }

void UpperBuff(std::string& text) {
  const auto& upper = Tables().upper;
  for (char& c : text) c = static_cast<char>(upper[static_cast<unsigned char>(c)]);
}

void LowerBuff(std::string& text) {
  const auto& lower = Tables().lower;
  for (char& c : text) c = static_cast<char>(lower[static_cast<unsigned char>(c)]);
}

}  // namespace brenvik::platform
