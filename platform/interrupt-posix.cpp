// The handler of interrupt.h on POSIX: SIGTERM, SIGINT and SIGHUP.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/interrupt.h"

namespace brenvik::platform::interrupt {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t Signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kSignals) sigaddset(&set, signal);
  return set;
}

thread_local int t_depth = 0;      // Blocks open on this thread
std::atomic<pthread_t> g_owner{};  // the thread that does the file work

// Ends the process as the signal does by default.
[[noreturn]] void EndBy(int signal) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached
}

void OnInterrupt(int signal) {
  const int saved_errno = errno;
  // The undo belongs to the thread doing the file work: it runs there, with that thread stopped.
  if (Pending() && !::pthread_equal(::pthread_self(), g_owner.load())) {
    ::pthread_kill(g_owner.load(), signal);
    errno = saved_errno;
    return;
  }
  RunAll();
  EndBy(signal);
}

}  // namespace

Block::Block() {
  if (t_depth++ > 0) return;
  const sigset_t set = Signals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  g_owner.store(::pthread_self());
}

Block::~Block() {
  if (--t_depth > 0) return;
  const sigset_t set = Signals();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void InstallHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_mask = Signals();  // one handler at a time
  action.sa_flags = SA_RESTART;
  for (const int signal : kSignals) {
    struct sigaction previous {};
    // A signal ignored when the program started stays ignored (nohup, a shell's background job).
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace brenvik::platform::interrupt
