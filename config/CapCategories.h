// The eight keyword categories, once: for each, the settings key, the TSettings field, the
// keyword table and its row in the window. Loading and saving the settings, the line pipeline,
// both windows, the fuzzers and the tests walk kCapCategories instead of naming the eight one by
// one.
//
// The table sits in the settings layer because that is the lowest layer all of its users see:
// the settings read and write the keys and fields, the engine (above) recases by the keyword
// tables, and the windows (above the engine) build their rows from the labels. So the keyword
// tables, engine data by their use, live here beside their keys.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "config/U_Config.h"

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

// One keyword category.
struct CapCategory {
  std::string_view key;                  // settings key, e.g. "CAP_ProgramFlowStrings"
  CapitalizationMode TSettings::*field;  // the field it sets, named like the key
  WordTable keywords;                    // the words it recases
  std::string_view label_name;           // its row in the window: the label, e.g. "Label3",
  std::string_view label;                // the label's caption,
  std::string_view combo_box;            // and the drop-down list, "ComboBox_" + category
};

// In the order of the pipeline's passes, the settings file's keys and the window's rows:
// program flow first, Corvane functions last.
inline constexpr std::array<CapCategory, 8> kCapCategories = {{
    {"CAP_ProgramFlowStrings", &TSettings::CAP_ProgramFlowStrings, ProgramFlowStrings, "Label3",
     "Programflow: ( IF, THEN, HALT, ...)", "ComboBox_ProgramFlowStrings"},
    {"CAP_SetupCommandStrings", &TSettings::CAP_SetupCommandStrings, SetupCommandStrings, "Label5",
     "Setup Commands: (BASE, INTERRUPT, TOOL, ...)", "ComboBox_SetupCommandStrings"},
    {"CAP_MotionCommandStrings", &TSettings::CAP_MotionCommandStrings, MotionCommandStrings,
     "Label10", "Motion Commands: (BRAKE, PTP, LIN, C_DIS, ...):", "ComboBox_MotionCommandStrings"},
    {"CAP_MathAndFunctionStrings", &TSettings::CAP_MathAndFunctionStrings, MathAndFunctionStrings,
     "Label4", "Math and Functions: (AND, ON, TRUE, OR, ...):", "ComboBox_MathAndFunctionStrings"},
    {"CAP_IOCommandStrings", &TSettings::CAP_IOCommandStrings, IOCommandStrings, "Label6",
     "IO Commands: (TRIGGER, WAIT, PULSE, ...):", "ComboBox_IOCommandStrings"},
    {"CAP_TypeDefinitionStrings", &TSettings::CAP_TypeDefinitionStrings, TypeDefinitionStrings,
     "Label7",
     "Type Definitions: (AXIS, BOOL, FRAME, INT, ...):", "ComboBox_TypeDefinitionStrings"},
    {"CAP_SystemVariableStrings", &TSettings::CAP_SystemVariableStrings, SystemVariableStrings,
     "Label8", "System Variables: ($OUT, $TIMER, $FLAG, ...):", "ComboBox_SystemVariableStrings"},
    {"CAP_CorvaneFunctionStrings", &TSettings::CAP_CorvaneFunctionStrings, CorvaneFunctionStrings,
     "Label9", "Corvane Functions: (DREVKOR, QUOSTAR, ...):", "ComboBox_CorvaneFunctionStrings"},
}};

}  // namespace brenvik
