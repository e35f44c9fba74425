// What the file job (engine/FileJob.h) takes its steps on a file with: how a step on the file
// reports its failure, and the byte sinks a formatted text goes through on its way into the file.
// Within the engine only.
//
// A step on the file is a platform call. Its failure (a platform::Status, or an exception the
// platform layer lets out) becomes an error text for the caller to report; the file then keeps
// its text as read. Exhausted memory is no failure of the file: std::bad_alloc propagates, and
// the objects of the platform layer, undone as they go, leave the file as read all the same.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "engine/U_Brenvik_KRL.h"
#include "platform/Platform.h"

namespace brenvik::files {

// Runs `step`, which returns a platform::Status. True when it is done; otherwise `error` holds
// the reason.
template <typename Step>
bool RunFileStep(std::string& error, Step&& step) {
  try {
    const platform::Status status = step();
    error = status.message();
    return status.ok();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

// Counts the bytes of a formatted text: the size a file written in place reserves first.
struct CountingSink final : ByteSink {
  std::uint64_t size = 0;
  void Write(std::string_view bytes) override { size += bytes.size(); }
};

// Ends the formatting of a file when a step on it failed (a write into it, for RewriteSink); the
// reason is in the step's error text.
struct Stopped {};

// Writes a formatted text into the file being rewritten.
class RewriteSink final : public ByteSink {
 public:
  RewriteSink(platform::FileRewrite& rewrite, std::string& error)
      : rewrite_(rewrite), error_(error) {}
  void Write(std::string_view bytes) override {
    if (!RunFileStep(error_, [&] { return rewrite_.Write(bytes); })) throw Stopped{};
  }

 private:
  platform::FileRewrite& rewrite_;
  std::string& error_;
};

}  // namespace brenvik::files
