// The word tables and their lookups. See WordTables.h.
#include "engine/WordTables.h"

#include <algorithm>

#include "platform/casemap.h"

namespace brenvik {

const std::array<std::string_view, 11> BlockOpeners = {
    "def", "deffct", "DEFDAT", "if", "loop", "repeat", "for", ";fold", "switch", "while", "else"};
const std::array<std::string_view, 11> BlockClosers = {"endfor",    "endif",  "endwhile", "endloop",
                                                       "end",       "ENDDAT", ";endfold", "endfct",
                                                       "endswitch", "else",   "until"};
const std::array<std::string_view, 3> CaseOpeners = {"SWITCH", "case", "default"};
const std::array<std::string_view, 3> CaseClosers = {"case", "default", "endswitch"};
const std::string_view GlobalWord = "GLOBAL";
const std::array<std::string_view, 2> GlobalRoutineHeads = {"def", "deffct"};
const std::string_view FoldOpener = ";fold";
const std::string_view FoldCloser = ";endfold";
const std::array<std::string_view, 2> SplineOpeners = {"SPLINE", "PTP_SPLINE"};
const std::array<std::string_view, 1> SplineClosers = {"ENDSPLINE"};
const std::array<TimingBlockWord, 5> TimingBlockWords = {{
    {"TIME_BLOCK", "START", false, true},
    {"TIME_BLOCK", "PART", true, true},
    {"TIME_BLOCK", "END", true, false},
    {"CONST_VEL", "START", false, true},
    {"CONST_VEL", "END", true, false},
}};
const std::string_view InlineFormMark = "%{";
const std::string_view DataOpener = "DEFDAT";
const std::string_view DataCloser = "ENDDAT";
const std::string_view RegionWord = "brenvik";
const std::string_view RegionOff = "off";
const std::string_view RegionOn = "on";

bool IsInList(std::string_view word, WordTable table) {
  return std::any_of(table.begin(), table.end(),
                     [word](std::string_view entry) { return platform::IsEqualText(entry, word); });
}

std::string FirstWord(std::string_view line) {
  // IsInList of each one-character text in Separators, read from a table built from it.
  std::size_t end = 0;
  while (end < line.size() && !IsSeparatorByte(static_cast<unsigned char>(line[end]))) ++end;
  return std::string(line.substr(0, end));
}

std::string Spaces(std::int32_t n) { return n > 0 ? std::string(n, ' ') : std::string(); }

// Both per-byte tables are built on first use rather than with the other static objects: the
// scanners build their own tables from them while the static objects of their files are built,
// in an order between files that nothing fixes.
const std::array<bool, 256>& SeparatorBytes() {
  static const std::array<bool, 256> bytes = [] {
    std::array<bool, 256> b{};
    for (int c = 0; c < 256; ++c) {
      const char ch = static_cast<char>(c);
      b[c] = IsInList(std::string_view(&ch, 1), Separators);
    }
    return b;
  }();
  return bytes;
}

const std::array<unsigned char, 256>& UpperBytes() {
  static const std::array<unsigned char, 256> bytes = [] {
    std::array<unsigned char, 256> b{};
    for (int c = 0; c < 256; ++c) b[c] = platform::UpperChar(static_cast<unsigned char>(c));
    return b;
  }();
  return bytes;
}

}  // namespace brenvik
