// What the Windows files of the platform layer share: a handle closed at the end of its scope,
// the system's message for the last error, and the reason a file could not be used told in
// plain words. Internal to platform/.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "platform/Platform.h"

namespace brenvik::platform::win32 {

// Closes the handle when the scope ends, whatever happens in between.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }
  // Gives the handle up without closing it.
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  // Closes now and reports whether closing succeeded.
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

inline std::string LastErrorText() { return SystemErrorText(static_cast<int>(GetLastError())); }

// The reason why the file at `path` could not be opened for reading or (`writing`) writing, for
// the error `code` the system gave. Windows answers a folder, a read-only file and a file the
// user may not use alike with "Access denied", and its texts for a file held by another program
// are terse; for these the text names the cause: "It is a folder, not a file.", "The file is
// read-only.", "The file is in use by another program.", "No permission to read the file." and
// the like. Any other error keeps the system's text.
std::string FileErrorText(DWORD code, const std::string& path, bool writing);

// Opens the file at `path` for reading, sharing read access only (and deletion, so that a new
// file can be moved over it while it is held). Anything but a disk file (a console, a pipe, a
// device) is refused with "Not a regular file". Returns the handle, or an invalid one with the
// reason in `error` (and, when the open itself failed, its code as the last error).
HANDLE OpenDiskFile(const std::string& path, DWORD access, std::string& error);

}  // namespace brenvik::platform::win32
