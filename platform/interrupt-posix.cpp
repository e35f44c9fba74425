// The handler of interrupt.h on POSIX: SIGTERM, SIGINT and SIGHUP.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>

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

// Blocks open on this thread. A Block holds the signals back without asking the system to (two
// calls of pthread_sigmask for every Block, several for every file): the handler, finding a Block
// open on its thread, keeps the signal for the Block to act on when it ends.
thread_local std::atomic<int> t_depth{0};
std::atomic<pthread_t> g_owner{};  // the thread that does the file work
std::atomic<int> g_held{0};        // a signal the handler kept for the end of a Block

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
  // Inside a Block the step under way is finished first: the Block's end acts on the signal.
  if (t_depth.load() > 0) {
    int none = 0;
    g_held.compare_exchange_strong(none, signal);
    errno = saved_errno;
    return;
  }
  RunAll();
  EndBy(signal);
}

}  // namespace

Block::Block() {
  if (t_depth.load() == 0) g_owner.store(::pthread_self());
  t_depth.fetch_add(1);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // nothing of the Block's work before
}

Block::~Block() {
  std::atomic_signal_fence(std::memory_order_seq_cst);  // nothing of the Block's work after
  if (t_depth.fetch_sub(1) > 1) return;
  // A signal that came inside the Block was kept for now; one that comes from now on is handled
  // at once.
  if (const int held = g_held.exchange(0); held != 0) {
    t_depth.fetch_add(1);  // a further signal must not start the undo again halfway through
    std::atomic_signal_fence(std::memory_order_seq_cst);
    RunAll();
    EndBy(held);
  }
}

void StartWithoutInterruptions(const std::function<void()>& start) {
  // A thread takes the signal mask of the thread that starts it.
  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    start();
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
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
