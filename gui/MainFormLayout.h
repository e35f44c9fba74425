// The main window as it was drawn, for both windows (gui/qt and gui/win32): the place of every
// control at 96 dpi, its object name and caption, the open dialog's filters, the rules of the
// indent spin edit, and the info dialog the main window opens. Places are in pixels of the
// window's client area; a control in a group box stands relative to the box. Each window builds
// its controls from these and adds only what its toolkit needs (the Win32 window grows where its
// fonts need more room, see gui/win32/Form_Main).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/CapCategories.h"
#include "config/U_Config.h"
#include "config/U_Constants.h"

namespace brenvik::layout {

struct Rect {
  int left;
  int top;
  int width;
  int height;
};

// One control: the name the window gives it, its caption, its place.
struct Control {
  std::string_view name;
  std::string_view caption;
  Rect at;
};

inline constexpr std::string_view kMainFormName = "BRENVIK_MainForm";
inline constexpr std::string_view kMainFormCaption = "Brenvik";

// The window's outer size with a Windows frame, and its client area: the outer size less the
// 4-pixel borders and the 26-pixel title bar.
inline constexpr int kOuterWidth = 419;
inline constexpr int kOuterHeight = 517;
inline constexpr int kClientWidth = kOuterWidth - 2 * 4;
inline constexpr int kClientHeight = kOuterHeight - 26 - 2 * 4;

// The controls in tab order: each group box with its controls, then the two buttons. A label
// stands in the row of the control after it; labels take the size of their caption, from the
// left and top edge given here.
inline constexpr Control kGroupBoxIndent = {"GroupBox_Indent", "Indent:", {16, 16, 377, 65}};
inline constexpr Control kLabel1 = {
    "Label1", "Number ob space characters per indent:", {13, 28, 190, 13}};
inline constexpr Control kSpinIdentWidth = {
    "Spin_IdentWidth", "2", {272, 24, 89, 22}};  // kIndentAtStart
inline constexpr Control kGroupBoxSpacing = {"GroupBox_Spacing", "Spacing:", {16, 104, 377, 65}};
inline constexpr Control kCheckBoxSpacingOperators = {
    "CheckBox_SpacingOperators",
    "Add space characters to operators like \"= , * / > < ...\"",
    {13, 28, 356, 17}};
inline constexpr Control kGroupBoxCapitalization = {
    "GroupBox_Capitalization", "Capitalization Strings:", {16, 192, 377, 225}};
inline constexpr Control kBtnStart = {"Btn_Start", "Open files and start", {232, 440, 161, 25}};
inline constexpr Control kBtnInfo = {"Btn_Info", "Info", {16, 440, 49, 25}};

// The rows of the capitalization group box, one for each entry of kCapCategories and in its
// order: the label's name and caption, and the drop-down list's name ("ComboBox_" + category).
struct CapRow {
  std::string_view label_name;  // e.g. "Label3"
  std::string_view label;
  std::string_view combo_box;
};
inline constexpr std::array<CapRow, 8> kCapRows = {{
    {"Label3", "Programflow: ( IF, THEN, HALT, ...)", "ComboBox_ProgramFlowStrings"},
    {"Label5", "Setup Commands: (BASE, INTERRUPT, TOOL, ...)", "ComboBox_SetupCommandStrings"},
    {"Label10", "Motion Commands: (BRAKE, PTP, LIN, C_DIS, ...):", "ComboBox_MotionCommandStrings"},
    {"Label4", "Math and Functions: (AND, ON, TRUE, OR, ...):", "ComboBox_MathAndFunctionStrings"},
    {"Label6", "IO Commands: (TRIGGER, WAIT, PULSE, ...):", "ComboBox_IOCommandStrings"},
    {"Label7",
     "Type Definitions: (AXIS, BOOL, FRAME, INT, ...):", "ComboBox_TypeDefinitionStrings"},
    {"Label8", "System Variables: ($OUT, $TIMER, $FLAG, ...):", "ComboBox_SystemVariableStrings"},
    {"Label9", "Corvane Functions: (DREVKOR, QUOSTAR, ...):", "ComboBox_CorvaneFunctionStrings"},
}};
static_assert(kCapRows.size() == kCapCategories.size());

// The rows' places: 24 pixels apart, the first list at 24, each label 4 pixels below its list's
// top. Labels left of the lists end before them.
inline constexpr int kCapRowPitch = 24;
inline constexpr int kCapFirstListTop = 24;
inline constexpr int kCapLabelDrop = 4;
inline constexpr int kCapLabelLeft = 13;
inline constexpr int kCapLabelHeight = 13;
inline constexpr int kCapListLeft = 272;
inline constexpr int kCapListWidth = 89;
inline constexpr int kCapListHeight = 21;  // a drop-down list's height, closed

constexpr Rect CapModeListAt(std::size_t row) {
  return {kCapListLeft, kCapFirstListTop + static_cast<int>(row) * kCapRowPitch, kCapListWidth,
          kCapListHeight};
}
// Its width comes from the caption.
constexpr Rect CapModeLabelAt(std::size_t row) {
  return {kCapLabelLeft, CapModeListAt(row).top + kCapLabelDrop, 0, kCapLabelHeight};
}

// The open dialog's filters, the first one selected: the name the user sees, and the patterns as
// the Windows dialog reads them ("*.*" is every file, with or without an extension).
struct FileFilter {
  std::string_view name;
  std::array<std::string_view, 2> patterns;  // an empty one ends the list
};
inline constexpr std::array<FileFilter, 2> kOpenFilters = {{
    {"KUKA files (*.src, *.dat)", {"*.src", "*.dat"}},
    {"All files (*.*)", {"*.*", ""}},
}};

// The indent spin edit: whole numbers kIndentMinimum..kIndentMaximum in steps of 1, showing
// kIndentAtStart (its caption) until the settings are shown.
inline constexpr std::int32_t kIndentMinimum = 0;
inline constexpr std::int32_t kIndentMaximum = 100;
inline constexpr std::int32_t kIndentStep = 1;
inline constexpr std::int32_t kIndentAtStart = 2;

// The info dialog: a fixed client area, no minimise or maximise box. The two headings keep their
// size and centre their text vertically; the other labels take the size of their caption, from
// the left and top edge given here. The version label shows kVersionText once the dialog is
// shown. Its fonts: character heights in pixels at 96 dpi.
inline constexpr std::string_view kInfoDialogName = "BRENVIK_InfoDialog";
inline constexpr std::string_view kInfoDialogCaption = "Info";
inline constexpr int kInfoClientWidth = 488;
inline constexpr int kInfoClientHeight = 123;
inline constexpr int kInfoFontPixels = 12;     // the dialog's own, the OK button's
inline constexpr int kInfoTitlePixels = 20;    // the product name, bold
inline constexpr int kInfoTextPixels = 16;     // the version and the lines beside the picture
inline constexpr int kInfoPicturePixels = 48;  // the application icon, in Image1's top left
inline constexpr int kInfoGlyphPixels = 16;    // the OK button's glyph

inline constexpr Control kInfoLabel4 = {"Label4", kProductName, {13, 11, 396, 30}};
inline constexpr Control kInfoLabelVersion = {"Label_Version", "V 0.0.0", {413, 11, 59, 30}};
inline constexpr Control kInfoImage1 = {"Image1", "", {16, 40, 65, 57}};
inline constexpr Control kInfoLabelCopyRight = {"Label_CopyRight", kAuthorCredit, {87, 45, 0, 0}};
inline constexpr Control kInfoLabelWww1 = {"Label_www_1", "www:", {87, 70, 0, 0}};
inline constexpr Control kInfoLabelWww2 = {"Label_www_2", kWebAddress, {151, 70, 0, 0}};
inline constexpr Control kInfoLabelEmail1 = {"Label_Email_1", "Email:", {87, 94, 0, 0}};
inline constexpr Control kInfoLabelEmail2 = {"Label_Email_2", kEmailAddress, {151, 94, 0, 0}};
inline constexpr Control kInfoBtnOK = {"Btn_OK", "OK", {384, 88, 91, 25}};

}  // namespace brenvik::layout

namespace brenvik {

using layout::kIndentMaximum;
using layout::kIndentMinimum;

// The value a spin edit reads from its text: the whole text by the integer rule (leading blanks,
// optional sign, decimal or $/x/0x hexadecimal); `minimum` when that fails. Not brought into
// any range.
inline std::int32_t SpinEditValue(std::string_view text, std::int32_t minimum) {
  std::int32_t value = 0;
  return TryStrToInt(text, value) ? value : minimum;
}

// What a spin edit shows when it is given `value`: the nearest bound outside its range.
constexpr std::int32_t SpinEditShown(std::int32_t value, std::int32_t minimum,
                                     std::int32_t maximum) {
  return std::clamp(value, minimum, maximum);
}

// What leaving a spin edit leaves in it: a number typed outside the range at the nearest bound,
// text that is no number at the minimum.
inline std::int32_t SpinEditCorrected(std::string_view text, std::int32_t minimum,
                                      std::int32_t maximum) {
  return SpinEditShown(SpinEditValue(text, minimum), minimum, maximum);
}

// Whether the spin edit takes a typed character: digits, "+", "-" and the locale's decimal
// separator. Every other character is refused with a beep; control keys other than Enter are
// no characters and pass, Enter is refused.
constexpr bool SpinEditTakesCharacter(char32_t c, char32_t decimal_separator) {
  return (c >= U'0' && c <= U'9') || c == U'+' || c == U'-' || c == decimal_separator;
}

}  // namespace brenvik
