// Operator spacing: SpaceOperators.
//
// A fixed sequence of guarded replacements (whole-word switch off), so the comment and literals
// are never touched. The two-character operators are first parked on single placeholder bytes,
// so that spacing "=", ">" and "<" cannot split them, and are put back with their spaces
// afterwards. A placeholder byte that already stands in the code part is put back the same way:
// the bytes are not reserved.
//
//    1 ">=" -> F2     5 "=" -> " = "    9 "<" -> " < "    12 F2 -> " >= "   16-18 ")OR(" ") OR(" ")OR ("
//    2 "<=" -> F3     6 "*" -> " * "   10 "," -> ", "     13 F3 -> " <= "         -> ") OR ("
//    3 "<>" -> F7     7 "/" -> " / "   11 ";" -> " ;"     14 F7 -> " <> "   19-21 ")AND(" ") AND(" ")AND ("
//    4 "==" -> F0     8 ">" -> " > "                      15 F0 -> " == "         -> ") AND ("
//
// Passes 1 to 15 match letter case exactly, 16 to 21 ignore it. Then runs of blanks in the code
// part are collapsed: each round replaces pairs of blanks, left to right, by one blank, until a
// round changes nothing. The passes are carried out fused, in one scan of the line
// (engine/FastPipeline.h says why the result is the same); tests/reference makes them one call
// at a time.
#include "engine/FastPipeline.h"
#include "engine/U_Brenvik_KRL.h"

namespace brenvik {

std::string SpaceOperators(std::string_view line) {
  std::string text;
  fast::SpaceOperatorsInto(line, text);
  return text;
}

}  // namespace brenvik
