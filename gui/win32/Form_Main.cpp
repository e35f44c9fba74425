#include "gui/win32/Form_Main.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstring>

#include "gui/MainFormLayout.h"
#include "gui/win32/ControlIds.h"
#include "gui/win32/Form_Info.h"

namespace brenvik::win32 {

namespace {

// Filter of the open dialog as the system takes it: the pairs of name and patterns (split by
// ";"), each text ended by a NUL, the whole ended by a second NUL.
std::string OpenFilter() {
  std::string filter;
  for (const layout::FileFilter& f : layout::kOpenFilters) {
    filter.append(f.name).push_back('\0');
    std::string_view separator;
    for (std::string_view pattern : f.patterns) {
      if (pattern.empty()) continue;
      filter.append(separator).append(pattern);
      separator = ";";
    }
    filter.push_back('\0');
  }
  filter.push_back('\0');
  return filter;
}

// Room for the names of many picked files.
constexpr DWORD kFileBufferSize = 1 << 16;

constexpr int kDroppedItems = 3;  // a drop-down list shows its three items when open
constexpr int kItemHeight = 13;
constexpr int kLabelGap = 4;  // at least this much room between a label and the control after it

enum class Kind { GroupBox, Label, SpinEdit, CheckBox, List, Button };

// Where a control goes when captions need more room than the layout gives them: the window, its
// group boxes and its check box grow to the right by the same amount, the controls of the right
// column move with it, and everything else stays.
enum class Anchor { Left, Right, Stretch };

// Where a control goes when the drop-down lists are taller than the rows of the capitalization
// group box were drawn for: each row moves down by what the rows above it need more, the group
// box grows by what all need, the buttons below it move down by as much, the rest stays.
enum class Rows { Stay, InRow, Grow, Below };
// Between a list and the next, as laid out.
constexpr int kRowGap = layout::kCapRowPitch - layout::kCapListHeight;

// One control of the window: its place at 96 dpi (left, top relative to the window's client
// area, group box contents relative to their box) and how it behaves when the layout grows.
struct ControlPlace {
  int id;
  Kind kind;
  std::string caption;
  int group;  // the group box it stands in; 0 for the window
  RECT at_96_dpi;
  Anchor anchor;
  Rows rows = Rows::Stay;
  int row = 0;  // for Rows::InRow: the row, counted from 0
};

constexpr RECT Box(const layout::Rect& r) {
  return RECT{r.left, r.top, r.left + r.width, r.top + r.height};
}

ControlPlace Place(int id, Kind kind, const layout::Control& control, int group, Anchor anchor,
                   Rows rows = Rows::Stay) {
  return {id, kind, std::string(control.caption), group, Box(control.at), anchor, rows};
}

// The controls in tab order (gui/MainFormLayout): each group box with its controls, then the
// two buttons. A label stands in the row of the control after it.
std::vector<ControlPlace> ControlPlaces() {
  std::vector<ControlPlace> places = {
      Place(kIdGroupBoxIndent, Kind::GroupBox, layout::kGroupBoxIndent, 0, Anchor::Stretch),
      Place(kIdLabel1, Kind::Label, layout::kLabel1, kIdGroupBoxIndent, Anchor::Left),
      Place(kIdSpinIdentWidth, Kind::SpinEdit, layout::kSpinIdentWidth, kIdGroupBoxIndent,
            Anchor::Right),
      Place(kIdGroupBoxSpacing, Kind::GroupBox, layout::kGroupBoxSpacing, 0, Anchor::Stretch),
      Place(kIdCheckBoxSpacingOperators, Kind::CheckBox, layout::kCheckBoxSpacingOperators,
            kIdGroupBoxSpacing, Anchor::Stretch),
      Place(kIdGroupBoxCapitalization, Kind::GroupBox, layout::kGroupBoxCapitalization, 0,
            Anchor::Stretch, Rows::Grow),
  };
  for (std::size_t row = 0; row < kCapCategories.size(); ++row) {
    const int i = static_cast<int>(row);
    places.push_back({kIdCapModeLabel + i, Kind::Label, std::string(layout::kCapRows[row].label),
                      kIdGroupBoxCapitalization, Box(layout::CapModeLabelAt(row)), Anchor::Left,
                      Rows::InRow, i});
    places.push_back({kIdCapModeList + i, Kind::List, "", kIdGroupBoxCapitalization,
                      Box(layout::CapModeListAt(row)), Anchor::Right, Rows::InRow, i});
  }
  places.push_back(
      Place(kIdBtnStart, Kind::Button, layout::kBtnStart, 0, Anchor::Right, Rows::Below));
  places.push_back(Place(kIdBtnInfo, Kind::Button, layout::kBtnInfo, 0, Anchor::Left, Rows::Below));
  return places;
}

void MoveControl(HWND control, const RECT& r) {
  SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Moves a control of `parent` by dx, dy, keeping its size (for a drop-down list the size of its
// open list, which a height read off the closed list would shrink).
void Shift(HWND parent, HWND control, int dx, int dy) {
  const RECT r = RectIn(parent, control);
  SetWindowPos(control, nullptr, r.left + dx, r.top + dy, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Makes a control (or the window) wider by dw and taller by dh, keeping its place.
void Grow(HWND control, int dw, int dh) {
  RECT r{};
  GetWindowRect(control, &r);
  SetWindowPos(control, nullptr, 0, 0, r.right - r.left + dw, r.bottom - r.top + dh,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The width a check box or push button needs to show its caption on one line: what the control
// itself reports, or its text and the room around it where it reports nothing.
int ButtonNeededWidth(HWND button, bool check_box) {
  SIZE ideal{0, 0};
  if (SendMessageA(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)) != 0 &&
      ideal.cx > 0) {
    return ideal.cx;
  }
  const SIZE text = DrawnTextSize(button, WindowText(button), DT_SINGLELINE | DT_NOPREFIX, 1 << 15);
  return check_box ? text.cx + GetSystemMetrics(SM_CXMENUCHECK) + Scale(6)
                   : text.cx + 2 * GetSystemMetrics(SM_CXEDGE) + Scale(8);
}

}  // namespace

TBRENVIK_MainForm::TBRENVIK_MainForm(HINSTANCE instance, int font_height) : instance_(instance) {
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

  font_ = MakeFont(MainFormFontFace(), font_height);
  // The platform's default sizeable border; the controls keep their places when it is resized.
  CreateWindowExA(WS_EX_CONTROLPARENT, kMainFormClass,
                  std::string(layout::kMainFormCaption).c_str(), WS_OVERLAPPEDWINDOW, Scale(313),
                  Scale(186), Scale(layout::kOuterWidth), Scale(layout::kOuterHeight), nullptr,
                  nullptr, instance, this);
}

TBRENVIK_MainForm::~TBRENVIK_MainForm() {
  if (window_ != nullptr) DestroyWindow(window_);
  if (font_ != nullptr) DeleteObject(font_);
}

void TBRENVIK_MainForm::CreateControls() {
  const std::vector<ControlPlace> places = ControlPlaces();
  const auto group_origin = [&places](int group) {
    for (const ControlPlace& p : places) {
      if (p.id == group) return POINT{p.at_96_dpi.left, p.at_96_dpi.top};
    }
    return POINT{0, 0};
  };

  // Every control at its place for the screen's DPI, in tab order.
  for (const ControlPlace& p : places) {
    const POINT origin = group_origin(p.group);
    const int left = Scale(origin.x + p.at_96_dpi.left);
    const int top = Scale(origin.y + p.at_96_dpi.top);
    const int width = Scale(p.at_96_dpi.right - p.at_96_dpi.left);
    int height = Scale(p.at_96_dpi.bottom - p.at_96_dpi.top);
    const char* window_class = "BUTTON";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD ex_style = 0;
    switch (p.kind) {
      case Kind::GroupBox:
        style |= BS_GROUPBOX;
        break;
      case Kind::Label:
        window_class = "STATIC";
        style |= SS_LEFT | SS_NOPREFIX;
        break;
      case Kind::SpinEdit:
        window_class = "EDIT";
        style |= WS_TABSTOP | WS_GROUP | ES_LEFT | ES_AUTOHSCROLL;
        ex_style = WS_EX_CLIENTEDGE;
        break;
      case Kind::CheckBox:
        // BS_NOTIFY: the window learns when it gets the focus (TDialogFocus).
        style |= WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX | BS_NOTIFY;
        break;
      case Kind::List:
        window_class = "COMBOBOX";
        style |= WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST;
        // The height given to a drop-down list is that of the list when it is open.
        height += Scale(kDroppedItems * kItemHeight + 8);
        break;
      case Kind::Button:
        style |= WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_NOTIFY;
        break;
    }
    HWND control = CreateWindowExA(
        ex_style, window_class, p.caption.c_str(), style, left, top, width, height, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(p.id)), instance_, nullptr);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (p.kind == Kind::List) {
      for (std::string_view item : kCapModeItems) {
        SendMessageA(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::string(item).c_str()));
      }
      SendMessageA(control, CB_SETITEMHEIGHT, 0, Scale(kItemHeight));
      SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);  // from ShowSettings
    }
  }

  // The system gives a drop-down list the height its font needs. Where that is more than the
  // rows of the capitalization group box leave, the rows move apart.
  const RECT first_list = RectIn(window_, Control(kIdCapModeList));
  const int spread = std::max<int>(
      0, first_list.bottom - first_list.top + Scale(kRowGap) - Scale(layout::kCapRowPitch));
  if (spread > 0) {
    const int taller = spread * static_cast<int>(kCapCategories.size());
    for (const ControlPlace& p : places) {
      HWND control = Control(p.id);
      if (p.rows == Rows::InRow) Shift(window_, control, 0, p.row * spread);
      if (p.rows == Rows::Below) Shift(window_, control, 0, taller);
      if (p.rows == Rows::Grow) Grow(control, 0, taller);
    }
    Grow(window_, 0, taller);
  }

  // The height of a drop-down list grows with the DPI less than the layout does. The spin edit
  // keeps its proportion to the lists (22 to 21 pixels) and the middle of its row, so the fields of
  // the window look alike at every scale.
  for (const ControlPlace& p : places) {
    if (p.kind != Kind::SpinEdit) continue;
    const RECT list = RectIn(window_, Control(kIdCapModeList));
    HWND edit = Control(p.id);
    RECT r = RectIn(window_, edit);
    const int height = MulDiv(p.at_96_dpi.bottom - p.at_96_dpi.top, list.bottom - list.top,
                              layout::kCapListHeight);
    r.top += (r.bottom - r.top - height) / 2;
    r.bottom = r.top + height;
    MoveControl(edit, r);
  }

  // Labels take the size of their caption as the control draws it, and stand in the middle of
  // the row of the control after them.
  int grow = 0;
  for (std::size_t i = 0; i + 1 < places.size(); ++i) {
    if (places[i].kind != Kind::Label) continue;
    HWND label = Control(places[i].id);
    const RECT next = RectIn(window_, Control(places[i + 1].id));
    const SIZE size = StaticControlSize(label);
    RECT r = RectIn(window_, label);
    r.top = next.top + (next.bottom - next.top - size.cy) / 2;
    r.right = r.left + size.cx;
    r.bottom = r.top + size.cy;
    MoveControl(label, r);
    grow = std::max<int>(grow, r.right + Scale(kLabelGap) - next.left);
  }
  // The check box and the buttons show their whole captions.
  for (const ControlPlace& p : places) {
    if (p.kind != Kind::CheckBox && p.kind != Kind::Button) continue;
    HWND control = Control(p.id);
    const RECT r = RectIn(window_, control);
    const int missing = ButtonNeededWidth(control, p.kind == Kind::CheckBox) - (r.right - r.left);
    if (missing <= 0) continue;
    if (p.anchor == Anchor::Stretch) {
      grow = std::max(grow, missing);
    } else {  // a button grows towards the middle of the window
      RECT wider = r;
      if (p.anchor == Anchor::Right) {
        wider.left -= missing;
      } else {
        wider.right += missing;
      }
      MoveControl(control, wider);
    }
  }
  // Captions that need more room than the layout gives them widen the window, never cut.
  if (grow > 0) {
    for (const ControlPlace& p : places) {
      if (p.anchor == Anchor::Right) Shift(window_, Control(p.id), grow, 0);
      if (p.anchor == Anchor::Stretch) Grow(Control(p.id), grow, 0);
    }
    Grow(window_, grow, 0);
  }

  // The spin edit's up-down buttons sit inside the edit's right edge, so the pair keeps the
  // edit's size.
  HWND edit = Control(kIdSpinIdentWidth);
  SetWindowSubclass(edit, SpinEditProc, 0, reinterpret_cast<DWORD_PTR>(this));
  HWND up_down = CreateWindowExA(
      0, UPDOWN_CLASSA, "",
      WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_SETBUDDYINT | UDS_NOTHOUSANDS, 0,
      0, 0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdSpinIdentWidthUpDown)),
      instance_, nullptr);
  SendMessageA(up_down, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
  SendMessageA(up_down, UDM_SETRANGE32, kIndentMinimum, kIndentMaximum);
  SendMessageA(up_down, UDM_SETPOS32, 0, layout::kIndentAtStart);
  SendMessageA(Control(kIdCheckBoxSpacingOperators), BM_SETCHECK, BST_CHECKED, 0);
  focus_.FocusControl(window_, edit);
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
  ShowSettings(*this, ConfigFilePath(), Settings, BoundReportSink());
}

void TBRENVIK_MainForm::FormClose() {
  StoreSettings(*this, ConfigFilePath(), Settings, BoundReportSink());
}

void TBRENVIK_MainForm::Btn_StartClick() {
  StartButtonClick(*this, ConfigFilePath(), Settings, BoundReportSink());
  // Disabling the button took its focus away; it gets it back for the next key press, and with
  // it the default button's frame, so Enter starts the next run as Space does.
  focus_.FocusControl(window_, Control(kIdBtnStart));
}

void TBRENVIK_MainForm::Btn_InfoClick() {
  if (info_dialog_ == nullptr) return;
  ShowModal(info_dialog_->Handle(), window_);
  // The keyboard goes on where it was before the dialog.
  if (GetActiveWindow() == window_) focus_.RestoreFocus(window_);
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
  const std::string filter = OpenFilter();
  dialog.lpstrFilter = filter.c_str();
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
  const std::int32_t value = SpinEditCorrected(text, kIndentMinimum, kIndentMaximum);
  if (text != std::to_string(value)) SetIndentWidthValue(value);
}

// ---- Messages ------------------------------------------------------------------------------

LRESULT CALLBACK TBRENVIK_MainForm::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DispatchToForm<TBRENVIK_MainForm>(window, message, w, l, &TBRENVIK_MainForm::window_,
                                           &TBRENVIK_MainForm::Handle);
}

LRESULT TBRENVIK_MainForm::Handle(UINT message, WPARAM w, LPARAM l) {
  if (LRESULT result = 0; focus_.Handle(window_, message, w, l, result)) return result;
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

// Typing in the spin edit: what SpinEditTakesCharacter takes and control keys other than Enter;
// every other key is refused with a beep. Pasting takes any text.
LRESULT CALLBACK TBRENVIK_MainForm::SpinEditProc(HWND edit, UINT message, WPARAM w, LPARAM l,
                                                 UINT_PTR, DWORD_PTR) {
  if (message == WM_GETDLGCODE) {
    // Enter comes to the field, which refuses it, instead of going to the window as a command.
    const LRESULT code = DefSubclassProc(edit, message, w, l);
    const auto* key = reinterpret_cast<const MSG*>(l);
    const bool enter = key != nullptr && (key->message == WM_KEYDOWN || key->message == WM_CHAR) &&
                       key->wParam == VK_RETURN;
    return enter ? code | DLGC_WANTMESSAGE : code;
  }
  if (message == WM_CHAR) {
    char separator[8] = ".";
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator);
    const auto c = static_cast<unsigned char>(w);
    const bool allowed =
        c < ' ' ? c != '\r' : SpinEditTakesCharacter(c, static_cast<unsigned char>(separator[0]));
    if (!allowed) {
      MessageBeep(MB_OK);
      return 0;
    }
  }
  return DefSubclassProc(edit, message, w, l);
}

}  // namespace brenvik::win32
