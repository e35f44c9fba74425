// The registry of interrupt.h, the same on every system: a list the handler walks. It is changed
// only inside a Block, so the handler never sees it half changed.
#include "platform/interrupt.h"

#include <atomic>

namespace brenvik::platform::interrupt {
namespace {

std::atomic<Undo*> g_last{nullptr};  // the last registered; each points to the one before

}  // namespace

void Register(Undo& undo) {
  if (undo.registered_) return;
  Undo* last = g_last.load();
  undo.previous_ = last;
  undo.next_ = nullptr;
  if (last != nullptr) last->next_ = &undo;
  undo.registered_ = true;
  g_last.store(&undo);
}

void Unregister(Undo& undo) {
  if (!undo.registered_) return;
  if (undo.next_ != nullptr) {
    undo.next_->previous_ = undo.previous_;
  } else {
    g_last.store(undo.previous_);
  }
  if (undo.previous_ != nullptr) undo.previous_->next_ = undo.next_;
  undo.next_ = undo.previous_ = nullptr;
  undo.registered_ = false;
}

void RunAll() noexcept {
  for (Undo* undo = g_last.load(); undo != nullptr; undo = undo->previous_) undo->Run();
}

bool Pending() noexcept { return g_last.load() != nullptr; }

}  // namespace brenvik::platform::interrupt
