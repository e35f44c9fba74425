// Undoing unfinished file work when the program is interrupted: SIGTERM, SIGINT or SIGHUP on
// POSIX; Ctrl+C, Ctrl+Break or the console closed on Windows. Internal to platform/.
//
// While a step is pending that an interruption must undo (a new file not yet moved into place is
// removed; a file being written in place gets its text as read back), the file code registers it
// here. The handler that StartProgram installs undoes every registered step and then ends the
// process as the interruption would have ended it. Registering, unregistering, and every step the
// handler must not cut in two (a piece written in place, putting the text back) happen inside a
// Block. On POSIX the handler runs on the thread that registered, interrupting it, and a Block
// holds the three signals back for that thread (the handler keeps a signal that comes inside one
// for the Block's end); on Windows the handler runs on a thread of its own, and a Block is a lock
// it waits for.
#pragma once

#include <functional>

namespace brenvik::platform::interrupt {

class Undo {
 public:
  // Undoes the step. Called in the handler: only system calls, no memory allocation, no lock.
  virtual void Run() noexcept = 0;

 protected:
  Undo() = default;
  ~Undo() = default;
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;

 private:
  friend void Register(Undo& undo);
  friend void Unregister(Undo& undo);
  friend void RunAll() noexcept;
  Undo* next_ = nullptr;
  Undo* previous_ = nullptr;
  bool registered_ = false;
};

// Holds interruptions back for its scope; blocks may nest.
class Block {
 public:
  Block();
  ~Block();
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
};

// Both inside a Block. Unregistering an Undo that is not registered does nothing.
void Register(Undo& undo);
void Unregister(Undo& undo);

// Runs every registered Undo, the last registered first. Called by the handler.
void RunAll() noexcept;
// Whether anything is registered.
bool Pending() noexcept;

// Calls `start`, which starts threads that must take no interruption (on POSIX the signals are
// blocked for them: the handler must run on the thread that registered the steps it undoes).
void StartWithoutInterruptions(const std::function<void()>& start);

// Installs the handler (StartProgram).
void InstallHandler();

}  // namespace brenvik::platform::interrupt
