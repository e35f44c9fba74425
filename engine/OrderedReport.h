// Report lines of many files in the order of a run that finishes each file before it reads the
// next, while the files' flushes wait in a platform::FlushGroup.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/Report.h"
#include "platform/Platform.h"

namespace brenvik {

// Each file gets a place (Begin) for its lines, in the order of the files. While files wait in
// the group, lines are held back, and each file's lines, those that come when its flushes are
// done included, go out in its place: after those of the files before it, before those of the
// files after it. Once nothing waits, what is held goes out and lines go out at once again.
class OrderedReport {
 public:
  OrderedReport(ReportSink& sink, const platform::FlushGroup& group) : sink_(sink), group_(group) {}
  ~OrderedReport() { Release(); }
  OrderedReport(const OrderedReport&) = delete;
  OrderedReport& operator=(const OrderedReport&) = delete;

  // The place of the next file's lines, and a sink that writes into it.
  ReportSink& Begin() {
    places_.emplace_back(*this, next_++);
    return places_.back();
  }

  // Writes what is held, in the order of the places.
  void Release() {
    std::map<std::size_t, std::vector<Line>> held = std::move(held_);
    held_.clear();
    for (const auto& [place, lines] : held) {
      for (const Line& line : lines) Write(line.text, line.error);
    }
    // The places of files that are done are no longer written into.
    while (places_.size() > 1) places_.pop_front();
  }

 private:
  struct Line {
    std::string text;
    bool error;
  };
  class Place final : public ReportSink {
   public:
    Place(OrderedReport& report, std::size_t place) : report_(report), place_(place) {}
    void DebugLine(const std::string& text) override { report_.Add(place_, text, false); }
    void ErrorNotice(const std::string& text) override { report_.Add(place_, text, true); }

   private:
    OrderedReport& report_;
    std::size_t place_;
  };

  void Add(std::size_t place, const std::string& text, bool error) {
    if (!group_.empty()) {
      held_[place].push_back({text, error});
      return;
    }
    Release();
    Write(text, error);
  }
  void Write(const std::string& text, bool error) {
    if (error) {
      sink_.ErrorNotice(text);
    } else {
      sink_.DebugLine(text);
    }
  }

  ReportSink& sink_;
  const platform::FlushGroup& group_;
  std::deque<Place> places_;  // never moved: the places are handed out
  std::map<std::size_t, std::vector<Line>> held_;
  std::size_t next_ = 0;
};

}  // namespace brenvik
