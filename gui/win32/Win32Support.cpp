#include "gui/win32/Win32Support.h"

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

bool HasFontFace(const char* face) {
  LOGFONTA wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  std::strncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExA(screen, &wanted, FoundFace, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

}  // namespace

std::string AvailableFontFace(std::initializer_list<const char*> faces) {
  const char* last = "";
  for (const char* face : faces) {
    if (HasFontFace(face)) return face;
    last = face;
  }
  return last;
}

// Tahoma has the proportions of the classic dialog font and comes with every Windows since 2000
// and with Wine; "MS Shell Dlg 2" is the system's own name for its dialog font.
std::string MainFormFontFace() {
  static const std::string face = AvailableFontFace({"MS Sans Serif", "Tahoma", "MS Shell Dlg 2"});
  return face;
}

std::string InfoDialogFontFace() {
  static const std::string face =
      AvailableFontFace({"MS Reference Sans Serif", "Verdana", "Tahoma", "MS Shell Dlg 2"});
  return face;
}

HFONT MakeFont(const std::string& face, int pixels_at_96_dpi, bool bold, bool underline) {
  return MakeFontOfHeight(face, Scale(pixels_at_96_dpi), bold, underline);
}

HFONT MakeFontOfHeight(const std::string& face, int pixels, bool bold, bool underline) {
  LOGFONTA font{};
  font.lfHeight = -pixels;  // negative: the character height, without leading
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfUnderline = underline ? TRUE : FALSE;
  font.lfCharSet = ANSI_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  std::strncpy(font.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  return CreateFontIndirectA(&font);
}

SIZE TextSize(HFONT font, const std::string& text) {
  SIZE size{0, 0};
  HDC screen = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(screen, font);
  GetTextExtentPoint32A(screen, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  return size;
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
