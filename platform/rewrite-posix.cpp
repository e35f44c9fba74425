// POSIX implementations of rewriting files without loss: NewFile, FileRewrite, SourceFile and
// ReplaceFileBytes. Platform.h states the rules they keep; the comments here say how.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/fd-posix.h"
#include "platform/interrupt.h"
#include "platform/shared.h"

namespace brenvik::platform {

using posix::FileDescriptor;
using shared::kUnfinishedNote;
using shared::Owned;

namespace {

// Why a file that must be written in place is not, when no backup of it was written.
constexpr const char* kInPlaceNeedsBackup =
    "The file can only be written in place (it has more than one link, or a new file cannot take "
    "its owner, group or attributes), and that needs its backup";

std::string ErrnoText() { return SystemErrorText(errno); }

// A path as output lines show it.
std::string Quoted(const std::string& path) {
  std::string text = "\"";
  text += EscapeForDisplay(path);
  text += '"';
  return text;
}

// The directory part of a path with its final "/" ("" for a bare name), and the name after it.
std::string DirectoryPrefix(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string DirectoryOf(const std::string& path) {
  const std::string prefix = DirectoryPrefix(path);
  return prefix.empty() ? "." : prefix;
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
// Size, modification time and change time: a change of the text that puts the modification time
// back (touch -r, cp -p, rsync -t) still moves the change time, which no program can set.
bool SameContentStamp(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

constexpr mode_t kSetIdBits = S_ISUID | S_ISGID;

std::string RandomCharacters() {
  static std::mt19937_64 random = [] {
    std::random_device device;
    std::seed_seq seed{
        device(), device(), static_cast<unsigned>(::getpid()),
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937_64(seed);
  }();
  static constexpr std::string_view kCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string text(6, ' ');
  for (char& c : text) c = kCharacters[random() % kCharacters.size()];
  return text;
}

// Creates a new file exclusively beside `target` with creation mode `mode` (less the umask) and
// sets `name` to its name: the target's name + ".brenvik-" + random characters, or, where that
// is too long for the file system, "brenvik-" + random characters. Returns the descriptor, or
// -1 with errno set.
int CreateBeside(const std::string& target, mode_t mode, std::string& name) {
  bool short_name = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = DirectoryPrefix(target) + (short_name ? std::string() : NameOf(target) + ".") +
           "brenvik-" + RandomCharacters();
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return fd;
    if (errno == ENAMETOOLONG && !short_name) {
      short_name = true;
      continue;
    }
    if (errno != EEXIST) break;
  }
  const int saved = errno;
  name.clear();
  errno = saved;
  return -1;
}

// Flushes the directory holding `path`, so that a name moved into it is on the disk too. The move
// has been made either way; empty when the flush was made or the file system cannot flush a
// directory (EINVAL), otherwise the trace line that says why it was not.
std::string SyncDirectoryOf(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0 && (::fsync(dir.get()) == 0 || errno == EINVAL)) return {};
  return "Folder " + Quoted(directory) + " could not be flushed to disk: " + ErrnoText() + ".";
}

// Writes all of `size` bytes at `offset`. Only system calls: the interrupt handler uses it too.
// False with errno set (ENOSPC for a write that wrote nothing).
bool WriteAllAt(int fd, const char* data, std::size_t size, off_t offset) noexcept {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes all of `bytes` at the current position.
bool WriteAll(int fd, std::string_view bytes, std::string& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = ErrnoText();
      return false;
    }
    if (n == 0) {
      error = SystemErrorText(ENOSPC);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reserves `size` bytes of disk space for the file without changing its length, so that a full
// disk shows before a byte of the file changed. True where the file system cannot reserve: the
// write then goes ahead without.
bool Reserve(int fd, std::uint64_t size) {
#if defined(__linux__)
  return size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ||
         errno == EOPNOTSUPP || errno == ENOSYS;
#else
  (void)fd;
  (void)size;
  return true;
#endif
}

// Puts the text as read back into a file written in place: `as_read` over its start, and right
// behind it whatever another program added behind the bytes this run may have written (those
// from max(size as read, `extent`) on), the file cut there; set-ID bits of `mode` are given back
// where this user may set them (a write takes them away). Nothing but system calls and a buffer
// on the stack: the interrupt handler calls it too. Returns 0 or the errno of the failure.
int PutBackText(int fd, std::string_view as_read, std::uint64_t extent, mode_t mode) noexcept {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  const std::uint64_t size = as_read.size();
  const std::uint64_t from = std::max(size, extent);
  const auto end = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t tail = end > from ? end - from : 0;
  if (tail > 0 && from > size) {  // moved to the left, piece by piece from its start
    char buffer[1 << 15];
    std::uint64_t moved = 0;
    while (moved < tail) {
      const ssize_t got = ::pread(fd, buffer, std::min<std::uint64_t>(sizeof buffer, tail - moved),
                                  static_cast<off_t>(from + moved));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno;
      if (got == 0) break;  // cut short meanwhile
      if (!WriteAllAt(fd, buffer, static_cast<std::size_t>(got), static_cast<off_t>(size + moved)))
        return errno;
      moved += static_cast<std::uint64_t>(got);
    }
    tail = moved;
  }
  if (!WriteAllAt(fd, as_read.data(), as_read.size(), 0) ||
      ::ftruncate(fd, static_cast<off_t>(size + tail)) != 0) {
    return errno;
  }
  if ((mode & kSetIdBits) != 0) ::fchmod(fd, mode & 07777);  // refused to anyone but the owner
  return ::fsync(fd) == 0 ? 0 : errno;
}

// ---- Extended attributes -------------------------------------------------------------------

struct AttributeCopy {
  bool all = true;  // every extended attribute came over
  bool acl = true;  // the access control list came over, or there was none to bring
};

#if defined(__linux__)
// The access control list of a file is the extended attribute of this name on Linux, so copying
// the attributes copies the list without a library for it.
constexpr char kAccessAcl[] = "system.posix_acl_access";

// Reads a list or a value of unknown size: `call(buffer, size)` as flistxattr or fgetxattr.
template <typename Call>
bool ReadAttributeBytes(Call&& call, std::string& bytes) {
  for (;;) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return false;
    bytes.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = call(bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grown in between: ask again
  }
}

// Gives `to` the extended attributes of `from`: every one `from` has, and no access control list
// that `from` lacks (a new file inherits one from a directory's default list).
AttributeCopy CopyAttributes(int from, int to) {
  AttributeCopy copy;
  std::string list;
  if (!ReadAttributeBytes([from](char* b, std::size_t n) { return ::flistxattr(from, b, n); },
                          list)) {
    if (errno != ENOTSUP) copy.all = copy.acl = false;  // ENOTSUP: none on this file system
    list.clear();
  }
  bool has_acl = false;
  for (std::size_t pos = 0; pos < list.size();) {
    const std::string name = list.c_str() + pos;
    pos += name.size() + 1;
    std::string value;
    const bool ok =
        ReadAttributeBytes(
            [from, &name](char* b, std::size_t n) { return ::fgetxattr(from, name.c_str(), b, n); },
            value) &&
        ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0;
    if (name == kAccessAcl) {
      has_acl = true;
      copy.acl = ok;
    }
    copy.all = copy.all && ok;
  }
  if (!has_acl && ::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
    copy.all = copy.acl = false;
  }
  return copy;
}
#else
AttributeCopy CopyAttributes(int, int) { return {}; }
#endif

// The backup takes what it can of the file's metadata, but never grants more than the file did:
// with a group other than the file's, the group bits are cut to what the file gives everyone;
// without the file's access control list (whose mask the group bits show), to nothing. With
// `owner_only`, group and others get nothing at all. Set-ID bits are not given to a copy.
bool GiveBackupMetadata(int from, const struct stat& st, int to, bool owner_only,
                        std::string& error) {
  const bool group = ::fchown(to, st.st_uid, st.st_gid) == 0 ||
                     ::fchown(to, static_cast<uid_t>(-1), st.st_gid) == 0;
  const AttributeCopy copy = CopyAttributes(from, to);
  mode_t mode = st.st_mode & 0777;
  const mode_t group_bits = (mode >> 3) & 07;
  const mode_t other_bits = mode & 07;
  if (owner_only) {
    mode &= 0700;
  } else if (!copy.acl) {
    mode &= 0707;
  } else if (!group) {
    mode = (mode & 0707) | ((group_bits & other_bits) << 3);
  }
  if (::fchmod(to, mode) != 0) {
    error = ErrnoText();
    return false;
  }
  return true;
}

// The new text of a file moved over it must carry all of its metadata; false when some of it
// cannot be given (another owner, a group the process is not in, an attribute it may not set).
// The set-ID bits are given here to find out whether they can be; writing takes them away again,
// and they are given once more after the last write.
bool GiveRewriteMetadata(int from, const struct stat& st, int to) {
  if (::fchown(to, st.st_uid, st.st_gid) != 0) return false;
  if (!CopyAttributes(from, to).all) return false;
  // Last: a change of owner clears the set-user-ID and set-group-ID bits.
  if (::fchmod(to, st.st_mode & 07777) != 0) return false;
  struct stat now;  // the system may drop bits without an error (set-group-ID)
  return ::fstat(to, &now) == 0 && now.st_uid == st.st_uid && now.st_gid == st.st_gid &&
         (now.st_mode & 07777) == (st.st_mode & 07777);
}

// ---- Names of a file -------------------------------------------------------------------------

// The names from `path` to the file it leads to, symbolic link by symbolic link: `path` first,
// the file's own name (no link) last. False with errno set when a name cannot be followed.
bool FollowLinks(const std::string& path, std::vector<std::string>& names) {
  names.assign(1, path);
  for (int hop = 0; hop <= 40; ++hop) {
    struct stat st;
    if (::lstat(names.back().c_str(), &st) != 0) return false;
    if (!S_ISLNK(st.st_mode)) return true;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(names.back().c_str(), link.data(), link.size());
      if (n < 0) return false;
      if (static_cast<std::size_t>(n) < link.size()) {
        link.resize(static_cast<std::size_t>(n));
        break;
      }
      link.resize(link.size() * 2);
    }
    names.push_back(link.starts_with('/') ? link : DirectoryPrefix(names.back()) + link);
  }
  errno = ELOOP;
  return false;
}

// True when `a` and `b` stand in the same directory.
bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat da, db;
  return ::stat(DirectoryOf(a).c_str(), &da) == 0 && ::stat(DirectoryOf(b).c_str(), &db) == 0 &&
         SameInode(da, db);
}

// True when `a` and `b` are the same directory entry: the same name in the same directory.
bool SameEntry(const std::string& a, const std::string& b) {
  return NameOf(a) == NameOf(b) && SameDirectory(a, b);
}

// ---- The note of an interrupted write in place ------------------------------------------------

// The note beside the backup at `backup`: the backup's path with kUnfinishedNote appended, or,
// where that name is longer than the file system allows, a shorter one (shared::ShortNoteName).
std::string NotePath(const std::string& backup) {
  std::string full = backup + std::string(kUnfinishedNote);
  struct stat st;
  if (::lstat(full.c_str(), &st) == 0 || errno != ENAMETOOLONG) return full;
  const long max = ::pathconf(DirectoryOf(backup).c_str(), _PC_NAME_MAX);
  return DirectoryPrefix(backup) +
         shared::ShortNoteName(NameOf(backup), max > 0 ? static_cast<std::size_t>(max) : 255);
}

bool MineOrRoot(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// What stands at the note's path. A note is never opened: its name and owner say enough. (A
// name that cannot even be looked at is no note: the backup beside it cannot be written either.)
Owned InspectNote(const std::string& note) {
  struct stat st;
  if (::lstat(note.c_str(), &st) != 0) return Owned::kNothing;
  if (!S_ISREG(st.st_mode)) return Owned::kNotRegular;
  return MineOrRoot(st) ? Owned::kMine : Owned::kOther;
}

// Reads the backup beside a note: only when it is a regular file of this user (or root), which
// its status says before it is opened; opened without following a link or waiting for a writer,
// in case something else stands there by then.
Owned ReadOwnBackup(const std::string& path, std::string& bytes) {
  struct stat named;
  if (::lstat(path.c_str(), &named) != 0) return errno == ENOENT ? Owned::kNothing : Owned::kOther;
  if (!S_ISREG(named.st_mode)) return Owned::kNotRegular;
  if (!MineOrRoot(named)) return Owned::kOther;
  FileDescriptor fd(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Owned::kNothing;
    return errno == ELOOP ? Owned::kNotRegular : Owned::kOther;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Owned::kNotRegular;
  if (!MineOrRoot(st)) return Owned::kOther;
  std::string ignored;
  return posix::ReadToEnd(fd.get(), st, bytes, ignored) ? Owned::kMine : Owned::kOther;
}

// Why a file that a note stands beside may not be formatted, or nothing when no note is there.
std::string WhyProtected(const std::string& path) {
  const std::string note = NotePath(path);
  return shared::WhyNoteProtects(InspectNote(note), EscapeForDisplay(note));
}

}  // namespace

// ---- NewFile ---------------------------------------------------------------------------------

struct NewFile::Impl final : interrupt::Undo {
  FileDescriptor fd;
  std::string name;  // while it is not moved into place
  std::string target;
  int create_errno = 0;    // why Create failed
  std::string not_synced;  // the trace line of a directory that could not be flushed, if any

  ~Impl() {
    if (name.empty()) return;
    interrupt::Block block;
    ::unlink(name.c_str());
    interrupt::Unregister(*this);
  }
  // An interruption removes the file before it is moved into place.
  void Run() noexcept override {
    if (!name.empty()) ::unlink(name.c_str());
  }

  // Creates it with creation mode `mode`; false with errno set.
  bool Create(const std::string& target_path, mode_t mode, std::string& error) {
    target = target_path;
    interrupt::Block block;
    fd.reset(CreateBeside(target, mode, name));
    if (fd.get() >= 0) {
      interrupt::Register(*this);
      return true;
    }
    create_errno = errno;
    error = SystemErrorText(create_errno);
    return false;
  }
  bool Write(std::string_view bytes, std::string& error) {
    return WriteAll(fd.get(), bytes, error);
  }
  // Starts writing the file's data to the disk without waiting for it, so that the flush that
  // must follow finds the work done or under way.
  void StartFlush() {
#if defined(__linux__)
    ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  }
  bool Flush(std::string& error) {
    if (::fsync(fd.get()) != 0 || !fd.Close()) {
      error = ErrnoText();
      return false;
    }
    return true;
  }
  // Moves it over the target; with `sync_directory` the move is flushed to disk as well.
  bool MoveIntoPlace(std::string& error, bool sync_directory = true) {
    {
      interrupt::Block block;
      if (::rename(name.c_str(), target.c_str()) != 0) {
        error = ErrnoText();
        return false;
      }
      name.clear();
      interrupt::Unregister(*this);
    }
    if (sync_directory) not_synced = SyncDirectoryOf(target);
    return true;
  }
};

NewFile::NewFile() = default;
NewFile::~NewFile() = default;

bool NewFile::Create(const std::string& target, std::string& error) {
  impl_ = std::make_unique<Impl>();
  if (impl_->Create(target, 0666, error)) return true;
  Abandon();
  return false;
}

bool NewFile::Write(std::string_view bytes, std::string& error) {
  if (impl_ && impl_->Write(bytes, error)) return true;
  if (!impl_) error = SystemErrorText(EBADF);
  Abandon();
  return false;
}

bool NewFile::Commit(std::string& error) {
  if (impl_ && impl_->Flush(error) && impl_->MoveIntoPlace(error)) {
    impl_.reset();
    return true;
  }
  if (!impl_) error = SystemErrorText(EBADF);
  Abandon();
  return false;
}

void NewFile::Abandon() { impl_.reset(); }

// ---- SourceFile --------------------------------------------------------------------------------

namespace {

// What a SourceFile holds from its reading on; a FileRewrite refers to it.
struct HeldSource {
  FileDescriptor fd;               // open for reading and locked
  std::vector<std::string> names;  // from the path given to the file's own name
  struct stat read {};             // the file's status when it was read
  std::string backup;              // the backup path, once a backup was written
  std::string note;                // the path of the note beside the backup
  FileDescriptor backup_fd;        // the backup, moved into place, until it is flushed
  TraceFunction trace;
  bool folder_reported = false;  // a trace line said that a folder could not be flushed

  void Trace(const std::string& text) const {
    if (trace) trace(text);
  }
  // One trace line per file for folders that could not be flushed, however many moves it takes.
  void FolderNotSynced(const std::string& line) {
    if (line.empty() || folder_reported) return;
    folder_reported = true;
    Trace(line);
  }

  // Completes the flush of the backup to disk: before the file itself may change.
  bool FlushBackup(std::string& error) {
    if (backup_fd.get() < 0) return true;
    const bool flushed = ::fsync(backup_fd.get()) == 0;
    const int reason = errno;
    backup_fd.reset();
    if (!flushed) {
      error = "The backup could not be flushed to disk: " + SystemErrorText(reason);
      return false;
    }
    FolderNotSynced(SyncDirectoryOf(backup));
    return true;
  }

  const std::string& Target() const { return names.back(); }

  // Empty while the file's own name leads to the file read; else why not.
  std::string WhyNotAtItsName() const {
    struct stat now;
    if (::lstat(Target().c_str(), &now) != 0) {
      if (errno == ENOENT || errno == ENOTDIR)
        return "The file was moved or deleted since it was read";
      return ErrnoText();
    }
    if (!S_ISREG(now.st_mode) || !SameInode(now, read)) {
      return "The file was replaced since it was read";
    }
    return {};
  }

  // Empty while the file's own name leads to the file read and it is unchanged since; else why.
  std::string WhyNotAsRead() const {
    std::string why = WhyNotAtItsName();
    if (!why.empty()) return why;
    struct stat now;
    if (::fstat(fd.get(), &now) != 0) return ErrnoText();
    if (!SameContentStamp(now, read)) return "The file was changed since it was read";
    return {};
  }

  // Waits for the lock on the file, saying so once when that takes longer than a second. Where
  // the file system refuses such locks, says so and goes on without one.
  void Lock(const std::string& path) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    bool waiting = false;
    for (;;) {
      if (::flock(fd.get(), waiting ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) return;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) break;
      if (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      Trace("Wait for file " + Quoted(path) + ": another program holds it.");
      waiting = true;
    }
    const std::string reason = ErrnoText();
    Trace("File " + Quoted(path) + " could not be locked (" + reason +
          "): going on without the lock.");
  }
};

}  // namespace

struct SourceFile::Impl : HeldSource {};

// ---- FileRewrite -------------------------------------------------------------------------------

struct FileRewrite::Impl final : interrupt::Undo {
  HeldSource* source = nullptr;
  std::string_view as_read;
  NewFile file;  // through a new file
  // In place:
  bool in_place = false;
  FileDescriptor fd;
  std::uint64_t written = 0;
  std::uint64_t extent = 0;  // the bytes from the start that may hold this run's text
  struct stat expected {};   // the file's status after this run's own last change to it
  std::string note;          // the note beside the backup, while it stands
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
    if (extent > 0 && PutBackText(fd.get(), as_read, extent, source->read.st_mode) != 0) return;
    if (!note.empty()) ::unlink(note.c_str());
  }

  // Writes the note that tells a later run the file is being written in place: through a new
  // file of this user alone, so that it is whole whenever it exists.
  bool WriteNote(std::string& error) {
    if (source->backup.empty()) return true;
    NewFile::Impl note_file;
    if (!note_file.Create(source->note, 0600, error) ||
        !note_file.Write(shared::NoteText(NameOf(source->backup), "\n"), error) ||
        !note_file.Flush(error) || !note_file.MoveIntoPlace(error)) {
      return false;
    }
    note = source->note;
    return true;
  }
  void RemoveNote() {
    if (!note.empty()) ::unlink(note.c_str());
    note.clear();
  }

  bool BeginInPlace(std::uint64_t size, std::string& error) {
    if (!source->FlushBackup(error)) return false;
    {
      interrupt::Block block;
      if (!WriteNote(error)) return false;
      in_place = true;
      interrupt::Register(*this);
    }
    // Read too: what another program adds meanwhile is read back when the text is put back.
    fd.reset(
        ::open(source->Target().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    // The file opened must be the file read, unchanged, before a byte of it is reserved.
    if (fd.get() < 0 || ::fstat(fd.get(), &expected) != 0) {
      error = ErrnoText();
    } else if (!SameInode(expected, source->read)) {
      error = "The file was replaced since it was read";
    } else if (!SameContentStamp(expected, source->read)) {
      error = "The file was changed since it was read";
    } else if (!Reserve(fd.get(), size)) {
      error = ErrnoText();
    } else {
      // Reserving may move the file's times, but never its size.
      error = Changed(static_cast<std::uint64_t>(source->read.st_size));
      if (error.empty()) return true;
    }
    interrupt::Block block;
    finished = true;
    RemoveNote();
    interrupt::Unregister(*this);
    fd.reset();
    return false;
  }

  // Empty while nobody but this run changed the file since its last change (and, with
  // `at_its_name`, the file's name still leads to it); else why. Compared with the file's status
  // after this run's own last write, since those writes move its times too.
  std::string WhyChangedMeanwhile(bool at_its_name) const {
    struct stat now;
    if (::fstat(fd.get(), &now) != 0) return ErrnoText();
    if (!SameContentStamp(now, expected)) return "The file was changed since it was read";
    return at_its_name ? source->WhyNotAtItsName() : std::string();
  }
  // Records the file's status after a change of this run's own, which leaves the file
  // `size` bytes long: a program that wrote behind it meanwhile shows in the size, whatever the
  // times say.
  std::string Changed(std::uint64_t size) {
    if (::fstat(fd.get(), &expected) != 0) return ErrnoText();
    if (static_cast<std::uint64_t>(expected.st_size) != size) {
      return "The file was changed since it was read";
    }
    return {};
  }

  bool Write(std::string_view bytes, std::string& error) {
    interrupt::Block block;  // the piece is written whole before an interruption puts back
    error = WhyChangedMeanwhile(false);
    if (error.empty()) {
      extent = std::max(extent, written + bytes.size());
      const auto size = static_cast<std::uint64_t>(expected.st_size);
      if (!WriteAllAt(fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(written))) {
        error = ErrnoText();
      } else {
        written += bytes.size();
        error = Changed(std::max(size, written));
      }
    }
    if (error.empty()) return true;
    error = FailedInPlace(error);
    return false;
  }

  // Cuts the file to the text written, gives the set-ID bits back and flushes it; checked for
  // changes by others right before and after.
  bool Finish(std::string& error) {
    interrupt::Block block;
    error = WhyChangedMeanwhile(true);
    if (error.empty()) {
      if (::ftruncate(fd.get(), static_cast<off_t>(written)) != 0) {
        error = ErrnoText();
      } else {
        if ((source->read.st_mode & kSetIdBits) != 0) {
          ::fchmod(fd.get(), source->read.st_mode & 07777);  // where this user may
        }
        error = Changed(written);
        if (error.empty() && ::fsync(fd.get()) != 0) error = ErrnoText();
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
    const int failure = PutBackText(fd.get(), as_read, extent, source->read.st_mode);
    if (failure != 0) return SystemErrorText(failure);
    RemoveNote();
    return {};
  }

  // The reason for a failed write in place, once the text as read is back (or not).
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
    error = SystemErrorText(EBADF);
    return false;
  }
  if (!impl_->in_place) return impl_->file.Write(bytes, error);
  return impl_->Write(bytes, error);
}

bool FileRewrite::Finish(std::string& error) {
  if (!impl_ || impl_->finished) {
    error = SystemErrorText(EBADF);
    return false;
  }
  Impl& r = *impl_;
  if (r.in_place) return r.Finish(error);
  r.finished = true;
  NewFile::Impl* file = r.file.impl_.get();
  if (file == nullptr) {
    error = SystemErrorText(EBADF);
    return false;
  }
  // Writing took the set-ID bits away again; the mode is whole once the last byte is written.
  if ((r.source->read.st_mode & kSetIdBits) != 0 &&
      ::fchmod(file->fd.get(), r.source->read.st_mode & 07777) != 0) {
    error = ErrnoText();
    r.file.Abandon();
    return false;
  }
  file->StartFlush();  // the disk writes the new file while the backup's flush is waited for
  if (!r.source->FlushBackup(error) || !file->Flush(error)) {
    r.file.Abandon();
    return false;
  }
  // The last moment before the move: whatever changed the file while the new text was written
  // would be lost by the move.
  error = r.source->WhyNotAsRead();
  if (!error.empty() || !file->MoveIntoPlace(error)) {
    r.file.Abandon();
    return false;
  }
  r.source->FolderNotSynced(file->not_synced);
  r.file.Abandon();  // moved: nothing left to remove
  return true;
}

// ---- SourceFile --------------------------------------------------------------------------------

SourceFile::SourceFile() = default;
SourceFile::~SourceFile() = default;

bool SourceFile::Open(const std::string& path, std::string& bytes, std::string& error,
                      const TraceFunction& trace) {
  impl_.reset();
  auto held = std::make_unique<Impl>();
  held->trace = trace;
  for (int attempt = 0;; ++attempt) {
    held->fd.reset(posix::OpenRegularFile(path, held->read, error));
    if (held->fd.get() < 0) return false;
    // Wait while another formatter holds the file.
    held->Lock(path);
    // The formatter waited for may have moved its result over the file: then the path leads to
    // a new file, and that one is to be formatted (and locked).
    struct stat named, opened;
    if (FollowLinks(path, held->names) && ::lstat(held->Target().c_str(), &named) == 0 &&
        ::fstat(held->fd.get(), &opened) == 0 && SameInode(named, opened)) {
      break;
    }
    if (attempt == 100) {
      error = "The file was replaced again and again while waiting for it";
      return false;
    }
  }
  // A backup that a note protects holds the only complete text of its file: it is not formatted,
  // under whichever of its names it is given.
  for (const std::string& name : held->names) {
    if (!name.ends_with('~')) continue;
    error = WhyProtected(name);
    if (!error.empty()) return false;
  }
  // The status before and after reading must agree, or the file changed while it was read.
  for (int attempt = 0;; ++attempt) {
    struct stat before, after;
    if (::fstat(held->fd.get(), &before) != 0) {
      error = ErrnoText();
      return false;
    }
    if (!posix::ReadToEnd(held->fd.get(), before, bytes, error)) return false;
    if (::fstat(held->fd.get(), &after) != 0) {
      error = ErrnoText();
      return false;
    }
    if (SameContentStamp(before, after)) {
      held->read = after;
      break;
    }
    if (attempt == 3 || ::lseek(held->fd.get(), 0, SEEK_SET) != 0) {
      error = "The file changed while it was read";
      return false;
    }
  }
  impl_ = std::move(held);
  return true;
}

bool SourceFile::WriteBackup(const std::string& backup_path, std::string_view bytes,
                             std::string& error) {
  if (!impl_ || !impl_->FlushBackup(error)) {
    if (!impl_) error = SystemErrorText(EBADF);
    return false;
  }
  struct stat st;
  const bool standing = ::lstat(backup_path.c_str(), &st) == 0;
  if (standing && S_ISDIR(st.st_mode)) {
    error = SystemErrorText(EISDIR);
    return false;
  }
  // A hard link of the file standing there loses a link when the backup replaces it, which moves
  // the file's change time: this run's own change, not another program's.
  const bool replaces_a_link_of_the_file = standing && SameInode(st, impl_->read);
  // A link or hard link standing at the backup path is simply replaced; but the name itself
  // must not be one the file is reached through (the file a link to its own backup path).
  for (const std::string& name : impl_->names) {
    if (SameEntry(name, backup_path)) {
      error = "The backup file is the file itself";
      return false;
    }
  }
  // A note left by a run interrupted while it wrote the file in place: unless the file holds all
  // of the backup's text again, the backup holds the only complete text and must stay. Only a
  // note and a backup that this user (or root) made count; anything else is reported as it is.
  const std::string note = NotePath(backup_path);
  const Owned note_state = InspectNote(note);
  if (note_state != Owned::kNothing) {
    std::string backed_up;
    const Owned backup_state =
        note_state == Owned::kMine ? ReadOwnBackup(backup_path, backed_up) : Owned::kNothing;
    error = shared::WhyNoteKeepsBackup(note_state, backup_state, backed_up == bytes,
                                       EscapeForDisplay(note));
    if (!error.empty()) return false;
    ::unlink(note.c_str());  // stale: the file holds the backup's text again
  }
  // Beside a link in another folder than the file's, the backup shows nobody but the owner what
  // the file's own folder may have hidden.
  const bool owner_only = impl_->names.size() > 1 && !SameDirectory(backup_path, impl_->Target());
  NewFile::Impl copy;  // removed again unless moved into place
  if (!copy.Create(backup_path, 0600, error) ||
      !GiveBackupMetadata(impl_->fd.get(), impl_->read, copy.fd.get(), owner_only, error) ||
      !copy.Write(bytes, error)) {
    return false;
  }
  // Moved into place unflushed: the flush is completed before the file itself changes, and until
  // then the file still holds the text the backup is a copy of.
  copy.StartFlush();
  if (!copy.MoveIntoPlace(error, false)) return false;
  impl_->backup = backup_path;
  impl_->note = note;
  impl_->backup_fd.reset(copy.fd.release());
  if (replaces_a_link_of_the_file && ::fstat(impl_->fd.get(), &st) == 0 &&
      st.st_size == impl_->read.st_size && st.st_mtim.tv_sec == impl_->read.st_mtim.tv_sec &&
      st.st_mtim.tv_nsec == impl_->read.st_mtim.tv_nsec) {
    impl_->read.st_ctim = st.st_ctim;
  }
  return true;
}

bool SourceFile::BeginRewrite(std::string_view as_read, const std::function<std::uint64_t()>& size,
                              FileRewrite& rewrite, std::string& error, InPlace in_place) {
  rewrite.impl_.reset();
  if (!impl_) {
    error = SystemErrorText(EBADF);
    return false;
  }
  error = impl_->WhyNotAsRead();
  if (!error.empty()) return false;
  // Permission to write the file itself, which a new file moved over it would not ask for.
  if (::faccessat(AT_FDCWD, impl_->Target().c_str(), W_OK, AT_EACCESS) != 0) {
    error = ErrnoText();
    return false;
  }
  struct stat st;
  if (::fstat(impl_->fd.get(), &st) != 0) {
    error = ErrnoText();
    return false;
  }
  auto r = std::make_unique<FileRewrite::Impl>();
  r->source = impl_.get();
  r->as_read = as_read;
  if (st.st_nlink == 1) {
    r->file.impl_ = std::make_unique<NewFile::Impl>();
    if (r->file.impl_->Create(impl_->Target(), 0600, error)) {
      if (GiveRewriteMetadata(impl_->fd.get(), st, r->file.impl_->fd.get())) {
        rewrite.impl_ = std::move(r);
        return true;
      }
    } else if (r->file.impl_->create_errno != EACCES && r->file.impl_->create_errno != EPERM) {
      return false;  // a directory that cannot be written is one reason to write in place
    }
    r->file.Abandon();
    error.clear();
  }
  if (in_place == InPlace::OnlyWithBackup && impl_->backup.empty()) {
    error = kInPlaceNeedsBackup;
    return false;
  }
  if (!r->BeginInPlace(size(), error)) return false;
  rewrite.impl_ = std::move(r);
  return true;
}

// ---- ReplaceFileBytes --------------------------------------------------------------------------

bool ReplaceFileBytes(const std::string& path, std::string_view bytes, std::string& error) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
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
