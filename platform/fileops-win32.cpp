// The steps of fileops.h on Windows, on the system's own functions: CreateFileA with CREATE_NEW
// for new files, FlushFileBuffers, MoveFileExA (MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH) for the backup and the note, ReplaceFileA for the file itself (it
// carries over attributes, access rules and named streams), LockFileEx against a second
// formatter, GetFileType against anything but a disk file, and the access rules (DACL) of files.
#include <aclapi.h>

#include <algorithm>
#include <cstring>

#include "platform/fileops.h"
#include "platform/handle-win32.h"

namespace brenvik::platform::os {

using win32::Handle;
using win32::LastErrorText;

const std::string_view kNameDelimiters = "\\/:";
const std::string_view kTextLineEnd = "\r\n";
const bool kTimesShowWritesAtOnce = false;
const std::string_view kWhyInPlace = "it has more than one link";

namespace {

Status LastError() { return Status::System(static_cast<int>(GetLastError())); }
Status ErrorOf(DWORD code) { return Status::System(static_cast<int>(code)); }

std::uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::int64_t TimeOf(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

// What a handle tells of its file: identity, size, links and last write time, and the change
// time, which moves with every change of the file and which no program sets.
bool StatusOf(HANDLE file, FileStatus& status) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  const DWORD attributes = info.dwFileAttributes;
  status.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0       ? FileStatus::kDirectory
                : (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileStatus::kLink
                                                                   : FileStatus::kRegular;
  status.volume = info.dwVolumeSerialNumber;
  status.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  status.size = SizeOf(info);
  status.links = info.nNumberOfLinks;
  status.modified = {TimeOf(info.ftLastWriteTime), 0};
  FILE_BASIC_INFO basic{};
  // Where the system cannot tell the change time, the other values decide alone.
  status.changed = {GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)
                        ? basic.ChangeTime.QuadPart
                        : 0,
                    0};
  return true;
}

// The full path of `path` (the path itself when the system cannot tell).
std::string FullPath(const std::string& path) {
  std::string out(MAX_PATH, '\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameA(path.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
    if (n == 0) return path;
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n);
  }
}

// The same name for the system: the full paths equal, ignoring letter case.
bool SameName(const std::string& a, const std::string& b) {
  std::string full_a = FullPath(a);
  std::string full_b = FullPath(b);
  UpperBuff(full_a);
  UpperBuff(full_b);
  return full_a == full_b;
}

std::string NameOf(const std::string& path) {
  const std::size_t cut = path.find_last_of(kNameDelimiters);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Where the link at `path` leads, for the handle opened through it.
std::string FinalPath(HANDLE file, const std::string& path) {
  std::string out(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleA(file, out.data(), static_cast<DWORD>(out.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return path;
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n + 1);
  }
}

// The access rules (DACL) of a file, for as long as the object lives; null when the file shows
// none.
class AccessRules {
 public:
  explicit AccessRules(HANDLE file) {
    if (GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &rules_,
                        nullptr, &descriptor_) != ERROR_SUCCESS) {
      rules_ = nullptr;
      descriptor_ = nullptr;
    }
  }
  ~AccessRules() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  AccessRules(const AccessRules&) = delete;
  AccessRules& operator=(const AccessRules&) = delete;
  bool known() const { return descriptor_ != nullptr; }
  PACL rules() const { return rules_; }
  bool is_protected() const {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    return GetSecurityDescriptorControl(descriptor_, &control, &revision) &&
           (control & SE_DACL_PROTECTED) != 0;
  }
  // The same entries in the same order.
  bool operator==(const AccessRules& other) const {
    if (rules_ == nullptr || other.rules_ == nullptr) return rules_ == other.rules_;
    if (rules_->AceCount != other.rules_->AceCount) return false;
    for (DWORD i = 0; i < rules_->AceCount; ++i) {
      void* a = nullptr;
      void* b = nullptr;
      if (!GetAce(rules_, i, &a) || !GetAce(other.rules_, i, &b)) return false;
      const auto size = static_cast<const ACE_HEADER*>(a)->AceSize;
      if (size != static_cast<const ACE_HEADER*>(b)->AceSize || std::memcmp(a, b, size) != 0) {
        return false;
      }
    }
    return true;
  }

 private:
  PACL rules_ = nullptr;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// The file's owner is this user, the administrators or the system.
bool MineOrAdministrators(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool mine = IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
              IsWellKnownSid(owner, WinLocalSystemSid);
  HANDLE token = nullptr;
  if (!mine && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string user(size, '\0');
    if (size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
      mine = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) != 0;
    }
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return mine;
}

// Opens the note or the backup beside it with `access`, without following a reparse point (a
// link or a junction), and says whether it is a disk file of this user. The handle is left in
// `file` when it is.
Owned OpenOwnFile(const std::string& path, DWORD access, File& file) {
  file = win32::Own(
      CreateFileA(path.c_str(), access | READ_CONTROL | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return Owned::kOther;
    // A link that leads nowhere (or a system that cannot open a link itself) says the same; the
    // folder's list of names tells.
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return Owned::kNothing;
    FindClose(search);
    return Owned::kNotRegular;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(Handle(file), &info) ||
      GetFileType(Handle(file)) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    file.Reset();
    return Owned::kNotRegular;
  }
  if (!MineOrAdministrators(Handle(file))) {
    file.Reset();
    return Owned::kOther;
  }
  return Owned::kMine;
}

}  // namespace

// ---- Open files

void File::Reset(std::intptr_t handle) {
  if (valid()) CloseHandle(Handle(*this));
  handle_ = handle;
}

Status File::Close() {
  const HANDLE handle = Handle(*this);
  handle_ = kInvalid;
  return CloseHandle(handle) ? Status() : LastError();
}

Status Stat(const File& file, FileStatus& status) {
  return StatusOf(Handle(file), status) ? Status() : LastError();
}

Error SizeOf(const File& file, std::uint64_t& size) noexcept {
  LARGE_INTEGER end{};
  if (!GetFileSizeEx(Handle(file), &end)) return static_cast<Error>(GetLastError());
  size = static_cast<std::uint64_t>(end.QuadPart);
  return 0;
}

Status Append(const File& file, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(Handle(file), bytes.data() + done, piece, &written, nullptr)) {
      return LastError();
    }
    if (written == 0) return ErrorOf(ERROR_DISK_FULL);  // a short write: the medium is full
    done += written;
  }
  return {};
}

Error WriteAt(const File& file, const char* data, std::size_t size, std::uint64_t offset) noexcept {
  std::size_t done = 0;
  while (done < size) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD written = 0;
    if (!WriteFile(Handle(file), data + done, piece, &written, &at)) {
      return static_cast<Error>(GetLastError());
    }
    if (written == 0) return ERROR_DISK_FULL;  // a short write: the medium is full
    done += written;
  }
  return 0;
}

Error ReadAt(const File& file, char* data, std::size_t size, std::uint64_t offset,
             std::size_t& got) noexcept {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(Handle(file), data, piece, &n, &at)) return static_cast<Error>(GetLastError());
  got = n;
  return 0;
}

Status ReadFromStart(const File& file, const FileStatus& status, std::string& bytes) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(Handle(file), start, nullptr, FILE_BEGIN)) return LastError();
  bytes.clear();
  if (status.size < bytes.max_size()) bytes.reserve(static_cast<std::size_t>(status.size));
  return win32::ReadToEnd(Handle(file), bytes);  // to the end rather than trusting the size
}

Status CopyInside(const File&, const File&, std::uint64_t, bool& unsupported,
                  std::uint64_t& copied) {
  unsupported = true;  // the bytes are written from memory
  copied = 0;
  return {};
}

EarlyFlush::~EarlyFlush() = default;
void EarlyFlush::Start(const File&) {}
Error EarlyFlush::Wait() { return 0; }

Error Truncate(const File& file, std::uint64_t size) noexcept {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(Handle(file), FileEndOfFileInfo, &end, sizeof end)
             ? 0
             : static_cast<Error>(GetLastError());
}

Status Reserve(const File& file, std::uint64_t size) {
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (size == 0 || SetFileInformationByHandle(Handle(file), FileAllocationInfo, &allocation,
                                              sizeof allocation)) {
    return {};
  }
  const DWORD code = GetLastError();
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return ErrorOf(code);
  return {};  // the system cannot reserve: the write goes ahead without
}

void StartFlush(const File&) {}  // FlushFileBuffers alone

Error Flush(const File& file) noexcept {
  return FlushFileBuffers(Handle(file)) ? 0 : static_cast<Error>(GetLastError());
}

// One after the other: a flush on Windows writes the file's own data and metadata through.
void FlushAll(const std::vector<const File*>& files, std::vector<Error>& errors) {
  errors.assign(files.size(), 0);
  for (std::size_t i = 0; i < files.size(); ++i) errors[i] = Flush(*files[i]);
}

// ---- The file being rewritten

Status OpenSource(const std::string& path, File& file, bool& for_writing) {
  for_writing = false;
  if (Status opened = win32::OpenDiskFile(path, GENERIC_READ, file); !opened) return opened;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(Handle(file), &info)) return LastError();
  if (info.nNumberOfLinks > 1) {
    // A file with more than one link keeps its identity: it is written in place, through the
    // handle it is held by. (A read-only one is read all the same; writing it fails later.)
    file.Reset();
    for_writing = win32::OpenDiskFile(path, GENERIC_READ | GENERIC_WRITE, file).ok();
    if (!for_writing) return win32::OpenDiskFile(path, GENERIC_READ, file);
  }
  return {};
}

Status Lock(const File& file, bool wait, bool& held_elsewhere) {
  OVERLAPPED whole{};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (LockFileEx(Handle(file), flags, 0, MAXDWORD, MAXDWORD, &whole)) return {};
  const DWORD code = GetLastError();
  held_elsewhere = code == ERROR_LOCK_VIOLATION;
  return ErrorOf(code);
}

bool FindNames(const std::string& path, const File& file, std::vector<std::string>& names) {
  names.assign(1, path);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    names.push_back(FinalPath(Handle(file), path));
  }
  const File named = win32::Own(
      CreateFileA(names.back().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FileStatus now, held;
  return named.valid() && StatusOf(Handle(named), now) && StatusOf(Handle(file), held) &&
         SameFile(now, held);
}

bool DeletePending(const File& file) {
  // Deleted while this process holds it: the name stays until the last handle is closed.
  FILE_STANDARD_INFO standard{};
  return GetFileInformationByHandleEx(Handle(file), FileStandardInfo, &standard, sizeof standard) &&
         standard.DeletePending;
}

Status MayWrite(const std::string& path, const File*) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return ErrorOf(ERROR_ACCESS_DENIED);
  }
  return {};
}

Status MustWriteInPlace(const FileStatus&, bool for_writing, bool& in_place) {
  in_place = for_writing;
  return {};
}

Status OpenInPlace(const std::string&, bool held_for_writing, File&, const File*) {
  // Written through the handle the file is held by; held without write sharing, the file cannot
  // be written by others meanwhile.
  return held_for_writing ? Status() : ErrorOf(ERROR_ACCESS_DENIED);
}

Error GiveSetIdBits(const File&, const FileStatus&) noexcept { return 0; }  // none here

// ---- Files a walk found

namespace {

Status NotAsListed() { return Status::Failed(std::string(kNotAsListed)); }

// Opens what stands at `path` itself (a reparse point is not followed) with `access`, sharing
// `share`; `info` gets what the system tells of it.
Status OpenItself(const std::string& path, DWORD access, DWORD share, File& opened,
                  BY_HANDLE_FILE_INFORMATION& info) {
  opened =
      win32::Own(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!opened.valid()) return LastError();
  if (!GetFileInformationByHandle(Handle(opened), &info)) return LastError();
  return {};
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A folder is held without delete sharing: nobody can move it, remove it or put a junction in its
// place while the handle is open, and (NTFS) nobody can move a folder above it either.
constexpr DWORD kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

Status OpenWalkedFolder(const WalkedFolder& folder, File& opened) {
  std::vector<const WalkedFolder*> way;  // from the folder up to the root
  for (const WalkedFolder* step = &folder; step != nullptr; step = step->parent.get()) {
    way.push_back(step);
  }
  // Every folder on the way stays held until the one below it is open: the path from the root
  // then leads through the folders checked, and through nothing else.
  std::vector<File> held;
  std::string path;
  for (auto step = way.rbegin(); step != way.rend(); ++step) {
    const WalkedFolder& at = **step;
    BY_HANDLE_FILE_INFORMATION info;
    File next;
    if (at.parent == nullptr) {
      // The root is where its path leads, as the user named it.
      path = at.name;
      next = win32::Own(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kFolderSharing, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (!next.valid()) return LastError();
      if (!GetFileInformationByHandle(Handle(next), &info)) return LastError();
    } else {
      path = platform::JoinPath(path, at.name);
      if (Status done = OpenItself(path, FILE_READ_ATTRIBUTES, kFolderSharing, next, info); !done) {
        return done;
      }
      if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return NotAsListed();
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || !(IdentityOf(info) == at.id)) {
      return NotAsListed();
    }
    held.push_back(std::move(next));
  }
  opened = std::move(held.back());
  return {};
}

Status OpenWalkedFile(const File&, const WalkedFile& file, bool as_listed, File& opened,
                      bool& for_writing) {
  // The folder held (OpenWalkedFolder) keeps the path leading to the folder listed.
  for_writing = false;
  const auto open = [&file, as_listed](DWORD access, File& into) -> Status {
    BY_HANDLE_FILE_INFORMATION info;
    if (Status done =
            OpenItself(file.path, access, FILE_SHARE_READ | FILE_SHARE_DELETE, into, info);
        !done) {
      return done;
    }
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        !(as_listed ? IdentityOf(info) == file.id : info.nNumberOfLinks == 1)) {
      return NotAsListed();
    }
    if (GetFileType(Handle(into)) != FILE_TYPE_DISK) return Status::Failed("Not a regular file");
    return {};
  };
  if (Status done = open(GENERIC_READ, opened); !done) return done;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(Handle(opened), &info)) return LastError();
  if (info.nNumberOfLinks > 1) {
    // As OpenSource: held for writing too where that is allowed, and written in place.
    opened.Reset();
    for_writing = open(GENERIC_READ | GENERIC_WRITE, opened).ok();
    if (!for_writing) return open(GENERIC_READ, opened);
  }
  return {};
}

// ---- New files

Status CreateExclusive(const std::string& name, NewFileUse use, File& file, const File*) {
  const DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE |
                       (use == NewFileUse::kCopy ? READ_CONTROL | WRITE_DAC : 0);
  file = win32::Own(
      CreateFileA(name.c_str(), access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() ? Status() : LastError();
}

bool IsTaken(const Status& failure) {
  return failure.code() == ERROR_FILE_EXISTS || failure.code() == ERROR_ALREADY_EXISTS;
}
bool IsNameTooLong(const Status& failure) { return failure.code() == ERROR_FILENAME_EXCED_RANGE; }

bool WriteInPlaceInstead(const Status&) { return false; }

Status GiveBackupMetadata(const File& from, const FileStatus&, const File& to, bool) {
  // The access rules of the file where they differ from those a new file in the backup's
  // directory gets, which may be wider.
  const AccessRules wanted(Handle(from));
  if (!wanted.known() || wanted == AccessRules(Handle(to))) return {};
  const SECURITY_INFORMATION which =
      DACL_SECURITY_INFORMATION | (wanted.is_protected() ? PROTECTED_DACL_SECURITY_INFORMATION
                                                         : UNPROTECTED_DACL_SECURITY_INFORMATION);
  const DWORD result =
      SetSecurityInfo(Handle(to), SE_FILE_OBJECT, which, nullptr, nullptr, wanted.rules(), nullptr);
  return result == ERROR_SUCCESS ? Status() : ErrorOf(result);
}

bool GiveRewriteMetadata(const File&, const FileStatus&, const File&) { return true; }

// ---- Names

Status StatName(const std::string& name, FileStatus& status, const File*) {
  const File named = win32::Own(CreateFileA(
      name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!named.valid()) return LastError();
  return StatusOf(Handle(named), status) ? Status() : LastError();
}

// A handle open on a file makes a move over it fail: no hold here.
Status StatNameHeld(const std::string& name, FileStatus& status, File& held, const File*) {
  held.Reset();
  return StatName(name, status);
}

bool NothingAt(const std::string& path) {
  return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool SameEntry(const std::string& a, const std::string& b) { return SameName(a, b); }

bool SameDirectory(const std::string& a, const std::string& b) {
  const auto directory = [](const std::string& path) {
    const std::string full = FullPath(path);
    return full.substr(0, full.size() - NameOf(full).size());
  };
  return SameName(directory(a), directory(b));
}

namespace {
// Nothing when the system takes the path `path` as it stands; otherwise the longest name a file
// beside it may have.
std::optional<std::size_t> LongestNameFor(const std::string& path) {
  // MAX_PATH for the functions used here, and 255 for a name.
  const std::size_t name_length = NameOf(path).size();
  const std::size_t path_length = FullPath(path).size();
  if (name_length <= 255 && path_length < MAX_PATH) return std::nullopt;
  const std::size_t over = path_length >= MAX_PATH ? path_length - (MAX_PATH - 1) : 0;
  return std::min<std::size_t>(255, name_length > over ? name_length - over : 0);
}
}  // namespace

Status Rename(const std::string& from, const std::string& to, const File*) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? Status()
             : LastError();
}

Status Replace(const std::string& from, const std::string& to, const File*) {
  // ReplaceFileA gives the new file the access rules and named streams of the file it replaces,
  // which stays held (and locked) by this process until the end; its attributes are given here as
  // well, where ReplaceFileA does not carry them. (Full paths: Wine's ReplaceFileA refuses
  // relative ones.)
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = GetFileAttributesA(to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kept) != 0) {
    SetFileAttributesA(from.c_str(), attributes & kept);
  }
  return ReplaceFileA(FullPath(to).c_str(), FullPath(from).c_str(), nullptr,
                      REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
             ? Status()
             : LastError();
}

// The moves are written through.
Status SyncDirectory(const std::string&, const File*) { return {}; }
bool FolderCannotBeFlushed(const Status&) { return false; }
bool FolderUnreadable(const Status&) { return false; }

void RemoveName(const std::string& name, const File*) noexcept { DeleteFileA(name.c_str()); }

void RemoveNewFile(const File& file, const std::string& name, const File*) noexcept {
  // Marked for deletion through its own handle while that is open: the handler runs beside the
  // thread that writes it.
  if (file.valid()) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(Handle(file), FileDispositionInfo, &disposition, sizeof disposition);
  } else {
    DeleteFileA(name.c_str());
  }
}

Status NotOpen() { return ErrorOf(ERROR_INVALID_HANDLE); }
Status DirectoryInTheWay() { return ErrorOf(ERROR_ACCESS_DENIED); }  // as writing one gives
unsigned ProcessId() { return static_cast<unsigned>(GetCurrentProcessId()); }
// Handles are limited by memory alone; the C runtime's descriptors are not used for files here.
std::size_t MostOpenFiles() { return SIZE_MAX; }
bool IsOutOfFiles(const Status&) { return false; }

// ---- The note and the backup beside it

Owned InspectOwn(const std::string& path, const File*) {
  File file;
  return OpenOwnFile(path, 0, file);
}

Owned InspectOwnOrLongest(const std::string& path, std::optional<std::size_t>& longest,
                          const File*) {
  longest = LongestNameFor(path);
  return longest ? Owned::kNothing : InspectOwn(path);
}

Owned ReadOwn(const std::string& path, std::string& bytes, const File*) {
  File file;
  const Owned state = OpenOwnFile(path, GENERIC_READ, file);
  if (state != Owned::kMine) return state;
  bytes.clear();
  return win32::ReadToEnd(Handle(file), bytes) ? Owned::kMine : Owned::kOther;
}

}  // namespace brenvik::platform::os
