// Windows implementations of rewriting files without loss: NewFile, FileRewrite, SourceFile and
// ReplaceFileBytes, on the system's own functions: CreateFileA with CREATE_NEW for new files,
// FlushFileBuffers, MoveFileExA (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) for the
// backup, ReplaceFileA for the file itself (it carries over attributes, access rules and named
// streams), LockFileEx against a second formatter, GetFileType against anything but a disk file.
// Platform.h states the rules they keep; the comments here say where Windows differs.
#include <aclapi.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "platform/handle-win32.h"
#include "platform/interrupt.h"
#include "platform/shared.h"

namespace brenvik::platform {

using shared::kUnfinishedNote;
using shared::Owned;
using win32::FileHandle;
using win32::LastErrorText;

namespace {

std::string ErrorText(DWORD code) { return SystemErrorText(static_cast<int>(code)); }

// A path as output lines show it.
std::string Quoted(const std::string& path) {
  std::string text = "\"";
  text += EscapeForDisplay(path);
  text += '"';
  return text;
}

// The directory part of a path with its final "\", "/" or ":" ("" for a bare name), and the
// name after it.
std::string DirectoryPrefix(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}
std::string NameOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// What a handle tells of its file: identity, size and last write time, and the change time,
// which moves with every change of the file and which no program sets.
struct FileStatus {
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER change_time{};
};

bool GetStatus(HANDLE file, FileStatus& status) {
  if (!GetFileInformationByHandle(file, &status.info)) return false;
  FILE_BASIC_INFO basic{};
  // Where the system cannot tell the change time, the other values decide alone.
  status.change_time.QuadPart =
      GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)
          ? basic.ChangeTime.QuadPart
          : 0;
  return true;
}

unsigned long long SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::string RandomCharacters() {
  static std::mt19937_64 random = [] {
    std::random_device device;
    std::seed_seq seed{
        device(), device(), static_cast<unsigned>(GetCurrentProcessId()),
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937_64(seed);
  }();
  static constexpr std::string_view kCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string text(6, ' ');
  for (char& c : text) c = kCharacters[random() % kCharacters.size()];
  return text;
}

// Creates a new file beside `target` (CREATE_NEW: never an existing one), opened with `access`,
// and sets `name` to its name: the target's name + ".brenvik-" + random characters, or, where
// that is too long, "brenvik-" + random characters. Returns the handle, or an invalid one with
// the last error set.
HANDLE CreateBeside(const std::string& target, DWORD access, std::string& name) {
  bool short_name = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = DirectoryPrefix(target) + (short_name ? std::string() : NameOf(target) + ".") +
           "brenvik-" + RandomCharacters();
    const HANDLE file =
        CreateFileA(name.c_str(), access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD code = GetLastError();
    if (code == ERROR_FILENAME_EXCED_RANGE && !short_name) {
      short_name = true;
      continue;
    }
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
  }
  const DWORD code = GetLastError();
  name.clear();
  SetLastError(code);
  return INVALID_HANDLE_VALUE;
}

// Writes all of `size` bytes at `offset`. Only system calls: the interrupt handler uses it too.
// False with the last error set.
bool WriteAllAt(HANDLE file, const char* data, std::size_t size,
                unsigned long long offset) noexcept {
  std::size_t done = 0;
  while (done < size) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    OVERLAPPED at{};
    const unsigned long long position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD written = 0;
    if (!WriteFile(file, data + done, piece, &written, &at)) return false;
    if (written == 0) {  // a short write: the medium is full
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += written;
  }
  return true;
}

// Writes all of `bytes` at the current position.
bool WriteAll(HANDLE file, std::string_view bytes, std::string& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, piece, &written, nullptr)) {
      error = LastErrorText();
      return false;
    }
    if (written == 0) {  // a short write: the medium is full
      error = ErrorText(ERROR_DISK_FULL);
      return false;
    }
    done += written;
  }
  return true;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}
bool SameContentStamp(const FileStatus& a, const FileStatus& b) {
  return SizeOf(a.info) == SizeOf(b.info) &&
         CompareFileTime(&a.info.ftLastWriteTime, &b.info.ftLastWriteTime) == 0 &&
         a.change_time.QuadPart == b.change_time.QuadPart;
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

// Gives the backup the access rules of the file it copies where they differ from those a new
// file in its directory gets, which may be wider.
bool CopyAccessRules(HANDLE from, HANDLE to, std::string& error) {
  const AccessRules wanted(from);
  if (!wanted.known() || wanted == AccessRules(to)) return true;
  const SECURITY_INFORMATION which =
      DACL_SECURITY_INFORMATION | (wanted.is_protected() ? PROTECTED_DACL_SECURITY_INFORMATION
                                                         : UNPROTECTED_DACL_SECURITY_INFORMATION);
  const DWORD result =
      SetSecurityInfo(to, SE_FILE_OBJECT, which, nullptr, nullptr, wanted.rules(), nullptr);
  if (result != ERROR_SUCCESS) {
    error = ErrorText(result);
    return false;
  }
  return true;
}

// Reserves `size` bytes of disk space for the file without changing its length. True where the
// system cannot reserve: the write then goes ahead without.
bool Reserve(HANDLE file, std::uint64_t size, std::string& error) {
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (size == 0 ||
      SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) {
    return true;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) {
    error = ErrorText(code);
    return false;
  }
  return true;
}

// Cuts the file to `size` bytes, leaving its position alone.
bool Truncate(HANDLE file, unsigned long long size) noexcept {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// Puts the text as read back into a file written in place: `as_read` over its start, and right
// behind it whatever another program added behind the bytes this run may have written (those
// from max(size as read, `extent`) on), the file cut there. Nothing but system calls and a buffer
// on the stack: the interrupt handler calls it too. Returns 0 or the error code of the failure.
DWORD PutBackText(HANDLE file, std::string_view as_read, unsigned long long extent) noexcept {
  LARGE_INTEGER end{};
  if (!GetFileSizeEx(file, &end)) return GetLastError();
  const unsigned long long size = as_read.size();
  const unsigned long long from = std::max(size, extent);
  const auto at_end = static_cast<unsigned long long>(end.QuadPart);
  unsigned long long tail = at_end > from ? at_end - from : 0;
  if (tail > 0 && from > size) {  // moved to the left, piece by piece from its start
    char buffer[1 << 15];
    unsigned long long moved = 0;
    while (moved < tail) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(from + moved);
      at.OffsetHigh = static_cast<DWORD>((from + moved) >> 32);
      DWORD got = 0;
      const auto piece =
          static_cast<DWORD>(std::min<unsigned long long>(sizeof buffer, tail - moved));
      if (!ReadFile(file, buffer, piece, &got, &at)) return GetLastError();
      if (got == 0) break;  // cut short meanwhile
      if (!WriteAllAt(file, buffer, got, size + moved)) return GetLastError();
      moved += got;
    }
    tail = moved;
  }
  if (!WriteAllAt(file, as_read.data(), as_read.size(), 0) || !Truncate(file, size + tail) ||
      !FlushFileBuffers(file)) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

// ---- Names of a file -------------------------------------------------------------------------

// The note beside the backup at `backup`: the backup's path with kUnfinishedNote appended, or,
// where that name or the whole path is longer than the system allows (MAX_PATH for these
// functions), a shorter one (shared::ShortNoteName).
std::string NotePath(const std::string& backup) {
  const std::string full = backup + std::string(kUnfinishedNote);
  const std::size_t name_length = NameOf(full).size();
  const std::size_t path_length = FullPath(full).size();
  if (name_length <= 255 && path_length < MAX_PATH) return full;
  const std::size_t over = path_length >= MAX_PATH ? path_length - (MAX_PATH - 1) : 0;
  const std::size_t max = std::min<std::size_t>(255, name_length > over ? name_length - over : 0);
  return DirectoryPrefix(backup) + shared::ShortNoteName(NameOf(backup), max);
}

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
Owned OpenOwnFile(const std::string& path, DWORD access, FileHandle& file) {
  file.reset(CreateFileA(path.c_str(), access | READ_CONTROL | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr));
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
  if (!GetFileInformationByHandle(file.get(), &info) || GetFileType(file.get()) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    file.reset();
    return Owned::kNotRegular;
  }
  if (!MineOrAdministrators(file.get())) {
    file.reset();
    return Owned::kOther;
  }
  return Owned::kMine;
}

// What stands at the note's path. A note is never read: its name and owner say enough.
Owned InspectNote(const std::string& note) {
  FileHandle file;
  return OpenOwnFile(note, 0, file);
}

// Reads the backup beside a note: opened without following a reparse point, and only when it is
// a disk file of this user.
Owned ReadOwnBackup(const std::string& path, std::string& bytes) {
  FileHandle file;
  const Owned state = OpenOwnFile(path, GENERIC_READ, file);
  if (state != Owned::kMine) return state;
  bytes.clear();
  char chunk[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr)) return Owned::kOther;
    if (n == 0) return Owned::kMine;
    bytes.append(chunk, n);
  }
}

// Why a file that a note stands beside may not be formatted, or nothing when no note is there.
std::string WhyProtected(const std::string& path) {
  const std::string note = NotePath(path);
  return shared::WhyNoteProtects(InspectNote(note), EscapeForDisplay(note));
}

}  // namespace

// ---- NewFile ---------------------------------------------------------------------------------

struct NewFile::Impl final : interrupt::Undo {
  FileHandle file;
  std::string name;  // while it is not moved into place
  std::string target;
  DWORD create_error = 0;  // why Create failed

  ~Impl() {
    if (name.empty()) return;
    interrupt::Block block;
    file.reset();
    DeleteFileA(name.c_str());
    interrupt::Unregister(*this);
  }
  // An interruption removes the file before it is moved into place: marked for deletion through
  // its own handle while that is open (the handler runs beside the thread that writes it).
  void Run() noexcept override {
    if (file.valid()) {
      FILE_DISPOSITION_INFO disposition{};
      disposition.DeleteFile = TRUE;
      SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
    } else if (!name.empty()) {
      DeleteFileA(name.c_str());
    }
  }

  bool Create(const std::string& target_path, DWORD access, std::string& error) {
    target = target_path;
    interrupt::Block block;
    file.reset(CreateBeside(target, GENERIC_READ | GENERIC_WRITE | DELETE | access, name));
    if (file.valid()) {
      interrupt::Register(*this);
      return true;
    }
    create_error = GetLastError();
    error = ErrorText(create_error);
    return false;
  }
  bool Write(std::string_view bytes, std::string& error) {
    return WriteAll(file.get(), bytes, error);
  }
  bool Flush(std::string& error) {
    interrupt::Block block;  // the handle goes while the handler may use it
    if (!FlushFileBuffers(file.get()) || !file.Close()) {
      error = LastErrorText();
      return false;
    }
    return true;
  }
  bool MoveIntoPlace(std::string& error) {
    interrupt::Block block;
    if (!MoveFileExA(name.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      error = LastErrorText();
      return false;
    }
    name.clear();
    interrupt::Unregister(*this);
    return true;
  }
};

NewFile::NewFile() = default;
NewFile::~NewFile() = default;

bool NewFile::Create(const std::string& target, std::string& error) {
  impl_ = std::make_unique<Impl>();
  if (impl_->Create(target, 0, error)) return true;
  Abandon();
  return false;
}

bool NewFile::Write(std::string_view bytes, std::string& error) {
  if (impl_ && impl_->Write(bytes, error)) return true;
  if (!impl_) error = ErrorText(ERROR_INVALID_HANDLE);
  Abandon();
  return false;
}

bool NewFile::Commit(std::string& error) {
  if (impl_ && impl_->Flush(error) && impl_->MoveIntoPlace(error)) {
    impl_.reset();
    return true;
  }
  if (!impl_) error = ErrorText(ERROR_INVALID_HANDLE);
  Abandon();
  return false;
}

void NewFile::Abandon() { impl_.reset(); }

// ---- SourceFile ------------------------------------------------------------------------------

namespace {

// What a SourceFile holds from its reading on; a FileRewrite refers to it.
struct HeldSource {
  FileHandle file;        // read (and, for a file with more than one link, write), locked
  bool writable = false;  // opened for writing too: it is written in place
  std::string path;       // as given
  std::string target;     // the file's own name: the path, or where the link at the path leads
  FileStatus read;        // when it was read
  std::string backup;     // the backup path, once a backup was written
  std::string note;       // the path of the note beside the backup
  TraceFunction trace;

  void Trace(const std::string& text) const {
    if (trace) trace(text);
  }

  // Empty while the file's own name leads to the file read; else why not.
  std::string WhyNotAtItsName() const {
    FileHandle named(CreateFileA(
        target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!named.valid()) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        return "The file was moved or deleted since it was read";
      }
      return ErrorText(code);
    }
    BY_HANDLE_FILE_INFORMATION now;
    if (!GetFileInformationByHandle(named.get(), &now)) return LastErrorText();
    if ((now.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        !SameFile(now, read.info)) {
      return "The file was replaced since it was read";
    }
    // Deleted while this process holds it: the name stays until the last handle is closed.
    FILE_STANDARD_INFO standard{};
    if (GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard) &&
        standard.DeletePending) {
      return "The file was moved or deleted since it was read";
    }
    return {};
  }

  // Empty while the file's own name leads to the file read and it is unchanged since; else why.
  std::string WhyNotAsRead() const {
    std::string why = WhyNotAtItsName();
    if (!why.empty()) return why;
    FileStatus now;
    if (!GetStatus(file.get(), now)) return LastErrorText();
    if (!SameContentStamp(now, read)) return "The file was changed since it was read";
    return {};
  }

  // Waits for the lock on all of the file, saying so once when that takes longer than a second.
  // Where the system refuses such locks, says so and goes on without one.
  void Lock() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    bool waiting = false;
    for (;;) {
      OVERLAPPED whole{};
      const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (waiting ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
      if (LockFileEx(file.get(), flags, 0, MAXDWORD, MAXDWORD, &whole)) return;
      if (GetLastError() != ERROR_LOCK_VIOLATION || waiting) break;
      if (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      Trace("Wait for file " + Quoted(path) + ": another program holds it.");
      waiting = true;
    }
    const std::string reason = LastErrorText();
    Trace("File " + Quoted(path) + " could not be locked (" + reason +
          "): going on without the lock.");
  }
};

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

}  // namespace

struct SourceFile::Impl : HeldSource {};

// ---- FileRewrite -------------------------------------------------------------------------------

struct FileRewrite::Impl final : interrupt::Undo {
  HeldSource* source = nullptr;
  std::string_view as_read;
  NewFile file;  // through a new file
  // In place:
  bool in_place = false;
  unsigned long long written = 0;
  unsigned long long extent = 0;    // the bytes from the start that may hold this run's text
  unsigned long long expected = 0;  // the file's size after this run's own last change to it
  std::string note;                 // the note beside the backup, while it stands
  bool finished = false;

  ~Impl() {
    if (!in_place || finished) return;
    interrupt::Block block;
    finished = true;
    if (extent > 0) {
      PutBack();
    } else {
      RemoveNote();
    }
    interrupt::Unregister(*this);
  }

  // An interruption puts the text as read back; the note goes once that worked.
  void Run() noexcept override {
    if (extent > 0 && PutBackText(source->file.get(), as_read, extent) != ERROR_SUCCESS) return;
    if (!note.empty()) DeleteFileA(note.c_str());
  }

  bool WriteNote(std::string& error) {
    if (source->backup.empty()) return true;
    NewFile::Impl note_file;
    if (!note_file.Create(source->note, 0, error) ||
        !note_file.Write(shared::NoteText(NameOf(source->backup), "\r\n"), error) ||
        !note_file.Flush(error) || !note_file.MoveIntoPlace(error)) {
      return false;
    }
    note = source->note;
    return true;
  }
  void RemoveNote() {
    if (!note.empty()) DeleteFileA(note.c_str());
    note.clear();
  }

  bool BeginInPlace(std::uint64_t size, std::string& error) {
    if (!source->writable) {
      error = ErrorText(ERROR_ACCESS_DENIED);
      return false;
    }
    {
      interrupt::Block block;
      if (!WriteNote(error)) return false;
      in_place = true;
      interrupt::Register(*this);
    }
    // The file is written through the handle it was read and is held by, checked unchanged
    // (BeginRewrite) before a byte of it is reserved.
    if (Reserve(source->file.get(), size, error)) {
      error = Changed(SizeOf(source->read.info));  // reserving never changes the size
      if (error.empty()) return true;
    }
    interrupt::Block block;
    finished = true;
    RemoveNote();
    interrupt::Unregister(*this);
    return false;
  }

  // Empty while nobody but this run changed the file since its last change (and, with
  // `at_its_name`, the file's name still leads to it); else why. Held without write sharing,
  // the file cannot be written by others meanwhile; its size is compared all the same. (Its times
  // are not: some file systems move them for this run's own writes only later.)
  std::string WhyChangedMeanwhile(bool at_its_name) const {
    LARGE_INTEGER now{};
    if (!GetFileSizeEx(source->file.get(), &now)) return LastErrorText();
    if (static_cast<unsigned long long>(now.QuadPart) != expected) {
      return "The file was changed since it was read";
    }
    return at_its_name ? source->WhyNotAtItsName() : std::string();
  }
  // Records the file's size after a change of this run's own, which leaves the file `size`
  // bytes long.
  std::string Changed(unsigned long long size) {
    LARGE_INTEGER now{};
    if (!GetFileSizeEx(source->file.get(), &now)) return LastErrorText();
    expected = static_cast<unsigned long long>(now.QuadPart);
    if (expected != size) return "The file was changed since it was read";
    return {};
  }

  bool Write(std::string_view bytes, std::string& error) {
    interrupt::Block block;  // the piece is written whole before an interruption puts back
    error = WhyChangedMeanwhile(false);
    if (error.empty()) {
      extent = std::max<unsigned long long>(extent, written + bytes.size());
      const unsigned long long size = expected;
      if (!WriteAllAt(source->file.get(), bytes.data(), bytes.size(), written)) {
        error = LastErrorText();
      } else {
        written += bytes.size();
        error = Changed(std::max(size, written));
      }
    }
    if (error.empty()) return true;
    error = FailedInPlace(error);
    return false;
  }

  // Cuts the file to the text written and flushes it; checked for changes by others right before
  // and after.
  bool Finish(std::string& error) {
    interrupt::Block block;
    error = WhyChangedMeanwhile(true);
    if (error.empty()) {
      if (!Truncate(source->file.get(), written)) {
        error = LastErrorText();
      } else {
        error = Changed(written);
        if (error.empty() && !FlushFileBuffers(source->file.get())) error = LastErrorText();
        if (error.empty()) error = WhyChangedMeanwhile(true);
      }
    }
    if (!error.empty()) {
      error = FailedInPlace(error);
      return false;
    }
    finished = true;
    RemoveNote();
    interrupt::Unregister(*this);
    return true;
  }

  // Puts the text as read back in place. Empty when that worked (the note is then removed);
  // otherwise the reason, and the note stays.
  std::string PutBack() {
    const DWORD failure = PutBackText(source->file.get(), as_read, extent);
    if (failure != ERROR_SUCCESS) return ErrorText(failure);
    RemoveNote();
    return {};
  }

  std::string FailedInPlace(const std::string& reason) {
    interrupt::Block block;
    finished = true;
    const std::string put_back = PutBack();
    interrupt::Unregister(*this);
    if (put_back.empty()) return reason;
    return reason + "; putting the text as read back failed too (" + put_back +
           "), the backup holds it";
  }
};

FileRewrite::FileRewrite() = default;
FileRewrite::~FileRewrite() = default;

bool FileRewrite::Write(std::string_view bytes, std::string& error) {
  if (!impl_ || impl_->finished) {
    error = ErrorText(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!impl_->in_place) return impl_->file.Write(bytes, error);
  return impl_->Write(bytes, error);
}

bool FileRewrite::Finish(std::string& error) {
  if (!impl_ || impl_->finished) {
    error = ErrorText(ERROR_INVALID_HANDLE);
    return false;
  }
  Impl& r = *impl_;
  if (r.in_place) return r.Finish(error);
  r.finished = true;
  NewFile::Impl* file = r.file.impl_.get();
  if (file == nullptr) {
    error = ErrorText(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!file->Flush(error)) {
    r.file.Abandon();
    return false;
  }
  error = r.source->WhyNotAsRead();
  if (!error.empty()) {
    r.file.Abandon();
    return false;
  }
  // ReplaceFileA gives the new file the access rules and named streams of the file it replaces,
  // which stays held (and locked) by this process until the end; its attributes are given here
  // as well, where ReplaceFileA does not carry them. (Full paths: Wine's ReplaceFileA refuses
  // relative ones.)
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = GetFileAttributesA(r.source->target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kept) != 0) {
    SetFileAttributesA(file->name.c_str(), attributes & kept);
  }
  interrupt::Block block;
  if (!ReplaceFileA(FullPath(r.source->target).c_str(), FullPath(file->name).c_str(), nullptr,
                    REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                    nullptr)) {
    error = LastErrorText();
    r.file.Abandon();
    return false;
  }
  file->name.clear();  // moved: nothing left to remove
  interrupt::Unregister(*file);
  r.file.Abandon();
  return true;
}

// ---- SourceFile --------------------------------------------------------------------------------

SourceFile::SourceFile() = default;
SourceFile::~SourceFile() = default;

bool SourceFile::Open(const std::string& path, std::string& bytes, std::string& error,
                      const TraceFunction& trace) {
  impl_.reset();
  auto held = std::make_unique<Impl>();
  held->path = path;
  held->trace = trace;
  for (int attempt = 0;; ++attempt) {
    held->file.reset(win32::OpenDiskFile(path, GENERIC_READ, error));
    if (!held->file.valid()) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(held->file.get(), &info)) {
      error = LastErrorText();
      return false;
    }
    held->writable = false;
    if (info.nNumberOfLinks > 1) {
      // A file with more than one link keeps its identity: it is written in place, through the
      // handle it is held by. (A read-only one is read all the same; writing it fails later.)
      std::string ignored;
      held->file.reset();
      held->file.reset(win32::OpenDiskFile(path, GENERIC_READ | GENERIC_WRITE, ignored));
      held->writable = held->file.valid();
      if (!held->writable) held->file.reset(win32::OpenDiskFile(path, GENERIC_READ, error));
      if (!held->file.valid()) return false;
    }
    // Wait while another formatter holds the file.
    held->Lock();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    held->target =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
            ? FinalPath(held->file.get(), path)
            : path;
    // The formatter waited for may have moved its result over the file: then the path leads to
    // a new file, and that one is to be formatted (and locked).
    FileHandle named(CreateFileA(held->target.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION now, held_info;
    if (named.valid() && GetFileInformationByHandle(named.get(), &now) &&
        GetFileInformationByHandle(held->file.get(), &held_info) && SameFile(now, held_info)) {
      break;
    }
    if (attempt == 100) {
      error = "The file was replaced again and again while waiting for it";
      return false;
    }
  }
  // A backup that a note protects holds the only complete text of its file: it is not formatted,
  // under whichever of its names it is given.
  for (const std::string& name : {held->path, held->target}) {
    if (!name.ends_with('~')) continue;
    error = WhyProtected(name);
    if (!error.empty()) return false;
  }
  // The status before and after reading must agree, or the file changed while it was read.
  for (int attempt = 0;; ++attempt) {
    FileStatus before, after;
    LARGE_INTEGER start{};
    if (!GetStatus(held->file.get(), before) ||
        !SetFilePointerEx(held->file.get(), start, nullptr, FILE_BEGIN)) {
      error = LastErrorText();
      return false;
    }
    bytes.clear();
    const unsigned long long size = SizeOf(before.info);
    if (size < bytes.max_size()) bytes.reserve(static_cast<std::size_t>(size));
    char chunk[1 << 16];
    for (;;) {  // to the end rather than trusting the size
      DWORD n = 0;
      if (!ReadFile(held->file.get(), chunk, sizeof chunk, &n, nullptr)) {
        error = LastErrorText();
        return false;
      }
      if (n == 0) break;
      bytes.append(chunk, n);
    }
    if (!GetStatus(held->file.get(), after)) {
      error = LastErrorText();
      return false;
    }
    if (SameContentStamp(before, after)) {
      held->read = after;
      break;
    }
    if (attempt == 3) {
      error = "The file changed while it was read";
      return false;
    }
  }
  impl_ = std::move(held);
  return true;
}

bool SourceFile::WriteBackup(const std::string& backup_path, std::string_view bytes,
                             std::string& error) {
  if (!impl_) {
    error = ErrorText(ERROR_INVALID_HANDLE);
    return false;
  }
  const DWORD attributes = GetFileAttributesA(backup_path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = ErrorText(ERROR_ACCESS_DENIED);  // what writing a directory as a file gives here
    return false;
  }
  // (A file with one link cannot be replaced by its backup and lose a link; one with more is
  // written in place, where the times are not compared.)
  if (SameName(backup_path, impl_->path) || SameName(backup_path, impl_->target)) {
    error = "The backup file is the file itself";
    return false;
  }
  // A note left by a run interrupted while it wrote the file in place: unless the file holds all
  // of the backup's text again, the backup holds the only complete text and must stay. Only a
  // note and a backup that this user (or an administrator) made count.
  const std::string note = NotePath(backup_path);
  const Owned note_state = InspectNote(note);
  if (note_state != Owned::kNothing) {
    std::string backed_up;
    const Owned backup_state =
        note_state == Owned::kMine ? ReadOwnBackup(backup_path, backed_up) : Owned::kNothing;
    error = shared::WhyNoteKeepsBackup(note_state, backup_state, backed_up == bytes,
                                       EscapeForDisplay(note));
    if (!error.empty()) return false;
    DeleteFileA(note.c_str());  // stale: the file holds the backup's text again
  }
  NewFile::Impl copy;  // removed again unless moved into place
  if (!copy.Create(backup_path, READ_CONTROL | WRITE_DAC, error) ||
      !CopyAccessRules(impl_->file.get(), copy.file.get(), error) || !copy.Write(bytes, error) ||
      !copy.Flush(error) || !copy.MoveIntoPlace(error)) {
    return false;
  }
  impl_->backup = backup_path;
  impl_->note = note;
  return true;
}

bool SourceFile::BeginRewrite(std::string_view as_read, const std::function<std::uint64_t()>& size,
                              FileRewrite& rewrite, std::string& error, InPlace in_place) {
  rewrite.impl_.reset();
  if (!impl_) {
    error = ErrorText(ERROR_INVALID_HANDLE);
    return false;
  }
  error = impl_->WhyNotAsRead();
  if (!error.empty()) return false;
  const DWORD attributes = GetFileAttributesA(impl_->target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    error = ErrorText(ERROR_ACCESS_DENIED);
    return false;
  }
  auto r = std::make_unique<FileRewrite::Impl>();
  r->source = impl_.get();
  r->as_read = as_read;
  if (impl_->writable) {
    if (in_place == InPlace::OnlyWithBackup && impl_->backup.empty()) {
      error =
          "The file can only be written in place (it has more than one link), and that needs its "
          "backup";
      return false;
    }
    if (!r->BeginInPlace(size(), error)) return false;
  } else {
    r->file.impl_ = std::make_unique<NewFile::Impl>();
    if (!r->file.impl_->Create(impl_->target, 0, error)) return false;
  }
  rewrite.impl_ = std::move(r);
  return true;
}

// ---- ReplaceFileBytes --------------------------------------------------------------------------

bool ReplaceFileBytes(const std::string& path, std::string_view bytes, std::string& error) {
  if (!NameExists(path)) {
    NewFile file;
    return file.Create(path, error) && file.Write(bytes, error) && file.Commit(error);
  }
  SourceFile file;
  std::string as_read;
  FileRewrite rewrite;
  return file.Open(path, as_read, error) &&
         file.BeginRewrite(
             as_read, [&bytes] { return std::uint64_t{bytes.size()}; }, rewrite, error) &&
         rewrite.Write(bytes, error) && rewrite.Finish(error);
}

}  // namespace brenvik::platform
