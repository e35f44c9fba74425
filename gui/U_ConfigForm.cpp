#include "gui/U_ConfigForm.h"

#include <QCheckBox>
#include <QComboBox>

#include "gui/Controls.h"
#include "gui/Form_Main.h"

namespace brenvik {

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

bool ShowSettings(TBRENVIK_MainForm& form) {
  const bool loaded = LoadConfig();
  form.CheckBox_SpacingOperators->setChecked(Settings.SpacingOperators);
  form.Spin_IdentWidth->setValue(Settings.IndentWidth);  // the control keeps it in 0..100
  form.ComboBox_ProgramFlowStrings->setCurrentIndex(
      CapModeToIndex(Settings.CAP_ProgramFlowStrings));
  form.ComboBox_SetupCommandStrings->setCurrentIndex(
      CapModeToIndex(Settings.CAP_SetupCommandStrings));
  form.ComboBox_MotionCommandStrings->setCurrentIndex(
      CapModeToIndex(Settings.CAP_MotionCommandStrings));
  form.ComboBox_MathAndFunctionStrings->setCurrentIndex(
      CapModeToIndex(Settings.CAP_MathAndFunctionStrings));
  form.ComboBox_IOCommandStrings->setCurrentIndex(CapModeToIndex(Settings.CAP_IOCommandStrings));
  form.ComboBox_TypeDefinitionStrings->setCurrentIndex(
      CapModeToIndex(Settings.CAP_TypeDefinitionStrings));
  form.ComboBox_SystemVariableStrings->setCurrentIndex(
      CapModeToIndex(Settings.CAP_SystemVariableStrings));
  form.ComboBox_CorvaneFunctionStrings->setCurrentIndex(
      CapModeToIndex(Settings.CAP_CorvaneFunctionStrings));
  return loaded;
}

bool StoreSettings(TBRENVIK_MainForm& form) {
  Settings.SpacingOperators = form.CheckBox_SpacingOperators->isChecked();
  Settings.IndentWidth = form.Spin_IdentWidth->Value();
  Settings.CAP_ProgramFlowStrings =
      IndexToCapMode(form.ComboBox_ProgramFlowStrings->currentIndex());
  Settings.CAP_SetupCommandStrings =
      IndexToCapMode(form.ComboBox_SetupCommandStrings->currentIndex());
  Settings.CAP_MotionCommandStrings =
      IndexToCapMode(form.ComboBox_MotionCommandStrings->currentIndex());
  Settings.CAP_MathAndFunctionStrings =
      IndexToCapMode(form.ComboBox_MathAndFunctionStrings->currentIndex());
  Settings.CAP_IOCommandStrings = IndexToCapMode(form.ComboBox_IOCommandStrings->currentIndex());
  Settings.CAP_TypeDefinitionStrings =
      IndexToCapMode(form.ComboBox_TypeDefinitionStrings->currentIndex());
  Settings.CAP_SystemVariableStrings =
      IndexToCapMode(form.ComboBox_SystemVariableStrings->currentIndex());
  Settings.CAP_CorvaneFunctionStrings =
      IndexToCapMode(form.ComboBox_CorvaneFunctionStrings->currentIndex());
  return SaveConfig();
}

}  // namespace brenvik
