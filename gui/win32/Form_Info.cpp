/*
 * Runs the info box as one popup window that is built once and afterwards only shown and hidden.
 * The constructor loads the fonts and icons and then creates the window, whose WM_CREATE builds
 * the controls from the shared layout. Showing it leads through FormShow, which fills in the
 * version and, the first time, places the box over its owner. Clicks on the button and the two
 * link labels come back as WM_COMMAND and either hide the box or hand an address to the desktop.
 */
#include "gui/win32/Form_Info.h"

#include <shellapi.h>

#include <algorithm>
#include <string>

#include "config/U_Constants.h"
#include "gui/MainFormLayout.h"
#include "gui/win32/ControlIds.h"

namespace brenvik::win32 {

namespace {

// Without WS_VISIBLE the window is created hidden and waits for a later show.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;  // no minimise or maximise box
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

bool IsLink(int id) { return id == kIdLabelWww2 || id == kIdLabelEmail2; }

}  // namespace

TBRENVIK_InfoDialog::TBRENVIK_InfoDialog(HINSTANCE instance, HWND owner)
    : instance_(instance), owner_(owner) {
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // A class background given as a system colour must be the colour's index plus one.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kInfoDialogClass;
  RegisterClassExA(&window_class);

  const std::string face = InfoDialogFontFace();
  font_ = MakeFont(face, layout::kInfoFontPixels);
  title_font_ = MakeFont(face, layout::kInfoTitlePixels, true);
  text_font_ = MakeFont(face, layout::kInfoTextPixels);
  link_font_ = MakeFont(face, layout::kInfoTextPixels, false, true);
  // Loaded without LR_SHARED, so this object owns both icons and the destructor has to destroy
  // them.
  picture_ =
      static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(kIconApplication), IMAGE_ICON,
                                    layout::kInfoPicturePixels, layout::kInfoPicturePixels, 0));
  ok_glyph_ = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(kIconOk), IMAGE_ICON,
                                            layout::kInfoGlyphPixels, layout::kInfoGlyphPixels, 0));

  // The layout gives the client area. AdjustWindowRectEx grows the rectangle outwards, which makes
  // left and top negative, so the outer size is right minus left and bottom minus top, not right
  // and bottom alone.
  RECT frame{0, 0, Scale(layout::kInfoClientWidth), Scale(layout::kInfoClientHeight)};
  AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  // WM_CREATE arrives inside this call, so CreateControls runs before the constructor returns.
  // Fonts and icons must therefore be loaded above; moved below, the controls would be given null
  // handles.
  CreateWindowExA(kExStyle, kInfoDialogClass, std::string(layout::kInfoDialogCaption).c_str(),
                  kStyle, Scale(546), Scale(549), frame.right - frame.left,
                  frame.bottom - frame.top, owner, nullptr, instance, this);
}

TBRENVIK_InfoDialog::~TBRENVIK_InfoDialog() {
  // The window goes first, because its controls still draw with the fonts and icons released
  // below.
  if (window_ != nullptr) DestroyWindow(window_);
  for (HFONT font : {font_, title_font_, text_font_, link_font_}) {
    if (font != nullptr) DeleteObject(font);
  }
  if (picture_ != nullptr) DestroyIcon(picture_);
  if (ok_glyph_ != nullptr) DestroyIcon(ok_glyph_);
}

void TBRENVIK_InfoDialog::CreateControls() {
  const auto make = [this](const char* window_class, const layout::Control& place, DWORD style,
                           int id, HFONT font) {
    const layout::Rect& at = place.at;
    // For a child window the menu argument carries the control identifier, by which GetDlgItem and
    // WM_COMMAND find it later.
    HWND control = CreateWindowExA(
        0, window_class, std::string(place.caption).c_str(), WS_CHILD | WS_VISIBLE | style,
        Scale(at.left), Scale(at.top), Scale(at.width), Scale(at.height), window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
  };
  // Labels take the size of their caption as they draw it, from their left and top edge.
  const auto label = [&](const layout::Control& place, int id, HFONT font) {
    // SS_NOPREFIX shows an ampersand as itself. SS_NOTIFY is what makes a static control report
    // clicks, so only the two links get it.
    HWND control =
        make("STATIC", place, SS_LEFT | SS_NOPREFIX | (IsLink(id) ? SS_NOTIFY : 0), id, font);
    // Measured after make has set the font, since the caption's size depends on it.
    const SIZE size = StaticControlSize(control);
    SetWindowPos(control, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  };

  // The two headings keep their size and centre their text vertically.
  make("STATIC", layout::kInfoLabel4, SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, kIdInfoLabel4,
       title_font_);
  make("STATIC", layout::kInfoLabelVersion, SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, kIdLabelVersion,
       text_font_);
  // The picture at its real size, in the top left of its place.
  layout::Control picture = layout::kInfoImage1;
  picture.at.width = picture.at.height = layout::kInfoPicturePixels;
  HWND image = make("STATIC", picture, SS_ICON | SS_REALSIZECONTROL, kIdImage1, font_);
  SendMessageA(image, STM_SETICON, reinterpret_cast<WPARAM>(picture_), 0);
  SetWindowPos(image, nullptr, 0, 0, Scale(layout::kInfoPicturePixels),
               Scale(layout::kInfoPicturePixels), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  label(layout::kInfoLabelCopyRight, kIdLabelCopyRight, text_font_);
  label(layout::kInfoLabelWww1, kIdLabelWww1, text_font_);
  label(layout::kInfoLabelWww2, kIdLabelWww2, link_font_);
  label(layout::kInfoLabelEmail1, kIdLabelEmail1, text_font_);
  label(layout::kInfoLabelEmail2, kIdLabelEmail2, link_font_);
  // The only control that takes the focus; neither default nor cancel button of its own, but
  // while it has the focus Enter clicks it, as any focused push button.
  HWND ok =
      make("BUTTON", layout::kInfoBtnOK, WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY, kIdBtnOK, font_);
  SendMessageA(ok, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(ok_glyph_));
}

// ---- Handlers ------------------------------------------------------------------------------

void TBRENVIK_InfoDialog::FormShow() {
  SetWindowTextA(GetDlgItem(window_, kIdLabelVersion), std::string(kVersionText).c_str());
  // Only the first show places the window; later ones leave it where the user moved it.
  if (!placed_) {
    placed_ = true;
    // Centred over the main window the first time, never above or left of the screen's origin.
    RECT owner{};
    RECT frame{};
    GetWindowRect(owner_, &owner);
    GetWindowRect(window_, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // With the owner from 100 to 700 and a dialog 400 wide, left is 100 + (600 - 400) / 2 = 200.
    // With the owner from 0 to 300 the sum is -50, and max makes it 0.
    const int left = std::max(0L, owner.left + (owner.right - owner.left - width) / 2);
    const int top = std::max(0L, owner.top + (owner.bottom - owner.top - height) / 2);
    SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Hiding keeps the window, its controls and its position for the next show.
void TBRENVIK_InfoDialog::Btn_OKClick() { ShowWindow(window_, SW_HIDE); }

void TBRENVIK_InfoDialog::Label_www_2Click() {
  ShellExecuteA(owner_, "open", std::string(kWebAddress).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TBRENVIK_InfoDialog::Label_Email_2Click() {
  // The subject is appended as it stands, so the constant must already be in the form a mailto
  // address needs, with spaces percent-encoded.
  const std::string address =
      "mailto:" + std::string(kEmailAddress) + "?subject=" + std::string(kMailSubject);
  ShellExecuteA(owner_, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// ---- Messages ------------------------------------------------------------------------------

LRESULT CALLBACK TBRENVIK_InfoDialog::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  // A window procedure has no object of its own, so the template is told which member holds the
  // handle and which method takes the messages. CreateControls needs window_ as parent, so it must
  // be set before WM_CREATE reaches Handle.
  return DispatchToForm<TBRENVIK_InfoDialog>(window, message, w, l, &TBRENVIK_InfoDialog::window_,
                                             &TBRENVIK_InfoDialog::Handle);
}

// The focus helper sees each message first and may end it with its own result. After that, a case
// that returns has dealt with the message, while one that breaks passes it on to the default
// procedure.
LRESULT TBRENVIK_InfoDialog::Handle(UINT message, WPARAM w, LPARAM l) {
  // Btn_OK holds the focus whenever the dialog is active.
  if (LRESULT result = 0; focus_.Handle(window_, message, w, l, result)) return result;
  switch (message) {
    case WM_CREATE:
      CreateControls();
      return 0;
    case WM_SHOWWINDOW:
      // A nonzero w means the window is about to be shown, so the version and position are set
      // before it appears.
      if (w) FormShow();
      break;
    case WM_COMMAND: {
      const int id = LOWORD(w);
      const int code = HIWORD(w);
      // Escape arrives as the cancel command: the dialog has no cancel button, so it stays.
      if (id == kIdBtnOK && code == BN_CLICKED) Btn_OKClick();
      if (id == kIdLabelWww2 && code == STN_CLICKED) Label_www_2Click();
      if (id == kIdLabelEmail2 && code == STN_CLICKED) Label_Email_2Click();
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(w);
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(l));
      // The text is drawn without a background of its own, over the brush returned below. That
      // brush belongs to the system and must not be deleted.
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, IsLink(id)            ? RGB(0, 0, 255)
                       : id == kIdInfoLabel4 ? RGB(0, 0, 0)
                                             : GetSysColor(COLOR_BTNTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SETCURSOR:
      // Here w is the window under the pointer. Returning TRUE keeps the hand; default processing
      // would set the class arrow again.
      if (IsLink(GetDlgCtrlID(reinterpret_cast<HWND>(w)))) {
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_CLOSE:  // the close box: hidden, not destroyed
      // The default answer to WM_CLOSE would destroy the window, and nothing here creates it a
      // second time.
      Btn_OKClick();
      return 0;
  }
  return DefWindowProcA(window_, message, w, l);
}

}  // namespace brenvik::win32
