// Fixed names and texts of Brenvik: product and version, the maker's credit and addresses, and
// the settings file's name, sections and keys. Constants only.
#pragma once

#include <string_view>

namespace brenvik {

inline constexpr std::string_view kProductName = "Brenvik";
inline constexpr std::string_view kVersionText = "V0.3.0";        // shown in banner and dialog
inline constexpr std::string_view kAuthorCredit = "(c) 2026 The Brenvik developers";
inline constexpr std::string_view kWebAddress = "https://brenvik.example.org";
inline constexpr std::string_view kEmailAddress = "brenvik@example.org";
inline constexpr std::string_view kMailSubject = "Brenvik_V0.3.0";

inline constexpr std::string_view kConfigFileName = "Brenvik.ini";

// Sections of the settings file.
inline constexpr std::string_view kSectionSpacing = "Spacing";
inline constexpr std::string_view kSectionIndent = "Indent";
inline constexpr std::string_view kSectionCapitalization = "Capitalization";

// Keys, in the order they are read and written. The Settings fields bear the same names.
inline constexpr std::string_view kKeySpacingOperators = "SpacingOperators";
inline constexpr std::string_view kKeyIndentWidth = "IndentWidth";
inline constexpr std::string_view kKeyProgramFlowStrings = "CAP_ProgramFlowStrings";
inline constexpr std::string_view kKeySetupCommandStrings = "CAP_SetupCommandStrings";
inline constexpr std::string_view kKeyMotionCommandStrings = "CAP_MotionCommandStrings";
inline constexpr std::string_view kKeyMathAndFunctionStrings = "CAP_MathAndFunctionStrings";
inline constexpr std::string_view kKeyIOCommandStrings = "CAP_IOCommandStrings";
inline constexpr std::string_view kKeyTypeDefinitionStrings = "CAP_TypeDefinitionStrings";
inline constexpr std::string_view kKeySystemVariableStrings = "CAP_SystemVariableStrings";
inline constexpr std::string_view kKeyCorvaneFunctionStrings = "CAP_CorvaneFunctionStrings";

// Texts of the capitalization modes as written, and the texts recognised on reading
// (compared ignoring letter case).
inline constexpr std::string_view kCapModeNone = "None";
inline constexpr std::string_view kCapModeUppercase = "Uppercase";
inline constexpr std::string_view kCapModeLowercase = "Lowercase";
inline constexpr std::string_view kCapModeUppercaseRead = "UpperCase";
inline constexpr std::string_view kCapModeLowercaseRead = "LowerCase";

}  // namespace brenvik
