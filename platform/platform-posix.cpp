// POSIX implementations of the file, program-path and console services.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/Platform.h"

namespace brenvik::platform {

const std::string_view kDirectoryDelimiters = "/";
const char kPathDelimiter = '/';
const std::string_view kStdoutLineEnd = "\n";

namespace {

// Closes the descriptor when the scope ends, whatever happens in between.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports whether closing succeeded (a delayed write error shows up here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

std::string SystemErrorText(int error_number) {
  char buffer[256];
  // The GNU variant may return a static string instead of filling the buffer.
  return std::string(strerror_r(error_number, buffer, sizeof buffer));
}

void AdviseLargeBuffer(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  // Large pages only fill 2 MB-aligned stretches, so a small buffer gains nothing.
  constexpr std::size_t kLarge = std::size_t{2} << 20;
  if (data == nullptr || size < 2 * kLarge) return;
  // All the pages the buffer touches, partly used ones included: a large heap block is a mapping
  // of its own with its bookkeeping in its first page, and advising only part of it would split
  // it in two, after which the C library can no longer grow it in place (mremap) but copies it.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = start / page * page;
  const std::uintptr_t last = (start + size + page - 1) / page * page;
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint: failure changes nothing
#else
  (void)data;
  (void)size;
#endif
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer. It changes nothing for the regular
  // files that are read below.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    error = SystemErrorText(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    error = SystemErrorText(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = SystemErrorText(EISDIR);
    return false;
  }
  // A device or a FIFO is no text file: /dev/zero would fill memory, a FIFO block or end early.
  if (!S_ISREG(st.st_mode)) {
    error = "Not a regular file";
    return false;
  }
  // Read straight into the result, to the end rather than trusting the size: the file may grow
  // while it is read, and files of /proc report a size of 0.
  std::size_t size = 0;
  const std::size_t expected = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
  bytes.clear();
  bytes.reserve(expected);
  AdviseLargeBuffer(bytes.data(), bytes.capacity());  // before the first touch of its pages
  bytes.resize(expected);
  for (;;) {
    if (size == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = SystemErrorText(errno);
      return false;
    }
    size += static_cast<std::size_t>(n);
  }
  bytes.resize(size);
  return true;
}

bool WriteFileBytes(const std::string& path, std::string_view bytes, std::string& error) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    error = SystemErrorText(errno);
    return false;
  }
  // One logical write; write(2) may take a large buffer in several pieces.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = SystemErrorText(errno);
      return false;
    }
    if (n == 0) {
      error = SystemErrorText(ENOSPC);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!fd.Close()) {
    error = SystemErrorText(errno);
    return false;
  }
  return true;
}

std::string ModuleFileName() {
  std::string path(4096, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && argv[i][0] != '\0') args.emplace_back(argv[i]);
  }
  return args;
}

void WriteStdoutLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fwrite(kStdoutLineEnd.data(), 1, kStdoutLineEnd.size(), stdout);
  std::fflush(stdout);
}

}  // namespace brenvik::platform
