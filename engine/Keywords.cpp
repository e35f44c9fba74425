// Keyword capitalization: the eight keyword tables and CapitalizeKeywords.
#include "engine/U_Brenvik_KRL.h"

namespace brenvik {

// TODO(pipeline): tables and capitalization not written yet.
const std::array<std::string_view, 37> ProgramFlowStrings = {};
const std::array<std::string_view, 25> SetupCommandStrings = {};
const std::array<std::string_view, 18> MotionCommandStrings = {};
const std::array<std::string_view, 19> MathAndFunctionStrings = {};
const std::array<std::string_view, 10> IOCommandStrings = {};
const std::array<std::string_view, 10> TypeDefinitionStrings = {};
const std::array<std::string_view, 9> SystemVariableStrings = {};
const std::array<std::string_view, 9> CorvaneFunctionStrings = {};

std::string CapitalizeKeywords(std::string_view line, WordTable, CapitalizationMode) {
  return std::string(line);
}

}  // namespace brenvik
