// Windows implementations of the directory and path services, and of standard input and output
// read and written whole, on the ANSI Win32 API.
#include <algorithm>

#include "platform/Platform.h"
#include "platform/handle-win32.h"

namespace brenvik::platform {

using win32::LastErrorText;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

Status ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  WIN32_FIND_DATAA data;
  const HANDLE search = FindFirstFileA(JoinPath(path, "*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    // The root of an empty drive has no names at all, not even "." and "..".
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return {};
    return Status::System(static_cast<int>(GetLastError()));
  }
  do {
    const std::string_view name = data.cFileName;
    if (name == "." || name == "..") continue;
    DirectoryEntry entry;
    entry.name = name;
    entry.hidden = name.starts_with('.') || (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      entry.kind = DirectoryEntry::kLink;  // a symbolic link or a junction: never followed
    } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entry.kind = DirectoryEntry::kDirectory;
    } else {
      entry.kind = DirectoryEntry::kFile;
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileA(search, &data));
  const DWORD last = GetLastError();
  FindClose(search);
  if (last != ERROR_NO_MORE_FILES) {
    return Status::System(static_cast<int>(last));
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return {};
}

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir == ".") return std::string(name);
  std::string path(dir);
  if (!path.empty() && !IsSeparator(path.back()) && path.back() != ':') path += '\\';
  path += name;
  return path;
}

std::string AbsolutePath(const std::string& path) {
  std::string full(MAX_PATH, '\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return std::string();
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);  // n is the size needed, its NUL included
  }
  // No delimiter at the end, except in a root ("C:\").
  while (full.size() > 3 && IsSeparator(full.back())) full.pop_back();
  return full;
}

std::string ParentPath(const std::string& full_path) {
  const std::size_t cut = full_path.find_last_of("\\/");
  if (cut == std::string::npos || cut + 1 == full_path.size()) return std::string();  // a root
  std::string parent = full_path.substr(0, cut);
  if (parent.size() == 2 && parent[1] == ':') return parent + '\\';  // the drive's root
  // "\\server\share" is the root of a network share: nothing above it.
  if (parent.size() >= 2 && IsSeparator(parent[0]) && IsSeparator(parent[1]) &&
      parent.find_first_of("\\/", 2) == std::string::npos) {
    return std::string();
  }
  return parent;
}

std::string RealPath(const std::string& path) {
  const os::File file = win32::Own(
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return std::string();
  std::string real(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleA(win32::Handle(file), real.data(),
                                              static_cast<DWORD>(real.size()), 0);
    if (n == 0) return std::string();
    if (n < real.size()) {
      real.resize(n);
      break;
    }
    real.resize(n);
  }
  // The system's form "\\?\C:\..." as the plain one.
  if (real.starts_with("\\\\?\\UNC\\")) return "\\\\" + real.substr(8);
  if (real.starts_with("\\\\?\\")) return real.substr(4);
  return real;
}

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

Status ReadStandardInput(ByteBlock& bytes) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return {};  // none: an empty text
  LARGE_INTEGER size;
  if (GetFileType(input) == FILE_TYPE_DISK && GetFileSizeEx(input, &size) && size.QuadPart > 0) {
    bytes.Reserve(static_cast<std::size_t>(size.QuadPart) + 1);
  }
  for (;;) {
    if (bytes.room() == 0 && !bytes.Reserve(1)) {  // doubles the block
      return Status::System(ERROR_NOT_ENOUGH_MEMORY);
    }
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.room(), 1u << 30));
    if (!ReadFile(input, bytes.end(), ask, &n, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return {};  // the writer has closed the pipe
      return Status::System(static_cast<int>(GetLastError()));
    }
    if (n == 0) return {};
    bytes.Grow(n);
  }
}

Status ReadStandardInputSome(char* into, std::size_t room, std::size_t& got) {
  got = 0;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return {};  // none: at its end
  DWORD n = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(room, 1u << 30));
  if (!ReadFile(input, into, ask, &n, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return {};  // the writer has closed the pipe
    return Status::System(static_cast<int>(GetLastError()));
  }
  got = n;
  return {};
}

Status WriteStandardOutput(std::string_view bytes) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(output, bytes.data(), ask, &n, nullptr)) {
      return Status::System(static_cast<int>(GetLastError()));
    }
    bytes.remove_prefix(n);
  }
  return {};
}

}  // namespace brenvik::platform
