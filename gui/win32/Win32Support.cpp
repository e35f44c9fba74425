#include "gui/win32/Win32Support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"

namespace brenvik::win32 {

int Scale(int pixels_at_96_dpi) {
  static const int dpi = [] {
    HDC screen = GetDC(nullptr);
    const int value = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return value > 0 ? value : 96;
  }();
  return MulDiv(pixels_at_96_dpi, dpi, 96);
}

namespace {

int CALLBACK FoundFace(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;  // one is enough
}

// Whether the system draws `face` at about `pixels` of character height: a face it lacks is
// replaced by another, and a face with fixed sizes only (MS Sans Serif, whose bitmaps end at 20
// pixels in some installations) by its nearest size, which at a high DPI is much too small.
bool HasFontFace(const char* face, int pixels) {
  LOGFONTA wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  std::strncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExA(screen, &wanted, FoundFace, reinterpret_cast<LPARAM>(&found), 0);
  if (found) {
    wanted.lfHeight = -pixels;
    HFONT font = CreateFontIndirectA(&wanted);
    const HGDIOBJ old = SelectObject(screen, font);
    TEXTMETRICA metrics{};
    char drawn_face[LF_FACESIZE] = "";
    GetTextMetricsA(screen, &metrics);
    GetTextFaceA(screen, LF_FACESIZE, drawn_face);
    SelectObject(screen, old);
    DeleteObject(font);
    const int height = static_cast<int>(metrics.tmHeight - metrics.tmInternalLeading);
    found = _stricmp(drawn_face, face) == 0 && std::abs(height - pixels) <= std::max(1, pixels / 8);
  }
  ReleaseDC(nullptr, screen);
  return found;
}

}  // namespace

std::string AvailableFontFace(std::initializer_list<const char*> faces, int pixels_at_96_dpi) {
  const char* last = "";
  for (const char* face : faces) {
    if (HasFontFace(face, Scale(pixels_at_96_dpi))) return face;
    last = face;
  }
  return last;
}

// Tahoma has the proportions of the classic dialog font and comes with every Windows since 2000
// and with Wine; "MS Shell Dlg 2" is the system's own name for its dialog font.
std::string MainFormFontFace() {
  static const std::string face =
      AvailableFontFace({"MS Sans Serif", "Tahoma", "MS Shell Dlg 2"}, kMainFormFontPixels);
  return face;
}

std::string InfoDialogFontFace() {
  static const std::string face =
      AvailableFontFace({"MS Reference Sans Serif", "Verdana", "Tahoma", "MS Shell Dlg 2"}, 12);
  return face;
}

HFONT MakeFont(const std::string& face, int pixels_at_96_dpi, bool bold, bool underline) {
  LOGFONTA font{};
  font.lfHeight = -Scale(pixels_at_96_dpi);  // negative: the character height, without leading
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfUnderline = underline ? TRUE : FALSE;
  font.lfCharSet = ANSI_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  std::strncpy(font.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  return CreateFontIndirectA(&font);
}

RECT RectIn(HWND window, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

UINT StaticTextFormat(DWORD style) {
  UINT format = 0;
  switch (style & SS_TYPEMASK) {
    case SS_CENTER:
      format = DT_CENTER | DT_EXPANDTABS | DT_WORDBREAK;
      break;
    case SS_RIGHT:
      format = DT_RIGHT | DT_EXPANDTABS | DT_WORDBREAK;
      break;
    case SS_SIMPLE:
      return DT_LEFT | DT_SINGLELINE | ((style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0);
    case SS_LEFTNOWORDWRAP:
      format = DT_LEFT | DT_EXPANDTABS;
      break;
    default:  // SS_LEFT
      format = DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK;
      break;
  }
  if ((style & SS_NOPREFIX) != 0) format |= DT_NOPREFIX;
  if ((style & SS_CENTERIMAGE) != 0) format |= DT_SINGLELINE | DT_VCENTER;
  if ((style & SS_EDITCONTROL) != 0) format |= DT_EDITCONTROL;
  return format;
}

SIZE DrawnTextSize(HWND control, const std::string& text, UINT format, int wrap_width) {
  HDC dc = GetDC(control);
  if (dc == nullptr) return SIZE{0, 0};
  const auto font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
  const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  RECT r{0, 0, wrap_width, 0};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

SIZE StaticControlSize(HWND control) {
  const auto style = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongA(control, GWL_EXSTYLE));
  // Wide enough that nothing wraps: the width of the caption on one line.
  const SIZE text = DrawnTextSize(control, WindowText(control), StaticTextFormat(style), 1 << 15);
  RECT frame{0, 0, text.cx, text.cy};
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

// ---- Focus and default button ----------------------------------------------------------------

namespace {

bool IsPushButton(HWND control) {
  return (SendMessageA(control, WM_GETDLGCODE, 0, 0) &
          (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// The child of `window` that holds `focus` (the control itself, or the control a focused inner
// window belongs to); null when the focus is not inside `window`.
HWND ControlOf(HWND window, HWND focus) {
  if (focus == nullptr || !IsChild(window, focus)) return nullptr;
  while (GetParent(focus) != window) focus = GetParent(focus);
  return focus;
}

}  // namespace

bool TDialogFocus::Handle(HWND window, UINT message, WPARAM w, LPARAM l, LRESULT& result) {
  switch (message) {
    case WM_COMMAND:
      // A control that gets the focus tells its parent; the window goes on to handle the
      // command itself.
      if (l != 0) Noticed(window, GetFocus());
      return false;
    case WM_ACTIVATE:
      if (LOWORD(w) == WA_INACTIVE) {
        Noticed(window, GetFocus());
      } else if (HIWORD(w) == 0 && !RestoreFocus(window)) {  // activated, not minimised
        SetFocus(window);
      }
      result = 0;
      return true;
    case WM_SETFOCUS:
      RestoreFocus(window);
      result = 0;
      return true;
    case DM_GETDEFID: {
      // The focused push button while it has the focus, else the window's own default button.
      HWND focus = ControlOf(window, GetFocus());
      const int id = focus != nullptr && IsPushButton(focus) ? GetDlgCtrlID(focus) : default_id_;
      result = id != 0 ? MAKELRESULT(id, DC_HASDEFID) : 0;
      return true;
    }
    case DM_SETDEFID:
      default_id_ = static_cast<int>(w);
      MarkDefaultButton(window, ControlOf(window, GetFocus()));
      result = TRUE;
      return true;
    case WM_NEXTDLGCTL: {
      HWND target = l != 0 ? reinterpret_cast<HWND>(w)
                           : GetNextDlgTabItem(window, ControlOf(window, GetFocus()), w != 0);
      if (target != nullptr && IsChild(window, target)) {
        if (l == 0 && (SendMessageA(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) {
          SendMessageA(target, EM_SETSEL, 0, -1);
        }
        SetFocus(target);
      }
      result = 0;
      return true;
    }
  }
  return false;
}

bool TDialogFocus::RestoreFocus(HWND window) {
  const auto usable = [window](HWND c) {
    return c != nullptr && IsWindow(c) && IsChild(window, c) && IsWindowVisible(c) &&
           IsWindowEnabled(c);
  };
  HWND target = remembered_;
  if (!usable(target)) target = GetNextDlgTabItem(window, nullptr, FALSE);
  if (!usable(target)) return false;
  SetFocus(target);
  Noticed(window, target);
  return true;
}

void TDialogFocus::FocusControl(HWND window, HWND control) {
  remembered_ = control;
  // Giving a control the focus activates its window when a box without owner (which leaves no
  // window of the program active when it closes) had taken the activation.
  if (IsWindowVisible(window) && IsWindowEnabled(control)) {
    SetFocus(control);
    Noticed(window, control);
  }
}

void TDialogFocus::Noticed(HWND window, HWND focus) {
  HWND control = ControlOf(window, focus);
  if (control == nullptr) return;
  remembered_ = control;
  MarkDefaultButton(window, control);
}

void TDialogFocus::MarkDefaultButton(HWND window, HWND focus) const {
  const bool focus_on_button = focus != nullptr && IsPushButton(focus);
  for (HWND c = GetWindow(window, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    const LRESULT code = SendMessageA(c, WM_GETDLGCODE, 0, 0);
    if ((code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) == 0) continue;
    const bool should =
        focus_on_button ? c == focus : default_id_ != 0 && GetDlgCtrlID(c) == default_id_;
    if (should != ((code & DLGC_DEFPUSHBUTTON) != 0)) {
      SendMessageA(c, BM_SETSTYLE, should ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
  }
}

void ProcessMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void ShowModal(HWND window, HWND owner) {
  EnableWindow(owner, FALSE);
  ShowWindow(window, SW_SHOW);
  MSG msg;
  bool quit = false;
  int quit_code = 0;
  while (IsWindowVisible(window)) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got <= 0) {
      quit = true;
      quit_code = static_cast<int>(msg.wParam);
      break;
    }
    if (!IsDialogMessageA(window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // The owner comes back before the window goes, so the activation returns to it.
  EnableWindow(owner, TRUE);
  if (IsWindowVisible(window)) ShowWindow(window, SW_HIDE);
  SetActiveWindow(owner);
  if (quit) PostQuitMessage(quit_code);
}

std::string ApplicationTitle() {
  std::string name = platform::ModuleFileName();
  const std::size_t slash = name.find_last_of("\\/:");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

std::string WindowText(HWND window) {
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

namespace {

void Box(const std::string& text, const char* caption, UINT icon) {
  // No owner and task-modal: centred on the screen, and every window of the program is blocked
  // while it is open.
  MessageBoxA(nullptr, text.c_str(), caption, MB_OK | icon | MB_TASKMODAL);
}

}  // namespace

// A null caption gives the system's own caption for errors.
void TMessageBoxes::ShowErrorBox(const std::string& text) { Box(text, nullptr, MB_ICONERROR); }

void TMessageBoxes::ShowMessageBox(const std::string& text) {
  Box(text, ApplicationTitle().c_str(), 0);
}

void TMessageBoxes::ShowFailureBox(const std::string& text) {
  Box(text, ApplicationTitle().c_str(), MB_ICONERROR);
}

TMessageBoxes& MessageBoxes() {
  static TMessageBoxes boxes;
  return boxes;
}

}  // namespace brenvik::win32
