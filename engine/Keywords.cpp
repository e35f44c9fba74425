// Keyword capitalization: the eight keyword tables and CapitalizeKeywords.
//
// No entry occurs twice (letter case ignored) and none holds a word separator, so a whole-word
// match is always one whole word of the line and only its letter case changes: the order of the
// tables and entries never changes the result, and "end" leaves "endfor" alone.
#include "engine/FastPipeline.h"
#include "engine/U_Brenvik_KRL.h"
#include "platform/Platform.h"

namespace brenvik {

const std::array<std::string_view, 37> ProgramFlowStrings = {
    "continue", "case",   "decl",    "def",     "do",       "defdat", ";endfold", "default",
    "deffct",   "endfor", "enum",    "endif",   "endwhile", "else",   "endloop",  "end",
    "endfct",   "enddat", "endswitch", "ext",   "exit",     "for",    ";fold",    "halt",
    "if",       "loop",   "prio",    "repeat",  "return",   "resume", "switch",   "step",
    "then",     "to",     "until",   "while",   "when"};

const std::array<std::string_view, 25> SetupCommandStrings = {
    "$pro_act", "$CONF_MESS", "A",     "base",      "base_no",   "B",        "cp_dat",
    "C",        "ex_base",    "ERR_TO_PLC", "fdat", "frames",    "group",    "interrupt",
    "ipo_frame", "ldat",      "out_sync", "out_async", "odat",   "sec",      "tool_no",
    "tool",     "X",          "Y",     "Z"};

const std::array<std::string_view, 18> MotionCommandStrings = {
    "$POS_ACT", "#fast", "#normal", "#slow", "#veryslow", "#medium", "#extraslow", "#path", "brake",
    "circ",     "c_ptp", "c_vel",   "c_dis", "c_ori",     "lin",     "lin_rel",    "ptp",   "ptp_rel"};

const std::array<std::string_view, 19> MathAndFunctionStrings = {
    "and", "abs", "acos", "atan2", "b_and", "b_exor", "b_not", "b_or", "cos", "exor",
    "false", "not", "or", "off", "on", "sin", "sqrt", "tan", "true"};

const std::array<std::string_view, 10> IOCommandStrings = {
    "#open_gr", "#close_gr", "distance", "delay",  "mess",
    "pulse",    "path",      "signal",   "trigger", "wait"};

const std::array<std::string_view, 10> TypeDefinitionStrings = {
    "axis", "bool", "char", "e6pos", "e6axis", "frame", "int", "pos", "real", "struc"};

const std::array<std::string_view, 9> SystemVariableStrings = {
    "$ipo_mode", "$out", "$in", "$timer_stop", "$cycflag", "$timer", "$flag", "$mode_op", "$MSG_T"};

const std::array<std::string_view, 9> CorvaneFunctionStrings = {
    "velto", "veltos", "marnic", "marnics", "plindam", "quostar", "drevmal", "drevkor", "quosfin"};

namespace {

// One GuardedReplace per entry, in table order.
std::string CapitalizeEntryByEntry(std::string_view line, WordTable table, CapitalizationMode mode) {
  std::string result(line);
  std::string replacement;
  for (std::string_view entry : table) {
    replacement.assign(entry);
    if (mode == CapitalizationMode::Uppercase) {
      platform::UpperBuff(replacement);
    } else {
      platform::LowerBuff(replacement);
    }
    result = GuardedReplace(result, entry, replacement, ReplaceAll | IgnoreCase, true);
  }
  return result;
}

}  // namespace

std::string CapitalizeKeywords(std::string_view line, WordTable table, CapitalizationMode mode) {
  std::string result(line);
  // A mode byte outside the three known values counts as None, as everywhere else.
  if (mode != CapitalizationMode::Uppercase && mode != CapitalizationMode::Lowercase) {
    return result;
  }
  // The eight tables go through one scan of the line's words (engine/FastPipeline.h); any other
  // table entry by entry.
  if (fast::CapitalizeKeywordsInPlace(result, table, mode)) return result;
  return CapitalizeEntryByEntry(line, table, mode);
}

}  // namespace brenvik
