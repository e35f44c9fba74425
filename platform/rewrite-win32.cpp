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

#include "platform/handle-win32.h"

namespace brenvik::platform {

using win32::FileHandle;
using win32::LastErrorText;

namespace {

// Appended to a backup path: the note that stands beside the backup while its file is written
// in place.
constexpr std::string_view kUnfinishedNote = ".brenvik-unfinished";

std::string ErrorText(DWORD code) { return SystemErrorText(static_cast<int>(code)); }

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

// Writes all of `bytes` at `offset` (or at the current position when offset is negative).
bool WriteAll(HANDLE file, std::string_view bytes, long long offset, std::string& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    OVERLAPPED at{};
    if (offset >= 0) {
      const auto position = static_cast<unsigned long long>(offset) + done;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
    }
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, piece, &written, offset >= 0 ? &at : nullptr)) {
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
bool SameContentStamp(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
         CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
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

}  // namespace

// ---- NewFile ---------------------------------------------------------------------------------

struct NewFile::Impl {
  FileHandle file;
  std::string name;  // while it is not moved into place
  std::string target;
  DWORD create_error = 0;  // why Create failed

  ~Impl() {
    file.reset();
    if (!name.empty()) DeleteFileA(name.c_str());
  }

  bool Create(const std::string& target_path, DWORD access, std::string& error) {
    target = target_path;
    file.reset(CreateBeside(target, GENERIC_READ | GENERIC_WRITE | access, name));
    if (file.valid()) return true;
    create_error = GetLastError();
    error = ErrorText(create_error);
    return false;
  }
  bool Write(std::string_view bytes, std::string& error) {
    return WriteAll(file.get(), bytes, -1, error);
  }
  bool Flush(std::string& error) {
    if (!FlushFileBuffers(file.get()) || !file.Close()) {
      error = LastErrorText();
      return false;
    }
    return true;
  }
  bool MoveIntoPlace(std::string& error) {
    if (!MoveFileExA(name.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      error = LastErrorText();
      return false;
    }
    name.clear();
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
  BY_HANDLE_FILE_INFORMATION read{};  // when it was read
  std::string backup;                 // the backup path, once a backup was written

  // Empty while the file's own name leads to the file read and it is unchanged since; else why.
  std::string WhyNotAsRead() const {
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
        !SameFile(now, read)) {
      return "The file was replaced since it was read";
    }
    if (!GetFileInformationByHandle(file.get(), &now)) return LastErrorText();
    if (!SameContentStamp(now, read)) return "The file was changed since it was read";
    // Deleted while this process holds it: the name stays until the last handle is closed.
    FILE_STANDARD_INFO standard{};
    if (GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard) &&
        standard.DeletePending) {
      return "The file was moved or deleted since it was read";
    }
    return {};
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

struct FileRewrite::Impl {
  HeldSource* source = nullptr;
  std::string_view as_read;
  NewFile file;  // through a new file
  bool in_place = false;
  unsigned long long written = 0;
  std::string note;  // the note beside the backup, while it stands
  bool finished = false;

  ~Impl() {
    if (!in_place || finished) return;
    if (written > 0) {
      PutBack();
    } else {
      RemoveNote();
    }
  }

  bool WriteNote(std::string& error) {
    if (source->backup.empty()) return true;
    const std::string path = source->backup + std::string(kUnfinishedNote);
    const std::string text = "Brenvik was writing the file \"" + source->path +
                             "\" in place when it stopped.\r\n\"" + source->backup +
                             "\" holds its text as read.\r\nCheck the file, copy the backup over "
                             "it if the file is incomplete, then delete this note.\r\n";
    NewFile note_file;
    if (!note_file.Create(path, error) || !note_file.Write(text, error) ||
        !note_file.Commit(error)) {
      return false;
    }
    note = path;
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
    if (!WriteNote(error)) return false;
    if (!Reserve(source->file.get(), size, error)) {
      RemoveNote();
      return false;
    }
    in_place = true;
    return true;
  }

  bool Truncate(unsigned long long size) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(source->file.get(), at, nullptr, FILE_BEGIN) &&
           SetEndOfFile(source->file.get());
  }

  // Puts the text as read back in place. Empty when that worked (the note is then removed);
  // otherwise the reason, and the note stays.
  std::string PutBack() {
    std::string error;
    if (WriteAll(source->file.get(), as_read, 0, error)) {
      if (Truncate(as_read.size()) && FlushFileBuffers(source->file.get())) {
        RemoveNote();
        return {};
      }
      error = LastErrorText();
    }
    return error;
  }

  std::string FailedInPlace(const std::string& reason) {
    finished = true;
    const std::string put_back = PutBack();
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
  Impl& r = *impl_;
  if (!r.in_place) return r.file.Write(bytes, error);
  if (WriteAll(r.source->file.get(), bytes, static_cast<long long>(r.written), error)) {
    r.written += bytes.size();
    return true;
  }
  error = r.FailedInPlace(error);
  return false;
}

bool FileRewrite::Finish(std::string& error) {
  if (!impl_ || impl_->finished) {
    error = ErrorText(ERROR_INVALID_HANDLE);
    return false;
  }
  Impl& r = *impl_;
  r.finished = true;
  if (r.in_place) {
    if (!r.Truncate(r.written) || !FlushFileBuffers(r.source->file.get())) {
      error = r.FailedInPlace(LastErrorText());
      return false;
    }
    r.RemoveNote();
    return true;
  }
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
  if (!ReplaceFileA(FullPath(r.source->target).c_str(), FullPath(file->name).c_str(), nullptr,
                    REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                    nullptr)) {
    error = LastErrorText();
    r.file.Abandon();
    return false;
  }
  file->name.clear();  // moved: nothing left to remove
  r.file.Abandon();
  return true;
}

// ---- SourceFile --------------------------------------------------------------------------------

SourceFile::SourceFile() = default;
SourceFile::~SourceFile() = default;

bool SourceFile::Open(const std::string& path, std::string& bytes, std::string& error) {
  impl_.reset();
  auto held = std::make_unique<Impl>();
  held->path = path;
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
    // Wait while another formatter holds the file (a lock on all of it). Without such locks the
    // file is formatted without one.
    OVERLAPPED whole{};
    LockFileEx(held->file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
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
  // The status before and after reading must agree, or the file changed while it was read.
  for (int attempt = 0;; ++attempt) {
    BY_HANDLE_FILE_INFORMATION before, after;
    LARGE_INTEGER start{};
    if (!GetFileInformationByHandle(held->file.get(), &before) ||
        !SetFilePointerEx(held->file.get(), start, nullptr, FILE_BEGIN)) {
      error = LastErrorText();
      return false;
    }
    bytes.clear();
    const unsigned long long size =
        (static_cast<unsigned long long>(before.nFileSizeHigh) << 32) | before.nFileSizeLow;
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
    if (!GetFileInformationByHandle(held->file.get(), &after)) {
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
  if (SameName(backup_path, impl_->path) || SameName(backup_path, impl_->target)) {
    error = "The backup file is the file itself";
    return false;
  }
  const std::string note = backup_path + std::string(kUnfinishedNote);
  if (GetFileAttributesA(note.c_str()) != INVALID_FILE_ATTRIBUTES) {
    std::string backed_up, ignored;
    if (!ReadFileBytes(backup_path, backed_up, ignored) || backed_up != bytes) {
      error =
          "An earlier run was interrupted while it wrote the file in place: the backup holds the "
          "text as read, and the note beside it says what to do";
      return false;
    }
    DeleteFileA(note.c_str());
  }
  NewFile::Impl copy;  // removed again unless moved into place
  if (!copy.Create(backup_path, READ_CONTROL | WRITE_DAC, error) ||
      !CopyAccessRules(impl_->file.get(), copy.file.get(), error) || !copy.Write(bytes, error) ||
      !copy.Flush(error) || !copy.MoveIntoPlace(error)) {
    return false;
  }
  impl_->backup = backup_path;
  return true;
}

bool SourceFile::BeginRewrite(std::string_view as_read, const std::function<std::uint64_t()>& size,
                              FileRewrite& rewrite, std::string& error) {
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
