// Windows implementations of the file, program-path and console services, on the ANSI Win32 API.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/CommandLine.h"
#include "platform/Platform.h"
#include "platform/handle-win32.h"
#include "platform/interrupt.h"
#include "platform/text.h"

namespace brenvik::platform {

const std::string_view kDirectoryDelimiters = "\\:";
const char kPathDelimiter = '\\';
const std::string_view kStdoutLineEnd = "\r\n";

using win32::Handle;
using win32::LastErrorText;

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

// The backslash separates the path's parts, and the bytes 128 to 255 are letters and signs of the
// ANSI code page.
std::string EscapeForDisplay(std::string_view text) { return EscapeText(text, false); }

void AdviseLargeBuffer(void*, std::size_t) {}  // large pages need a privilege on Windows

// A directory search for the path itself: its first entry must be no directory.
bool FileExists(const std::string& path) {
  WIN32_FIND_DATAA data;
  const HANDLE search = FindFirstFileA(path.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool NameExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace win32 {

std::string FileErrorText(DWORD code, const std::string& path, bool writing) {
  switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "The file is in use by another program.";
    case ERROR_ACCESS_DENIED: {
      const DWORD attributes = GetFileAttributesA(path.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        return writing ? "No permission to create a file in its folder."
                       : "No permission to read the file.";
      }
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "It is a folder, not a file.";
      if (writing && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return "The file is read-only.";
      return writing ? "No permission to write to the file." : "No permission to read the file.";
    }
    default:
      return SystemErrorText(static_cast<int>(code));
  }
}

Status ReadToEnd(HANDLE file, std::string& bytes) {
  // To the end rather than trusting the size.
  char chunk[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &n, nullptr)) {
      return Status::System(static_cast<int>(GetLastError()));
    }
    if (n == 0) return {};
    bytes.append(chunk, n);
  }
}

Status OpenDiskFile(const std::string& path, DWORD access, os::File& file) {
  os::File opened = Own(CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!opened.valid()) return Status::System(static_cast<int>(GetLastError()));
  // A console, a pipe or a device is no text file: it may never end, or wait for a writer.
  if (GetFileType(Handle(opened)) != FILE_TYPE_DISK) return Status::Failed("Not a regular file");
  file = std::move(opened);
  return {};
}

}  // namespace win32

// Read access, sharing read access only: fails while another process may write to the file.
Status ReadFileBytes(const std::string& path, std::string& bytes) {
  os::File file;
  if (const Status opened = win32::OpenDiskFile(path, GENERIC_READ, file); !opened) {
    // Why the file could not be opened, in plain words (the settings file's read reports it).
    if (opened.code() == ERROR_SUCCESS) return opened;
    return Status::Failed(win32::FileErrorText(static_cast<DWORD>(opened.code()), path, false),
                          opened.code());
  }
  bytes.clear();
  LARGE_INTEGER size;
  if (GetFileSizeEx(Handle(file), &size) && size.QuadPart > 0 &&
      static_cast<unsigned long long>(size.QuadPart) < bytes.max_size()) {
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  return win32::ReadToEnd(Handle(file), bytes);
}

bool IsNotFound(const Status& failure) {
  return failure.code() == ERROR_FILE_NOT_FOUND || failure.code() == ERROR_PATH_NOT_FOUND;
}

Status OpenSharedLibrary(const std::string& name, void*& library) {
  // By its full path: the system's search for a bare name would look in the working directory
  // and along PATH too, where anyone may have put a DLL of that name.
  const std::string path = JoinPath(ParentPath(ModuleFileName()), name);
  const HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    const DWORD error = GetLastError();
    return Status::Failed(path + ": " + SystemErrorText(static_cast<int>(error)),
                          static_cast<int>(error));
  }
  library = module;
  return {};
}

LibraryFunction SharedLibraryFunction(void* library, const char* name) {
  return reinterpret_cast<LibraryFunction>(GetProcAddress(static_cast<HMODULE>(library), name));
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

void IgnoreWriteSignals() {}  // Windows has no SIGXFSZ or SIGPIPE: such writes fail anyway

namespace {
bool standard_output_closed = false;
}  // namespace

bool StandardOutputWasClosed() { return standard_output_closed; }

void StartProgram() {
  // A program started without standard handles gets the null device for each one missing, for
  // the system and for the C runtime's streams alike: its lines go nowhere, and nothing else.
  struct Standard {
    DWORD id;
    std::FILE* stream;
    const char* mode;
    DWORD access;
  };
  const Standard standard[] = {{STD_INPUT_HANDLE, stdin, "rb", GENERIC_READ},
                               {STD_OUTPUT_HANDLE, stdout, "wb", GENERIC_WRITE},
                               {STD_ERROR_HANDLE, stderr, "wb", GENERIC_WRITE}};
  for (const Standard& s : standard) {
    const HANDLE handle = GetStdHandle(s.id);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    if (s.id == STD_OUTPUT_HANDLE) standard_output_closed = true;
    const HANDLE null = CreateFileA("NUL", s.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) continue;
    SetStdHandle(s.id, null);
    std::freopen("NUL", s.mode, s.stream);
  }
  IgnoreWriteSignals();
  interrupt::InstallHandler();
}

namespace {
void WriteLine(std::FILE* stream, std::string_view text) {
  // Binary mode: the bytes go out as given, and the line end is CR LF by itself.
  _setmode(_fileno(stream), _O_BINARY);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fwrite(kStdoutLineEnd.data(), 1, kStdoutLineEnd.size(), stream);
  std::fflush(stream);
}
}  // namespace

void WriteStdoutLine(std::string_view text) { WriteLine(stdout, text); }
void WriteStderrLine(std::string_view text) { WriteLine(stderr, text); }

}  // namespace brenvik::platform
