/*
 * Carries the settings between the settings file, the settings object and a window's controls.
 * Showing loads the file into the object and fills the controls from it; storing runs the other
 * way, so the object already holds the controls' values even when the save fails. The two index
 * mappings are inverses for the three list items.
 */
#include "gui/U_ConfigForm.h"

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

bool ShowSettings(TSettingsControls& controls, const std::string& path, TSettings& settings,
                  ReportSink& sink) {
  const bool loaded = LoadConfigFile(path, settings, sink);
  controls.SetSpacingOperatorsChecked(settings.SpacingOperators);
  // StoreSettings does not limit the indent, so a file may hold one outside the spin edit's range;
  // the object keeps it as loaded.
  controls.SetIndentWidthValue(SpinEditShown(settings.IndentWidth, kIndentMinimum, kIndentMaximum));
  for (std::size_t row = 0; row < kCapCategories.size(); ++row) {
    controls.SetCapModeIndex(row, CapModeToIndex(settings.*kCapCategories[row].field));
  }
  return loaded;
}

bool StoreSettings(const TSettingsControls& controls, const std::string& path, TSettings& settings,
                   ReportSink& sink) {
  settings.SpacingOperators = controls.SpacingOperatorsChecked();
  settings.IndentWidth = SpinEditValue(controls.IndentWidthText(), kIndentMinimum);
  for (std::size_t row = 0; row < kCapCategories.size(); ++row) {
    settings.*kCapCategories[row].field = IndexToCapMode(controls.CapModeIndex(row));
  }
  return SaveConfigFile(path, settings, sink);
}

}  // namespace brenvik
