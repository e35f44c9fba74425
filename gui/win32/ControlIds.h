// Window classes and control identifiers of the Win32 windows of Brenvik_GUI. The test driver
// (tests/win32/gui_driver.cpp) finds the windows and controls by these, as a person finds them
// by their place on the screen.
#pragma once

#include <array>
#include <cstddef>

namespace brenvik::win32 {

inline constexpr char kMainFormClass[] = "TBRENVIK_MainForm";
inline constexpr char kInfoDialogClass[] = "TBRENVIK_InfoDialog";

// Main window. The drop-down list of row `row` of kCapCategories is kIdCapModeList + row, its
// label kIdCapModeLabel + row.
inline constexpr int kIdGroupBoxIndent = 100;
inline constexpr int kIdLabel1 = 101;
inline constexpr int kIdSpinIdentWidth = 102;        // the edit of the spin edit
inline constexpr int kIdSpinIdentWidthUpDown = 103;  // its up and down buttons
inline constexpr int kIdGroupBoxSpacing = 104;
inline constexpr int kIdCheckBoxSpacingOperators = 105;
inline constexpr int kIdGroupBoxCapitalization = 106;
inline constexpr int kIdBtnStart = 107;
inline constexpr int kIdBtnInfo = 108;
inline constexpr int kIdCapModeLabel = 200;
inline constexpr int kIdCapModeList = 300;

// The 24 controls SetBusy switches (the spin edit's up-down buttons go with its edit).
inline constexpr std::array<int, 24> kBusyControlIds = {
    kIdBtnStart,         kIdBtnInfo,          kIdGroupBoxCapitalization,
    kIdCapModeList + 0,  kIdCapModeLabel + 0, kIdCapModeList + 1,
    kIdCapModeLabel + 1, kIdCapModeList + 2,  kIdCapModeLabel + 2,
    kIdCapModeList + 3,  kIdCapModeLabel + 3, kIdCapModeList + 4,
    kIdCapModeLabel + 4, kIdCapModeList + 5,  kIdCapModeLabel + 5,
    kIdCapModeList + 6,  kIdCapModeLabel + 6, kIdCapModeList + 7,
    kIdCapModeLabel + 7, kIdGroupBoxSpacing,  kIdCheckBoxSpacingOperators,
    kIdGroupBoxIndent,   kIdLabel1,           kIdSpinIdentWidth};

// Info dialog. Btn_OK has the identifier of the OK command, so Enter clicks it while it has the
// focus.
inline constexpr int kIdInfoLabel4 = 400;
inline constexpr int kIdLabelVersion = 401;
inline constexpr int kIdImage1 = 402;
inline constexpr int kIdLabelCopyRight = 403;
inline constexpr int kIdLabelWww1 = 404;
inline constexpr int kIdLabelWww2 = 405;
inline constexpr int kIdLabelEmail1 = 406;
inline constexpr int kIdLabelEmail2 = 407;
inline constexpr int kIdBtnOK = 1;  // IDOK

// Resources.
inline constexpr int kIconApplication = 1;
inline constexpr int kIconOk = 2;

}  // namespace brenvik::win32
