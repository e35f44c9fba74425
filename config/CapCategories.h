// The eight keyword categories as the settings know them, once: for each, the settings key and
// the TSettings field. Loading and saving the settings, the line pipeline, both windows, the
// fuzzers and the tests walk kCapCategories instead of naming the eight one by one. The keyword
// table of each category is the formatter's (engine/KeywordTables.h, kKeywordTables), the label
// and the drop-down list of its row the window's (gui/MainFormLayout.h, kCapRows), both in this
// order.
#pragma once

#include <array>
#include <string_view>

#include "config/U_Config.h"

namespace brenvik {

// One keyword category.
struct CapCategory {
  std::string_view key;                  // settings key, e.g. "CAP_ProgramFlowStrings"
  CapitalizationMode TSettings::*field;  // the field it sets, named like the key
};

// In the order of the pipeline's passes, the settings file's keys and the window's rows:
// program flow first, Corvane functions last.
inline constexpr std::array<CapCategory, 8> kCapCategories = {{
    {"CAP_ProgramFlowStrings", &TSettings::CAP_ProgramFlowStrings},
    {"CAP_SetupCommandStrings", &TSettings::CAP_SetupCommandStrings},
    {"CAP_MotionCommandStrings", &TSettings::CAP_MotionCommandStrings},
    {"CAP_MathAndFunctionStrings", &TSettings::CAP_MathAndFunctionStrings},
    {"CAP_IOCommandStrings", &TSettings::CAP_IOCommandStrings},
    {"CAP_TypeDefinitionStrings", &TSettings::CAP_TypeDefinitionStrings},
    {"CAP_SystemVariableStrings", &TSettings::CAP_SystemVariableStrings},
    {"CAP_CorvaneFunctionStrings", &TSettings::CAP_CorvaneFunctionStrings},
}};

}  // namespace brenvik
