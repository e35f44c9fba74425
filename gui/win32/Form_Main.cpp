#include "gui/win32/Form_Main.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstring>

#include "gui/win32/ControlIds.h"
#include "gui/win32/Form_Info.h"

namespace brenvik::win32 {

namespace {

// The layout at 96 dpi: group boxes in the window, controls in their group box.
constexpr RECT kGroupBoxIndent{16, 16, 16 + 377, 16 + 65};
constexpr RECT kGroupBoxSpacing{16, 104, 16 + 377, 104 + 65};
constexpr RECT kGroupBoxCapitalization{16, 192, 16 + 377, 192 + 225};
constexpr int kOuterWidth = 419;
constexpr int kOuterHeight = 517;
constexpr int kLabelLeft = 13;
constexpr int kListLeft = 272;
constexpr int kListWidth = 89;
constexpr int kListHeight = 21;
constexpr int kRowPitch = 24;  // rows of the capitalization group box, the first list at 24
constexpr int kFirstListTop = 24;
constexpr int kLabelDrop = 4;  // a label stands 4 pixels below its list's top
constexpr int kDroppedItems = 3;
constexpr int kItemHeight = 13;

// Filter of the open dialog: the two pairs of name and patterns, each text ended by a NUL, the
// whole ended by a second NUL.
constexpr char kOpenFilter[] = "KUKA files (*.src, *.dat)\0*.src;*.dat\0All files (*.*)\0*.*\0";

// Room for the names of many picked files.
constexpr DWORD kFileBufferSize = 1 << 16;

constexpr char kLabel1Caption[] = "Number ob space characters per indent:";
constexpr char kCheckBoxCaption[] = "Add space characters to operators like \"= , * / > < ...\"";
constexpr int kCheckBoxWidth = 356;
constexpr int kCheckBoxIndicator = 20;  // the box and the gap before the caption
constexpr int kLabelGap = 4;

}  // namespace

HFONT FittingMainFormFont() {
  const std::string face = MainFormFontFace();
  const int largest = Scale(11);
  const int smallest = Scale(8);
  for (int height = largest;; --height) {
    HFONT font = MakeFontOfHeight(face, height);
    bool fits =
        TextSize(font, kCheckBoxCaption).cx + Scale(kCheckBoxIndicator) <= Scale(kCheckBoxWidth);
    std::vector<std::string> labels = {kLabel1Caption};
    for (const CapCategory& row : kCapCategories) labels.emplace_back(row.label);
    for (const std::string& text : labels) {
      fits = fits &&
             Scale(kLabelLeft) + TextSize(font, text).cx + Scale(kLabelGap) <= Scale(kListLeft);
    }
    if (fits || height <= smallest) return font;
    DeleteObject(font);
  }
}

TBRENVIK_MainForm::TBRENVIK_MainForm(HINSTANCE instance) : instance_(instance) {
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kMainFormClass;
  window_class.hIcon =
      static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(kIconApplication), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  window_class.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(kIconApplication),
                                                       IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                       GetSystemMetrics(SM_CYSMICON), 0));
  RegisterClassExA(&window_class);

  font_ = FittingMainFormFont();
  // The platform's default sizeable border; the controls keep their places when it is resized.
  CreateWindowExA(WS_EX_CONTROLPARENT, kMainFormClass, "Brenvik", WS_OVERLAPPEDWINDOW, Scale(313),
                  Scale(186), Scale(kOuterWidth), Scale(kOuterHeight), nullptr, nullptr, instance,
                  this);
}

TBRENVIK_MainForm::~TBRENVIK_MainForm() {
  if (window_ != nullptr) DestroyWindow(window_);
  if (font_ != nullptr) DeleteObject(font_);
}

void TBRENVIK_MainForm::CreateControls() {
  const auto make = [this](const char* window_class, const std::string& text, DWORD style, int left,
                           int top, int width, int height, int id, DWORD ex_style = 0) {
    HWND control =
        CreateWindowExA(ex_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                        Scale(left), Scale(top), Scale(width), Scale(height), window_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
  };
  // Labels take the size of their text from their left and top edge, as auto-sized labels do.
  const auto label = [&](const std::string& text, const RECT& box, int left, int top, int id) {
    const SIZE size = TextSize(font_, text);
    HWND control =
        make("STATIC", text, SS_LEFT | SS_NOPREFIX, box.left + left, box.top + top, 0, 0, id);
    SetWindowPos(control, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  const auto group_box = [&](const char* caption, const RECT& r, int id) {
    make("BUTTON", caption, BS_GROUPBOX, r.left, r.top, r.right - r.left, r.bottom - r.top, id);
  };

  // Created in tab order: each group box with its controls, then the two buttons.
  group_box("Indent:", kGroupBoxIndent, kIdGroupBoxIndent);
  label(kLabel1Caption, kGroupBoxIndent, kLabelLeft, 28, kIdLabel1);
  HWND edit = make("EDIT", "2", WS_TABSTOP | WS_GROUP | ES_LEFT | ES_AUTOHSCROLL,
                   kGroupBoxIndent.left + 272, kGroupBoxIndent.top + 24, 89, 22, kIdSpinIdentWidth,
                   WS_EX_CLIENTEDGE);
  SetWindowSubclass(edit, SpinEditProc, 0, reinterpret_cast<DWORD_PTR>(this));
  // The up-down buttons sit inside the edit's right edge, so the pair keeps the edit's size.
  HWND up_down = CreateWindowExA(
      0, UPDOWN_CLASSA, "",
      WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_SETBUDDYINT | UDS_NOTHOUSANDS, 0,
      0, 0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdSpinIdentWidthUpDown)),
      instance_, nullptr);
  SendMessageA(up_down, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
  SendMessageA(up_down, UDM_SETRANGE32, kIndentMinimum, kIndentMaximum);
  SendMessageA(up_down, UDM_SETPOS32, 0, 2);

  group_box("Spacing:", kGroupBoxSpacing, kIdGroupBoxSpacing);
  HWND check_box = make("BUTTON", kCheckBoxCaption, WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX,
                        kGroupBoxSpacing.left + 13, kGroupBoxSpacing.top + 28, kCheckBoxWidth, 17,
                        kIdCheckBoxSpacingOperators);
  SendMessageA(check_box, BM_SETCHECK, BST_CHECKED, 0);

  group_box("Capitalization Strings:", kGroupBoxCapitalization, kIdGroupBoxCapitalization);
  for (std::size_t row = 0; row < kCapCategories.size(); ++row) {
    const int top = kFirstListTop + static_cast<int>(row) * kRowPitch;
    const int id = static_cast<int>(row);
    label(std::string(kCapCategories[row].label), kGroupBoxCapitalization, kLabelLeft,
          top + kLabelDrop, kIdCapModeLabel + id);
    // The height given to a drop-down list is that of the list when it is open.
    HWND list =
        make("COMBOBOX", "", WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST,
             kGroupBoxCapitalization.left + kListLeft, kGroupBoxCapitalization.top + top,
             kListWidth, kListHeight + kDroppedItems * kItemHeight + 8, kIdCapModeList + id);
    for (std::string_view item : kCapModeItems) {
      SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::string(item).c_str()));
    }
    SendMessageA(list, CB_SETITEMHEIGHT, 0, Scale(kItemHeight));
    SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);  // from ShowSettings
  }

  make("BUTTON", "Open files and start", WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, 232, 440, 161, 25,
       kIdBtnStart);
  make("BUTTON", "Info", WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, 16, 440, 49, 25, kIdBtnInfo);
  SetFocus(edit);
}

void TBRENVIK_MainForm::ShowCentred() {
  RECT area{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  RECT frame{};
  GetWindowRect(window_, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(window_, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
}

// ---- Handlers ------------------------------------------------------------------------------

void TBRENVIK_MainForm::FormShow() {
  SetBusy(false);
  ShowSettings(*this);
}

void TBRENVIK_MainForm::FormClose() { StoreSettings(*this); }

void TBRENVIK_MainForm::Btn_StartClick() {
  StartButtonClick(*this);
  // Disabling the button took its focus away; it gets it back for the next key press.
  SetFocus(Control(kIdBtnStart));
}

void TBRENVIK_MainForm::Btn_InfoClick() {
  if (info_dialog_ != nullptr) ShowModal(info_dialog_->Handle(), window_);
}

void TBRENVIK_MainForm::SetBusy(bool busy) {
  Busy = busy;
  for (const int id : kBusyControlIds) EnableWindow(Control(id), busy ? FALSE : TRUE);
  EnableWindow(Control(kIdSpinIdentWidthUpDown), busy ? FALSE : TRUE);
  ProcessMessages();
}

bool TBRENVIK_MainForm::PickFiles(std::vector<std::string>& files) {
  files.clear();
  std::string buffer(kFileBufferSize, '\0');
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = kOpenFilter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = kFileBufferSize;
  dialog.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  if (!GetOpenFileNameA(&dialog)) return false;
  // One file: its full path. Several: the folder, then each name, every text ended by a NUL and
  // the list by a second one.
  const char* text = buffer.c_str();
  const std::string first = text;
  text += first.size() + 1;
  if (*text == '\0') {
    files.push_back(first);
    return true;
  }
  const std::string folder = first.back() == '\\' ? first : first + "\\";
  while (*text != '\0') {
    const std::string name = text;
    files.push_back(folder + name);
    text += name.size() + 1;
  }
  return true;
}

// ---- Control values ------------------------------------------------------------------------

bool TBRENVIK_MainForm::SpacingOperatorsChecked() const {
  return SendMessageA(Control(kIdCheckBoxSpacingOperators), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TBRENVIK_MainForm::SetSpacingOperatorsChecked(bool checked) {
  SendMessageA(Control(kIdCheckBoxSpacingOperators), BM_SETCHECK,
               checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

std::string TBRENVIK_MainForm::IndentWidthText() const {
  return WindowText(Control(kIdSpinIdentWidth));
}

void TBRENVIK_MainForm::SetIndentWidthValue(std::int32_t value) {
  SendMessageA(Control(kIdSpinIdentWidthUpDown), UDM_SETPOS32, 0, value);
  SetWindowTextA(Control(kIdSpinIdentWidth), std::to_string(value).c_str());
}

int TBRENVIK_MainForm::CapModeIndex(std::size_t row) const {
  return static_cast<int>(
      SendMessageA(Control(kIdCapModeList + static_cast<int>(row)), CB_GETCURSEL, 0, 0));
}

void TBRENVIK_MainForm::SetCapModeIndex(std::size_t row, int index) {
  SendMessageA(Control(kIdCapModeList + static_cast<int>(row)), CB_SETCURSEL,
               static_cast<WPARAM>(index), 0);
}

void TBRENVIK_MainForm::CorrectSpinEdit() {
  const std::string text = IndentWidthText();
  const std::int32_t value =
      SpinEditShown(SpinEditValue(text, kIndentMinimum), kIndentMinimum, kIndentMaximum);
  if (text != std::to_string(value)) SetIndentWidthValue(value);
}

// ---- Messages ------------------------------------------------------------------------------

LRESULT CALLBACK TBRENVIK_MainForm::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DispatchToForm<TBRENVIK_MainForm>(window, message, w, l, &TBRENVIK_MainForm::window_,
                                           &TBRENVIK_MainForm::Handle);
}

LRESULT TBRENVIK_MainForm::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CREATE:
      CreateControls();
      return 0;
    case WM_SHOWWINDOW:
      if (w && !shown_) {
        shown_ = true;
        FormShow();
      }
      break;
    case WM_COMMAND: {
      const int id = LOWORD(w);
      const int code = HIWORD(w);
      if (id == kIdBtnStart && code == BN_CLICKED) Btn_StartClick();
      if (id == kIdBtnInfo && code == BN_CLICKED) Btn_InfoClick();
      if (id == kIdSpinIdentWidth && code == EN_KILLFOCUS) CorrectSpinEdit();
      return 0;
    }
    case WM_CLOSE:
      FormClose();
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window_, message, w, l);
}

// Typing in the spin edit: digits, "+", "-", the decimal separator and control keys other than
// Enter; every other key is refused with a beep. Pasting takes any text.
LRESULT CALLBACK TBRENVIK_MainForm::SpinEditProc(HWND edit, UINT message, WPARAM w, LPARAM l,
                                                 UINT_PTR, DWORD_PTR) {
  if (message == WM_CHAR) {
    char separator[8] = ".";
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator);
    const auto c = static_cast<unsigned char>(w);
    const bool allowed = (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                         c == static_cast<unsigned char>(separator[0]) || (c < ' ' && c != '\r');
    if (!allowed) {
      MessageBeep(MB_OK);
      return 0;
    }
  }
  return DefSubclassProc(edit, message, w, l);
}

}  // namespace brenvik::win32
