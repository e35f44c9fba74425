// The window side of the settings: moving the values of Settings into the main window's
// controls and back, and the mapping between a capitalization mode and a drop-down item.
#pragma once

#include <cstdint>

#include "config/U_Config.h"

namespace brenvik {

class TBRENVIK_MainForm;

// Item index of a mode in the drop-down lists (items None, Uppercase, Lowercase); 0 for any
// value outside the enumeration.
int CapModeToIndex(CapitalizationMode mode);
// The mode of an item index; None for every other index, the -1 of no selection included.
CapitalizationMode IndexToCapMode(std::int32_t index);

// Calls LoadConfig and, whatever it returns, shows the values of Settings in the window's
// controls. Returns LoadConfig's result.
bool ShowSettings(TBRENVIK_MainForm& form);

// Copies the controls into Settings (the indent as the spin edit reads it, unchecked) and
// writes them with SaveConfig. Returns SaveConfig's result.
bool StoreSettings(TBRENVIK_MainForm& form);

}  // namespace brenvik
