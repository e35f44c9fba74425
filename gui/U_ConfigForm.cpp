#include "gui/U_ConfigForm.h"

#include <algorithm>

namespace brenvik {

const std::array<TCapModeRow, 8> kCapModeRows = {{
    {"Label3", "Programflow: ( IF, THEN, HALT, ...)", "ComboBox_ProgramFlowStrings",
     &TSettings::CAP_ProgramFlowStrings},
    {"Label5", "Setup Commands: (BASE, INTERRUPT, TOOL, ...)", "ComboBox_SetupCommandStrings",
     &TSettings::CAP_SetupCommandStrings},
    {"Label10", "Motion Commands: (BRAKE, PTP, LIN, C_DIS, ...):", "ComboBox_MotionCommandStrings",
     &TSettings::CAP_MotionCommandStrings},
    {"Label4", "Math and Functions: (AND, ON, TRUE, OR, ...):", "ComboBox_MathAndFunctionStrings",
     &TSettings::CAP_MathAndFunctionStrings},
    {"Label6", "IO Commands: (TRIGGER, WAIT, PULSE, ...):", "ComboBox_IOCommandStrings",
     &TSettings::CAP_IOCommandStrings},
    {"Label7", "Type Definitions: (AXIS, BOOL, FRAME, INT, ...):", "ComboBox_TypeDefinitionStrings",
     &TSettings::CAP_TypeDefinitionStrings},
    {"Label8", "System Variables: ($OUT, $TIMER, $FLAG, ...):", "ComboBox_SystemVariableStrings",
     &TSettings::CAP_SystemVariableStrings},
    {"Label9", "Corvane Functions: (DREVKOR, QUOSTAR, ...):", "ComboBox_CorvaneFunctionStrings",
     &TSettings::CAP_CorvaneFunctionStrings},
}};

int CapModeToIndex(CapitalizationMode mode) {
  switch (mode) {
    case CapitalizationMode::Uppercase:
      return 1;
    case CapitalizationMode::Lowercase:
      return 2;
    default:
      return 0;
  }
}

CapitalizationMode IndexToCapMode(std::int32_t index) {
  switch (index) {
    case 1:
      return CapitalizationMode::Uppercase;
    case 2:
      return CapitalizationMode::Lowercase;
    default:
      return CapitalizationMode::None;
  }
}

std::int32_t SpinEditValue(std::string_view text, std::int32_t minimum) {
  std::int32_t value = 0;
  return TryStrToInt(text, value) ? value : minimum;
}

std::int32_t SpinEditShown(std::int32_t value, std::int32_t minimum, std::int32_t maximum) {
  return std::clamp(value, minimum, maximum);
}

bool ShowSettings(TSettingsControls& controls, const std::string& path) {
  const bool loaded = LoadConfigFile(path);
  controls.SetSpacingOperatorsChecked(Settings.SpacingOperators);
  controls.SetIndentWidthValue(SpinEditShown(Settings.IndentWidth, kIndentMinimum, kIndentMaximum));
  for (std::size_t row = 0; row < kCapModeRows.size(); ++row) {
    controls.SetCapModeIndex(row, CapModeToIndex(Settings.*kCapModeRows[row].field));
  }
  return loaded;
}

bool StoreSettings(const TSettingsControls& controls, const std::string& path) {
  Settings.SpacingOperators = controls.SpacingOperatorsChecked();
  Settings.IndentWidth = SpinEditValue(controls.IndentWidthText(), kIndentMinimum);
  for (std::size_t row = 0; row < kCapModeRows.size(); ++row) {
    Settings.*kCapModeRows[row].field = IndexToCapMode(controls.CapModeIndex(row));
  }
  return SaveConfigFile(path);
}

}  // namespace brenvik
