// Report lines of many files in the order of a run that finishes each file before it reads the
// next, while the files' flushes wait in a platform::FlushGroup.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "config/Report.h"

namespace brenvik {

// Each file gets a place (Begin) for its lines, in the order of the files, and ends it (End) once
// its last line, the "Done" line after its flushes, is written into it. The first place that has
// not ended writes straight through; the lines of the places after it are held back until every
// place before them has ended. So each file's lines go out as soon as the files before it are
// finished, never before, and the run's output keeps the order of the files.
class OrderedReport {
 public:
  explicit OrderedReport(ReportSink& sink) : sink_(sink) {}
  // A run that stops early (a failure that propagates) still gets the lines held so far out where
  // the sink takes them; a sink that fails again then loses them rather than ending the program.
  ~OrderedReport() {
    try {
      Release();
    } catch (...) {
    }
  }
  OrderedReport(const OrderedReport&) = delete;
  OrderedReport& operator=(const OrderedReport&) = delete;

  // While one lasts, the lines that go out come to the sink as one batch (ReportSink::BeginBatch):
  // the lines released when files end, and those of the files a commit of their flush group
  // finishes. (A sink that fails as it shows them loses them, as on the way out.)
  class Batch {
   public:
    explicit Batch(OrderedReport& report) : sink_(report.sink_) { sink_.BeginBatch(); }
    ~Batch() {
      try {
        sink_.EndBatch();
      } catch (...) {
      }
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    ReportSink& sink_;
  };

  // The place of the next file's lines, and a sink that writes into it.
  ReportSink& Begin() {
    places_.emplace_back(*this, first_ + places_.size());
    return places_.back();
  }

  // Nothing more comes into `place` (one that Begin gave): the lines of the files after it may go
  // out.
  void End(ReportSink& place) {
    static_cast<Place&>(place).ended = true;
    Batch batch(*this);
    while (!places_.empty() && places_.front().ended) {
      places_.pop_front();  // references to the other places stay valid
      ++first_;
      if (!places_.empty()) WriteHeld(places_.front());
    }
  }

  // Writes every line still held, in the order of the places (what is left when a run stops
  // early).
  void Release() {
    Batch batch(*this);
    for (Place& place : places_) WriteHeld(place);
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

    bool ended = false;
    std::vector<Line> held;

   private:
    OrderedReport& report_;
    std::size_t place_;
  };

  void Add(std::size_t place, const std::string& text, bool error) {
    if (place == first_) {
      Write(text, error);
    } else {
      places_[place - first_].held.push_back({text, error});
    }
  }
  void WriteHeld(Place& place) {
    std::vector<Line> held = std::move(place.held);
    place.held.clear();
    for (const Line& line : held) Write(line.text, line.error);
  }
  void Write(const std::string& text, bool error) {
    if (error) {
      sink_.ErrorNotice(text);
    } else {
      sink_.DebugLine(text);
    }
  }

  ReportSink& sink_;
  std::deque<Place> places_;  // from the first that has not ended; never moved
  std::size_t first_ = 0;     // the number of the first place in places_
};

}  // namespace brenvik
