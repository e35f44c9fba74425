// Windows implementations of the file, program-path and console services, on the ANSI Win32 API.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/CommandLine.h"
#include "platform/Platform.h"

namespace brenvik::platform {

const std::string_view kDirectoryDelimiters = "\\:";
const char kPathDelimiter = '\\';
const std::string_view kStdoutLineEnd = "\r\n";

namespace {

// Closes the handle when the scope ends, whatever happens in between.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Closes now and reports whether closing succeeded.
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

std::string LastErrorText() { return SystemErrorText(static_cast<int>(GetLastError())); }

}  // namespace

std::string SystemErrorText(int error_number) {
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error_number), 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  // The system's texts end with a line break; the messages that quote them go on one line.
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  if (text.empty()) text = "System error " + std::to_string(static_cast<DWORD>(error_number)) + ".";
  return text;
}

// A directory search for the path itself: its first entry must be no directory.
void AdviseLargeBuffer(void*, std::size_t) {}  // large pages need a privilege on Windows

bool FileExists(const std::string& path) {
  WIN32_FIND_DATAA data;
  const HANDLE search = FindFirstFileA(path.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Read access, sharing read access only: fails while another process may write to the file.
bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error) {
  FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    error = LastErrorText();
    return false;
  }
  bytes.clear();
  LARGE_INTEGER size;
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 &&
      static_cast<unsigned long long>(size.QuadPart) < bytes.max_size()) {
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  // Read to the end rather than trusting the size.
  char chunk[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr)) {
      error = LastErrorText();
      return false;
    }
    if (n == 0) break;
    bytes.append(chunk, n);
  }
  return true;
}

// Read and write access, no sharing; the file is created or emptied, then written in one write.
bool WriteFileBytes(const std::string& path, std::string_view bytes, std::string& error) {
  FileHandle file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    error = LastErrorText();
    return false;
  }
  if (bytes.size() > MAXDWORD) {
    error = SystemErrorText(ERROR_FILE_TOO_LARGE);
    return false;
  }
  if (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr)) {
      error = LastErrorText();
      return false;
    }
    if (written != bytes.size()) {  // a short write: the medium is full
      error = SystemErrorText(ERROR_DISK_FULL);
      return false;
    }
  }
  if (!file.Close()) {
    error = LastErrorText();
    return false;
  }
  return true;
}

std::string ModuleFileName() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::string();
    if (n < path.size()) {  // n == size means the name was cut to fit
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The C runtime's own splitting knows backslash escapes; the program reads its whole command
// line itself instead.
std::vector<std::string> CommandLineArguments(int, char**) {
  const char* command_line = GetCommandLineA();
  return SplitCommandLine(command_line != nullptr ? command_line : "");
}

void WriteStdoutLine(std::string_view text) {
  // Binary mode: the bytes go out as given, and the line end is CR LF by itself.
  static const bool binary = _setmode(_fileno(stdout), _O_BINARY) != -1;
  (void)binary;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fwrite(kStdoutLineEnd.data(), 1, kStdoutLineEnd.size(), stdout);
  std::fflush(stdout);
}

}  // namespace brenvik::platform
