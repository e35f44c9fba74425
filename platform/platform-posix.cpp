// POSIX implementations of the file, program-path and console services.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/Platform.h"
#include "platform/fd-posix.h"
#include "platform/interrupt.h"
#include "platform/text.h"

namespace brenvik::platform {

const std::string_view kDirectoryDelimiters = "/";
const char kPathDelimiter = '/';
const std::string_view kStdoutLineEnd = "\n";

std::string SystemErrorText(int error_number) {
  char buffer[256];
  // The GNU variant may return a static string instead of filling the buffer.
  return std::string(strerror_r(error_number, buffer, sizeof buffer));
}

// A name may hold any byte but "/" and NUL here, a backslash included; most names are UTF-8.
std::string EscapeForDisplay(std::string_view text) { return EscapeText(text, true); }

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
  ::madvise(reinterpret_cast<void*>(first), last - first,
            MADV_HUGEPAGE);  // a hint: failure changes nothing
#else
  (void)data;
  (void)size;
#endif
}

namespace posix {

namespace {

// Done for a regular file, else why it is not read: a directory with the system's EISDIR text,
// anything else (a device, a FIFO) with "Not a regular file".
Status WhyNotRegular(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return {};
  // A device or a FIFO is no text file: /dev/zero would fill memory, a FIFO block or end early.
  return S_ISDIR(st.st_mode) ? Status::System(EISDIR) : Status::Failed("Not a regular file");
}

}  // namespace

Status OpenRegularFile(const std::string& path, struct stat& st, os::File& file) {
  // What the name leads to decides before anything is opened: opening a device may have effects
  // of its own (a terminal becomes the controlling one, a FIFO's writer is let go).
  if (::stat(path.c_str(), &st) != 0) return Status::System(errno);
  if (Status regular = WhyNotRegular(st); !regular) return regular;
  // Another thing may stand there by the time it is opened: O_NONBLOCK (a FIFO is not waited
  // for) and O_NOCTTY (a terminal does not become the controlling one), and the type is checked
  // again on the descriptor. Neither flag changes anything for the regular files that are read.
  os::File opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!opened.valid() || ::fstat(Fd(opened), &st) != 0) return Status::System(errno);
  if (Status regular = WhyNotRegular(st); !regular) return regular;
  file = std::move(opened);
  return {};
}

Status ReadToEnd(int fd, std::uint64_t file_size, std::string& bytes) {
  // Read straight into the result, to the end rather than trusting the size.
  std::size_t size = 0;
  const std::size_t expected = file_size > 0 ? static_cast<std::size_t>(file_size) + 1 : 4096;
  bytes.clear();
  bytes.reserve(expected);
  AdviseLargeBuffer(bytes.data(), bytes.capacity());  // before the first touch of its pages
  bytes.resize(expected);
  for (;;) {
    if (size == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::System(errno);
    }
    size += static_cast<std::size_t>(n);
  }
  bytes.resize(size);
  return {};
}

}  // namespace posix

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool NameExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

Status ReadFileBytes(const std::string& path, std::string& bytes) {
  struct stat st;
  os::File file;
  if (Status opened = posix::OpenRegularFile(path, st, file); !opened) return opened;
  return posix::ReadToEnd(posix::Fd(file), static_cast<std::uint64_t>(st.st_size), bytes);
}

bool IsNotFound(const Status& failure) {
  return failure.code() == ENOENT || failure.code() == ENOTDIR;
}

Status OpenSharedLibrary(const std::string& name, void*& library) {
  library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library != nullptr) return {};
  const char* why = ::dlerror();
  return Status::Failed(why != nullptr ? why : name + " could not be loaded");
}

LibraryFunction SharedLibraryFunction(void* library, const char* name) {
  return reinterpret_cast<LibraryFunction>(::dlsym(library, name));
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

void IgnoreWriteSignals() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

namespace {
bool standard_output_closed = false;
}  // namespace

bool StandardOutputWasClosed() { return standard_output_closed; }

void StartProgram() {
  // A descriptor 0, 1 or 2 that is closed would be the number of the next file opened, and the
  // trace lines meant for standard output would be written into it.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) standard_output_closed = true;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {  // the lowest free number: `fd` itself while the lower are open
      ::dup2(null, fd);
      ::close(null);
    }
  }
  IgnoreWriteSignals();
  interrupt::InstallHandler();
}

namespace {
void WriteLine(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fwrite(kStdoutLineEnd.data(), 1, kStdoutLineEnd.size(), stream);
  std::fflush(stream);
}
}  // namespace

void WriteStdoutLine(std::string_view text) { WriteLine(stdout, text); }
void WriteStderrLine(std::string_view text) { WriteLine(stderr, text); }

}  // namespace brenvik::platform
