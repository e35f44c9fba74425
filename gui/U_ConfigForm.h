// The window side of the settings, for every window toolkit: moving the values of Settings into
// the main window's controls and back through a small interface of control values, and the
// mapping between a capitalization mode and a drop-down item. Knows no toolkit; each window
// implements TSettingsControls on its own controls, and builds its eight capitalization rows
// (label and drop-down list) from kCapCategories and kCapRows (gui/MainFormLayout.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/CapCategories.h"
#include "config/U_Config.h"
#include "gui/MainFormLayout.h"  // the spin edit's limits and reading rule

namespace brenvik {

// Item index of a mode in the drop-down lists (items None, Uppercase, Lowercase); 0 for any
// value outside the enumeration.
int CapModeToIndex(CapitalizationMode mode);
// The mode of an item index; None for every other index, the -1 of no selection included.
CapitalizationMode IndexToCapMode(std::int32_t index);

// The items of every drop-down list, in the order of the CapitalizationMode values.
inline constexpr std::array<std::string_view, 3> kCapModeItems = {"None", "Uppercase", "Lowercase"};

// The control values ShowSettings and StoreSettings move, as a window reads and writes them.
class TSettingsControls {
 public:
  virtual ~TSettingsControls() = default;
  virtual bool SpacingOperatorsChecked() const = 0;
  virtual void SetSpacingOperatorsChecked(bool checked) = 0;
  // The spin edit's text as it stands (possibly typed, possibly no number).
  virtual std::string IndentWidthText() const = 0;
  // Shows a value that lies in kIndentMinimum..kIndentMaximum.
  virtual void SetIndentWidthValue(std::int32_t value) = 0;
  // The selected item index of row `row`, the row of kCapCategories[row]; -1 when nothing is
  // selected.
  virtual int CapModeIndex(std::size_t row) const = 0;
  virtual void SetCapModeIndex(std::size_t row, int index) = 0;
};

// Reads `settings` from the settings file at `path` (LoadConfigFile, reporting to `sink`) and,
// whatever that returns, shows their values in the controls. Returns what the read returned.
bool ShowSettings(TSettingsControls& controls, const std::string& path, TSettings& settings,
                  ReportSink& sink);

// Copies the controls into `settings` (the indent as the spin edit reads it, not limited) and
// writes them to the settings file at `path` (SaveConfigFile, reporting to `sink`). Returns what
// the write returned.
bool StoreSettings(const TSettingsControls& controls, const std::string& path, TSettings& settings,
                   ReportSink& sink);

}  // namespace brenvik
