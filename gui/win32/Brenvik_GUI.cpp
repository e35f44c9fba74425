// Brenvik_GUI on Windows. Start-up: default settings, the common controls, the report sink,
// the main window and then the hidden info dialog; then the message loop, which ends when the
// main window has closed (its FormClose has written the settings).
#include "gui/win32/Win32Support.h"  // <windows.h>, which <commctrl.h> needs first
// clang-format off
#include <commctrl.h>
// clang-format on

#include "config/U_Config.h"
#include "engine/U_Brenvik_KRL.h"
#include "gui/MainFormLogic.h"
#include "gui/win32/Form_Info.h"
#include "gui/win32/Form_Main.h"
#include "platform/Platform.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  using namespace brenvik;
  using namespace brenvik::win32;
  platform::StartProgram();  // as in every program of the system
  SetDefaultSettings();

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&controls);

  // The engine's and the settings' error notices appear in error boxes.
  TWindowReportSink sink(MessageBoxes());
  BindReportSink(&sink);

  TBRENVIK_MainForm main_form(instance);
  TBRENVIK_InfoDialog info_dialog(instance, main_form.Handle());
  main_form.SetInfoDialog(&info_dialog);
  main_form.ShowCentred();  // runs FormShow

  MSG msg;
  int status = 0;
  for (;;) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got <= 0) {
      status = got < 0 ? 1 : static_cast<int>(msg.wParam);
      break;
    }
    // Tab, the arrow keys and Space move and work between the main window's controls.
    if (main_form.Handle() != nullptr && IsDialogMessageA(main_form.Handle(), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }

  BindReportSink(nullptr);
  return status;
}
