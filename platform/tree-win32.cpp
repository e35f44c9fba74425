// Windows implementations of the directory and path services, and of standard input and output
// read and written whole, on the ANSI Win32 API.
#include <algorithm>
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/handle-win32.h"

namespace brenvik::platform {

using win32::LastErrorText;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Opens the folder at `path` into `held`, without delete sharing, so that nobody can move it,
// remove it or put a junction in its place while the walk is in it; `root`: as its path leads,
// otherwise not through a reparse point. `id` gets which folder it is. Empty when done, else why
// not.
std::string HoldFolder(const std::string& path, bool root, os::File& held, FileIdentity& id) {
  held = win32::Own(
      CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | (root ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!held.valid() || !GetFileInformationByHandle(win32::Handle(held), &info)) {
    return LastErrorText();
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (!root && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    return std::string(kNotAsListed);
  }
  id = IdentityOf(info);
  return {};
}

// Walks the folder at `path`, held by the caller, that the walk knows as `walked`.
void WalkFolder(const std::string& path, const std::shared_ptr<const WalkedFolder>& walked,
                DirectoryVisitor& visitor) {
  std::vector<DirectoryEntry> entries;
  if (const Status listed = ListDirectory(path, entries); !listed) {
    visitor.ListFailed(path, listed.message());
    return;
  }
  for (const DirectoryEntry& entry : entries) {
    const std::string entry_path = JoinPath(path, entry.name);
    if (entry.kind == DirectoryEntry::kDirectory) {
      if (!visitor.EnterDirectory(entry_path, entry)) continue;
      os::File held;
      FileIdentity id;
      if (const std::string why = HoldFolder(entry_path, false, held, id); !why.empty()) {
        visitor.ListFailed(entry_path, why);
        continue;
      }
      WalkFolder(entry_path,
                 std::make_shared<const WalkedFolder>(WalkedFolder{entry.name, id, walked}),
                 visitor);
    } else {
      WalkedFile file{entry_path, walked, entry.name, {}};
      // Which file stands there now, looked at without reading it or following a reparse point;
      // one that is gone by the time it is opened is reported then.
      const os::File named = win32::Own(CreateFileA(
          entry_path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      BY_HANDLE_FILE_INFORMATION info;
      if (named.valid() && GetFileInformationByHandle(win32::Handle(named), &info)) {
        file.id = IdentityOf(info);
      }
      visitor.Entry(file, entry);
    }
  }
}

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

void WalkDirectory(const std::string& root, DirectoryVisitor& visitor) {
  // Each folder the walk is in stays held: the paths of the names listed lead into it.
  os::File held;
  FileIdentity id;
  if (const std::string why = HoldFolder(root, true, held, id); !why.empty()) {
    visitor.ListFailed(root, why);
    return;
  }
  WalkFolder(root, std::make_shared<const WalkedFolder>(WalkedFolder{root, id, nullptr}), visitor);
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

namespace {
Status WriteAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(handle, bytes.data(), ask, &n, nullptr)) {
      const DWORD error = GetLastError();
      // A pipe whose reader has gone ("The pipe is being closed."; "The pipe has been ended.", and
      // under Wine "Pipe not connected."): said in the words of the other systems, which a
      // script may look for.
      if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
          error == ERROR_PIPE_NOT_CONNECTED) {
        return Status::Failed("Broken pipe", static_cast<int>(error));
      }
      return Status::System(static_cast<int>(error));
    }
    if (n == 0) return Status::System(ERROR_WRITE_FAULT);  // no progress: never loop for ever
    bytes.remove_prefix(n);
  }
  return {};
}
}  // namespace

Status WriteStandardOutput(std::string_view bytes) {
  if (StandardOutputWasClosed() && !bytes.empty()) return Status::System(ERROR_INVALID_HANDLE);
  return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

Status WriteStandardError(std::string_view bytes) {
  return WriteAll(GetStdHandle(STD_ERROR_HANDLE), bytes);
}

namespace {
// Where the file behind `handle` lies, as bytes: its volume's serial number and its number on
// the volume; empty when the system does not say. FileIdInfo first (Windows 8 on; Wine answers
// it for standard handles made of its host's descriptors, where it refuses the older call).
std::string HandleIdentity(HANDLE handle) {
  const auto bytes = [](const auto& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
  };
  FILE_ID_INFO id;
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    return bytes(id.VolumeSerialNumber) + bytes(id.FileId);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::string();
  return bytes(info.dwVolumeSerialNumber) + bytes(info.nFileIndexHigh) + bytes(info.nFileIndexLow);
}
}  // namespace

bool StandardInputIsOutput() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  // The null device and a console are character devices, a pipe is none of a disk's.
  if (GetFileType(input) != FILE_TYPE_DISK || GetFileType(output) != FILE_TYPE_DISK) return false;
  const std::string identity = HandleIdentity(input);
  return !identity.empty() && identity == HandleIdentity(output);
}

}  // namespace brenvik::platform
