// The words the engine reads KRL by, and looking them up: the separators that end a word, the
// word tables of the indentation step, IsInList and FirstWord, and the same two lookups as tables
// per byte value for the scanners. Both the line rewriter (keyword capitalization, operator
// spacing) and the indentation step read them; neither owns them. The keyword tables are in
// engine/KeywordTables.h.
//
// The tables are constant for the life of the process. Their letter case and order are those
// they have always had; every lookup ignores letter case (IsInList).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/KeywordTables.h"
#include "platform/casemap.h"

namespace brenvik {

// ---- The tables ----------------------------------------------------------------------------

// The characters that end a word, as one-character texts; "(" and "," stand twice.
inline constexpr std::array<std::string_view, 23> Separators = {
    "(", ",", "-", "~", "*",  "(", ")", "|", "{", "}", "\t", "[",
    "]", "<", ">", "=", "\"", "'", " ", ",", "?", ":", "+"};

// The first words that open and close blocks, and those of the case level under SWITCH.
extern const std::array<std::string_view, 11> BlockOpeners;
extern const std::array<std::string_view, 11> BlockClosers;
extern const std::array<std::string_view, 3> CaseOpeners;
extern const std::array<std::string_view, 3> CaseClosers;
// A routine head behind GLOBAL ("GLOBAL DEF f()", "GLOBAL DEFFCT INT f()") opens a block as it
// does without it: the first word GlobalWord, then blanks and tabs, then an entry of
// GlobalRoutineHeads.
extern const std::string_view GlobalWord;
extern const std::array<std::string_view, 2> GlobalRoutineHeads;
// The fold markers of the tables above. Folds pair among themselves, apart from the code blocks
// (see FormatLines).
extern const std::string_view FoldOpener;
extern const std::string_view FoldCloser;
// Spline blocks: "SPLINE" and "PTP_SPLINE" open a code block that "ENDSPLINE" closes.
extern const std::array<std::string_view, 2> SplineOpeners;
extern const std::array<std::string_view, 1> SplineClosers;
// Timing blocks, decided by the first word and the word behind it (blanks and tabs between, as
// behind GlobalWord): "TIME_BLOCK START" opens a code block, "TIME_BLOCK PART" closes and opens
// one as "ELSE" does, "TIME_BLOCK END" closes it; "CONST_VEL START" opens, "CONST_VEL END" closes.
struct TimingBlockWord {
  std::string_view head;    // the first word
  std::string_view second;  // the word behind it
  bool closes;              // closes the innermost open code block before the line
  bool opens;               // opens a code block after the line
};
extern const std::array<TimingBlockWord, 5> TimingBlockWords;
// A fold opener line that holds this text is an inline form, written by the controller: the
// letter case of its marker and of its partner's is kept.
extern const std::string_view InlineFormMark;
// The first words of a data file's declarations and of their end ("DEFDAT P1 PUBLIC", "ENDDAT"):
// the lines the controller writes back whenever a value changes.
extern const std::string_view DataOpener;
extern const std::string_view DataCloser;
// A protected region starts at a line that is ";" RegionWord ":" RegionOff, and ends at the next
// ";" RegionWord ":" RegionOn (blanks and tabs allowed around each part, any letter case).
extern const std::string_view RegionWord;
extern const std::string_view RegionOff;
extern const std::string_view RegionOn;

// ---- Lookups -------------------------------------------------------------------------------

// True at the first entry of `table` that platform::IsEqualText finds equal to `word`.
bool IsInList(std::string_view word, WordTable table);
// The characters before the first separator; the whole line when it holds none.
std::string FirstWord(std::string_view line);
// n blanks; empty when n <= 0.
std::string Spaces(std::int32_t n);

// Per byte value: true when IsInList finds the one-character text in Separators. Built on the
// first call; safe to call while other static objects are built.
const std::array<bool, 256>& SeparatorBytes();
inline bool IsSeparatorByte(unsigned char byte) { return SeparatorBytes()[byte]; }

// Per byte value: platform::UpperChar of it. Built on the first call, like SeparatorBytes.
const std::array<unsigned char, 256>& UpperBytes();

}  // namespace brenvik
