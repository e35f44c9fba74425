// What a call of the platform layer comes to: done, or not done and why. Every platform call that
// can fail returns one; the layers above turn the reason into a report.
#pragma once

#include <string>
#include <utility>

namespace brenvik::platform {

// The system's message text for an error number (errno on POSIX, GetLastError() on Windows).
std::string SystemErrorText(int error_number);

class [[nodiscard]] Status {
 public:
  // Done.
  Status() = default;
  // Not done, for the reason `message`. `code` is the system's error number behind it (errno on
  // POSIX, GetLastError() on Windows), or 0 for a reason of the platform layer's own.
  static Status Failed(std::string message, int code = 0) {
    return Status(std::move(message), code);
  }
  // Not done because the system refused, with the system's message text for `code`
  // (SystemErrorText).
  static Status System(int code) { return Status(SystemErrorText(code), code); }
  // Not done to the end, but the change was made: a file holds its new text, which may not be
  // on the disk yet (its folder could not be flushed). `message` says so.
  static Status FailedAfterChange(std::string message, int code = 0) {
    Status status(std::move(message), code);
    status.after_change_ = true;
    return status;
  }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // The reason, for a line of output; empty when done (and when the system gave no reason).
  const std::string& message() const { return message_; }
  // The system's error number, or 0.
  int code() const { return code_; }
  // A failure after the change was made (FailedAfterChange).
  bool after_change() const { return after_change_; }

 private:
  Status(std::string message, int code)
      : failed_(true), code_(code), message_(std::move(message)) {}

  bool failed_ = false;
  bool after_change_ = false;
  int code_ = 0;
  std::string message_;
};

}  // namespace brenvik::platform
