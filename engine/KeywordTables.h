// The keyword tables of the eight capitalization categories, which the line rewriter recases
// by: kKeywordTables[t] holds the words of kCapCategories[t] (config/CapCategories.h, where the
// settings key and the TSettings field of each category stand).
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "config/CapCategories.h"

namespace brenvik {

// An ordered, constant table of texts. Lookups ignore letter case (IsInList).
using WordTable = std::span<const std::string_view>;

// The keyword tables. Every entry is plain ASCII, no entry occurs twice (letter case ignored)
// and none holds a word separator: the engine recases a line in one pass on that ground and
// checks it when it is compiled (engine/LineRewriter.h).
inline constexpr std::array<std::string_view, 37> ProgramFlowStrings = {
    "continue", "case",   "decl",      "def",    "do",       "defdat", ";endfold", "default",
    "deffct",   "endfor", "enum",      "endif",  "endwhile", "else",   "endloop",  "end",
    "endfct",   "enddat", "endswitch", "ext",    "exit",     "for",    ";fold",    "halt",
    "if",       "loop",   "prio",      "repeat", "return",   "resume", "switch",   "step",
    "then",     "to",     "until",     "while",  "when"};

inline constexpr std::array<std::string_view, 25> SetupCommandStrings = {
    "$pro_act",  "$CONF_MESS", "A",          "base",      "base_no", "B",     "cp_dat",
    "C",         "ex_base",    "ERR_TO_PLC", "fdat",      "frames",  "group", "interrupt",
    "ipo_frame", "ldat",       "out_sync",   "out_async", "odat",    "sec",   "tool_no",
    "tool",      "X",          "Y",          "Z"};

inline constexpr std::array<std::string_view, 18> MotionCommandStrings = {
    "$POS_ACT",   "#fast", "#normal", "#slow",   "#veryslow", "#medium",
    "#extraslow", "#path", "brake",   "circ",    "c_ptp",     "c_vel",
    "c_dis",      "c_ori", "lin",     "lin_rel", "ptp",       "ptp_rel"};

inline constexpr std::array<std::string_view, 19> MathAndFunctionStrings = {
    "and",   "abs", "acos", "atan2", "b_and", "b_exor", "b_not", "b_or", "cos", "exor",
    "false", "not", "or",   "off",   "on",    "sin",    "sqrt",  "tan",  "true"};

inline constexpr std::array<std::string_view, 10> IOCommandStrings = {
    "#open_gr", "#close_gr", "distance", "delay",   "mess",
    "pulse",    "path",      "signal",   "trigger", "wait"};

inline constexpr std::array<std::string_view, 10> TypeDefinitionStrings = {
    "axis", "bool", "char", "e6pos", "e6axis", "frame", "int", "pos", "real", "struc"};

inline constexpr std::array<std::string_view, 9> SystemVariableStrings = {
    "$ipo_mode", "$out", "$in", "$timer_stop", "$cycflag", "$timer", "$flag", "$mode_op", "$MSG_T"};

inline constexpr std::array<std::string_view, 9> CorvaneFunctionStrings = {
    "velto", "veltos", "marnic", "marnics", "plindam", "quostar", "drevmal", "drevkor", "quosfin"};

// In the order of kCapCategories: program flow first, Corvane functions last.
inline constexpr std::array<WordTable, 8> kKeywordTables = {
    ProgramFlowStrings, SetupCommandStrings,   MotionCommandStrings,  MathAndFunctionStrings,
    IOCommandStrings,   TypeDefinitionStrings, SystemVariableStrings, CorvaneFunctionStrings};
static_assert(kKeywordTables.size() == kCapCategories.size());

}  // namespace brenvik
