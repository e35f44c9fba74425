// What the POSIX files of the platform layer share: a descriptor closed at the end of its scope,
// and reading an open file to its end. Internal to platform/.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace brenvik::platform::posix {

// Closes the descriptor when the scope ends, whatever happens in between.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports whether closing succeeded (a delayed write error shows up here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Opens the file at `path` for reading (following symbolic links; a FIFO without a writer is not
// waited for). Anything but a regular file is refused: a directory with the system's EISDIR text,
// anything else (a device, a FIFO) with "Not a regular file". Returns the descriptor and fills
// `st`, or -1 with the reason in `error`.
int OpenRegularFile(const std::string& path, struct stat& st, std::string& error);

// Reads from `fd` to the end into `bytes` (replacing its content); `st` is the file's status,
// whose size only sizes the buffer: the file may grow while it is read, and files of /proc
// report a size of 0. On failure returns false and sets `error` to the system's message text.
bool ReadToEnd(int fd, const struct stat& st, std::string& bytes, std::string& error);

}  // namespace brenvik::platform::posix
