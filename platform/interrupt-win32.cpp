// The handler of interrupt.h on Windows: Ctrl+C, Ctrl+Break, the console closed, the user
// logging off and the system shutting down. The system calls it on a thread of its own, beside
// the program's; a Block is a lock that keeps it waiting until the step under way is done.
#include <atomic>
#include <functional>

#include "platform/handle-win32.h"
#include "platform/interrupt.h"

namespace brenvik::platform::interrupt {
namespace {

CRITICAL_SECTION& Lock() {
  static CRITICAL_SECTION lock = [] {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    return section;
  }();
  return lock;
}

std::atomic<bool> g_interrupted{false};
thread_local int t_depth = 0;  // Blocks open on this thread

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  // Never left: the file work stops at its next step (the lock is no fair queue: a thread that
  // takes it again and again would keep this one waiting, so it stops by itself), and the
  // process ends with the status the system's own handler gives it.
  g_interrupted.store(true);
  EnterCriticalSection(&Lock());
  RunAll();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

Block::Block() {
  EnterCriticalSection(&Lock());
  if (t_depth++ > 0 || !g_interrupted.load()) return;
  // Interrupted: the handler gets the lock, undoes the work and ends the process.
  LeaveCriticalSection(&Lock());
  for (;;) Sleep(INFINITE);
}

Block::~Block() {
  --t_depth;
  LeaveCriticalSection(&Lock());
}

void StartWithoutInterruptions(const std::function<void()>& start) {
  start();  // the handler has a thread of its own
}

void InstallHandler() {
  Lock();  // made before any event can come
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace brenvik::platform::interrupt
