// What rewriting files without loss (rewrite.cpp) asks of the system: small steps on open files
// and on names, each a call or a few calls of the system's own, and the few ways in which the
// systems differ, as properties. fileops-posix.cpp and fileops-win32.cpp carry them out;
// rewrite.cpp alone decides which step comes when. Internal to platform/.
//
// The steps marked noexcept allocate nothing and take no lock: the interruption handler
// (interrupt.h) makes them too. They return the system's error number, 0 when done.
//
// The steps on names take the name's `folder` where the caller holds it open (a file a walk
// found, SourceFile::Open): on POSIX the name is then the path's last part, looked up inside that
// folder (openat, renameat, unlinkat...), whatever the path's folders lead to by then. On Windows
// the path serves: the folder held without delete sharing, and the file open inside it, keep the
// folder and every folder above it from being moved or removed meanwhile. Without a folder
// (nullptr) the path is taken as it stands.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/Status.h"

namespace brenvik::platform::os {

// errno on POSIX, GetLastError() on Windows; 0 for none.
using Error = int;

// ---- Properties of the system ----------------------------------------------------------------

// The characters after which the directory part of a path ends: "/" on POSIX; "\", "/" and ":"
// on Windows.
extern const std::string_view kNameDelimiters;
// The line end of the system's text files (the note's lines end so).
extern const std::string_view kTextLineEnd;
// A file's modification and change times show every write at once, so that a change by another
// program shows in them even after this run's own writes (POSIX). Where they do not (some Windows
// file systems move them for a write only later), the size alone tells.
extern const bool kTimesShowWritesAtOnce;
// Why a file is written in place, as the refusal without a backup says it.
extern const std::string_view kWhyInPlace;

// ---- Open files --------------------------------------------------------------------------------

// An open file: a descriptor on POSIX, a handle on Windows. Closed when the object goes.
class File {
 public:
  File() = default;
  explicit File(std::intptr_t handle) : handle_(handle) {}
  File(File&& other) noexcept : handle_(other.release()) {}
  File& operator=(File&& other) noexcept {
    Reset(other.release());
    return *this;
  }
  ~File() { Reset(); }

  bool valid() const { return handle_ != kInvalid; }
  std::intptr_t get() const { return handle_; }
  // Gives the file up without closing it.
  std::intptr_t release() {
    const std::intptr_t handle = handle_;
    handle_ = kInvalid;
    return handle;
  }
  // Closes the file held, if any, and holds `handle` instead.
  void Reset(std::intptr_t handle = kInvalid);
  // Closes now; a failure here (a delayed write error) is the system's.
  Status Close();

 private:
  static constexpr std::intptr_t kInvalid = -1;
  std::intptr_t handle_ = kInvalid;
};

// What the system tells of a file, by its name or by an open file.
struct FileStatus {
  enum Kind { kRegular, kDirectory, kLink, kOther };
  // A point in time as the system gives it: seconds and nanoseconds on POSIX, one count of 100
  // nanoseconds on Windows. Only ever compared.
  struct Time {
    std::int64_t whole = 0;
    std::int64_t part = 0;
    friend bool operator==(const Time&, const Time&) = default;
  };
  Kind kind = kOther;
  std::uint64_t volume = 0;  // with `index`, which file it is (device and inode; volume serial
  std::uint64_t index = 0;   // number and file index)
  std::uint64_t size = 0;
  std::uint64_t links = 0;
  Time modified;
  Time changed;  // moves with every change of the file, and no program can set it
  // POSIX: the mode (permission and set-ID bits), owner and group; 0 on Windows.
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};

// The same file.
inline bool SameFile(const FileStatus& a, const FileStatus& b) {
  return a.volume == b.volume && a.index == b.index;
}
// The same size, modification time and change time: a change of the text that puts the
// modification time back (touch -r, cp -p, rsync -t) still moves the change time.
inline bool SameContent(const FileStatus& a, const FileStatus& b) {
  return a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

Status Stat(const File& file, FileStatus& status);
Error SizeOf(const File& file, std::uint64_t& size) noexcept;

// Appends all of `bytes` at the file's position; writing less (a full disk) is a failure.
Status Append(const File& file, std::string_view bytes);
// Writes all of `size` bytes at `offset`.
Error WriteAt(const File& file, const char* data, std::size_t size, std::uint64_t offset) noexcept;
// Reads up to `size` bytes at `offset` into `data`; `got` 0 at the end.
Error ReadAt(const File& file, char* data, std::size_t size, std::uint64_t offset,
             std::size_t& got) noexcept;
// Reads the file from its start to its end into `bytes`; `status` (the file's, as it was opened)
// only sizes the buffer.
Status ReadFromStart(const File& file, const FileStatus& status, std::string& bytes);
// Copies the first `size` bytes of `from` into `to` from its start, inside the system: the bytes
// go from the one file's cached pages to the other's without passing through this process, and
// the disk is started on `to` after each piece of a few megabytes, the last one too. `unsupported`
// (with nothing copied and no error) where the system has no such copy between the two (Windows
// here, an old kernel); the caller then writes the bytes itself. A failure of the copy itself (a
// full disk, a size limit) is returned. Copies less when `from` has become shorter; `copied` is the
// number of bytes copied.
Status CopyInside(const File& from, const File& to, std::uint64_t size, bool& unsupported,
                  std::uint64_t& copied);
// Cuts the file to `size` bytes.
Error Truncate(const File& file, std::uint64_t size) noexcept;
// Reserves `size` bytes of disk space without changing the file's length, so that a full disk
// shows before a byte of the file changes; done where the system cannot reserve.
Status Reserve(const File& file, std::uint64_t size);
// Starts writing the file's data to the disk without waiting, so that the flush that must follow
// finds the work done or under way (where the system can; otherwise nothing).
void StartFlush(const File& file);
// Flushes the file's data to the disk and waits for it.
Error Flush(const File& file) noexcept;
// A flush of a file to the disk on a thread of its own, begun by Start, which returns at once: a
// flush of the file that must come later then finds its data on the disk, and a flush of other
// files then has less to wait for. It holds a handle of its own, so the file may be closed
// meanwhile; waited for when the object goes. Start begins another flush only once the one
// before it is done. Where no thread can be started, nothing (POSIX; nothing on Windows, where
// a backup is flushed before it is moved into place anyway).
//
// Its handle shares the file's position and error state with the file's own handle, so a failed
// write-back that its flush reports is not reported again to the flush that must follow: Wait
// gives it, and that flush counts only together with Wait.
class EarlyFlush {
 public:
  EarlyFlush() = default;
  ~EarlyFlush();
  EarlyFlush(const EarlyFlush&) = delete;
  EarlyFlush& operator=(const EarlyFlush&) = delete;
  void Start(const File& file);
  // Waits for the flush under way, if any; the first error of any flush begun, 0 for none.
  Error Wait();

 private:
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::atomic<Error> error_{0};
};
// Flushes every file of `files` to the disk and waits for all of them; `errors` gets each file's
// error, 0 where it was flushed. Where the system takes several flushes at a time (POSIX: on
// threads of their own), they are issued at once, so that a file system that commits its journal
// for a flush commits it once for many files. Interruptions reach the calling thread alone.
void FlushAll(const std::vector<const File*>& files, std::vector<Error>& errors);

// ---- The file being rewritten ----------------------------------------------------------------

// Opens the file at `path` for reading, following symbolic links. Anything but a regular file is
// refused before it is opened where the system can tell (a directory with the system's own text,
// a device or a FIFO with "Not a regular file"). On Windows a file with more than one link is
// opened for writing too, where that is allowed (`for_writing`): held without write sharing from
// then on, it is written in place through that handle.
Status OpenSource(const std::string& path, File& file, bool& for_writing);
// Locks the whole file against other formatters: without waiting, or (`wait`) until it is free.
// `held_elsewhere` says that another holds it (only without `wait`).
Status Lock(const File& file, bool wait, bool& held_elsewhere);
// The names from `path` to the file it leads to: `path` first, the file's own name (no link)
// last. False when they cannot be followed, or the last does not name `file`.
bool FindNames(const std::string& path, const File& file, std::vector<std::string>& names);
// The file was deleted while it stayed open (Windows keeps its name until the last handle goes).
bool DeletePending(const File& file);
// May the file at `path` itself be written (a new file moved over it would not ask).
Status MayWrite(const std::string& path, const File* folder = nullptr);
// Whether the file, held as OpenSource opened it (`for_writing`) and of the status `now` (Stat of
// the held file), keeps its identity and is written in place: on POSIX while it has more than one
// link now; on Windows when it was opened for writing.
Status MustWriteInPlace(const FileStatus& now, bool for_writing, bool& in_place);
// Opens the file at `path` (its own name) for writing in place into `opened`, without following
// a link; on Windows the handle OpenSource opened for writing serves and `opened` stays empty.
Status OpenInPlace(const std::string& path, bool held_for_writing, File& opened,
                   const File* folder = nullptr);
// Gives the set-ID bits of `read` back to the file, where this user may set them: a write takes
// them away (POSIX; nothing on Windows).
Error GiveSetIdBits(const File& file, const FileStatus& read) noexcept;

// ---- Files a walk found -------------------------------------------------------------------------

// Opens the folder a walk listed (WalkedFolder) into `opened`: the walk's root by its path, then
// each folder below it inside the one above, without following a link (on Windows, not through
// a reparse point, the folders above held without delete sharing meanwhile). Each must be the
// folder the walk listed; otherwise the failure is kNotAsListed.
Status OpenWalkedFolder(const WalkedFolder& folder, File& opened);
// OpenWalkedFolder, or the folder held already for the file before when that was found in the
// same folder and is still held: the files of a folder share one open folder.
Status HoldWalkedFolder(const std::shared_ptr<const WalkedFolder>& folder,
                        std::shared_ptr<const File>& held);
// Opens the file `file` of a walk for reading inside its folder `folder` (OpenWalkedFolder),
// without following a link: it must be a regular file, and (`as_listed`) the one the walk listed,
// or else (another formatter moved its result over the file meanwhile) a file of one link;
// kNotAsListed otherwise. `for_writing` as OpenSource has it.
Status OpenWalkedFile(const File& folder, const WalkedFile& file, bool as_listed, File& opened,
                      bool& for_writing);

// ---- New files ---------------------------------------------------------------------------------

// What a new file is made for decides its first permissions.
enum class NewFileUse {
  kPlain,    // permission bits 0666 less the umask
  kPrivate,  // this user's alone (0600) until it gets more
  kCopy,     // this user's alone, and open to get another file's metadata (GiveBackupMetadata)
};
// Creates `name` exclusively: never an existing file, never through a link.
Status CreateExclusive(const std::string& name, NewFileUse use, File& file,
                       const File* folder = nullptr);
// What CreateExclusive's failure means: the name is taken; the name is too long.
bool IsTaken(const Status& failure);
bool IsNameTooLong(const Status& failure);
// The failure to create a new file in the file's directory makes it be written in place instead
// (POSIX, vim's backupcopy=auto: a directory this user may not write); on Windows it is reported.
bool WriteInPlaceInstead(const Status& create_failure);
// Gives the backup `to` what it can of the metadata of `from` (whose status is `st`), never more
// than `from` grants: POSIX: mode, owner, group, extended attributes (`owner_only`: group and
// others get nothing); Windows: the access rules where they differ from a new file's.
Status GiveBackupMetadata(const File& from, const FileStatus& st, const File& to, bool owner_only);
// Gives the new text of a file all of the file's metadata; false when some of it cannot be given
// (another owner, a group the process is not in, an attribute it may not set). Always true on
// Windows, where Replace carries it over.
bool GiveRewriteMetadata(const File& from, const FileStatus& st, const File& to);

// ---- Names -------------------------------------------------------------------------------------

// What stands at `name`, itself (a link is not followed). A failure for want of anything there:
// IsNotFound (Platform.h).
Status StatName(const std::string& name, FileStatus& status, const File* folder = nullptr);
// StatName, and where the system allows, a hold in `held` on what stands there: when a move puts
// another file in its place, it is freed only once `held` is closed (ext4 mounted with discard
// frees a file's blocks before the move returns otherwise). Nothing is opened for reading or
// writing: a device or a FIFO is not opened either. `held` stays empty where the system has no
// such hold (Windows), and when half of the process's descriptors are in use.
Status StatNameHeld(const std::string& name, FileStatus& status, File& held,
                    const File* folder = nullptr);
// Nothing at all stands at `path` (a new file can be created there).
bool NothingAt(const std::string& path);
// The same name in the same directory; the same directory.
bool SameEntry(const std::string& a, const std::string& b);
bool SameDirectory(const std::string& a, const std::string& b);
// Moves the file `from` over `to`, replacing whatever stands there but a directory, never writing
// through it; on Windows written through to the disk.
Status Rename(const std::string& from, const std::string& to, const File* folder = nullptr);
// Moves the new text `from` over the file `to` itself: POSIX as Rename; Windows with ReplaceFileA,
// which carries over the access rules and named streams of `to` (its attributes are given first).
Status Replace(const std::string& from, const std::string& to, const File* folder = nullptr);
// Flushes the directory `dir` to the disk, so that a name moved into it is there too; done where
// the system has written the move through (Windows). With `folder`, the directory held there
// (POSIX: its descriptor is flushed instead of opening `dir`). A failure is the system's error:
// one that FolderCannotBeFlushed or FolderUnreadable names lets the move stand without the
// flush, any other means the move may not reach the disk.
Status SyncDirectory(const std::string& dir, const File* folder = nullptr);
// What SyncDirectory's failure means: the file system flushes no directories (POSIX: EINVAL,
// ENOTSUP, ENOSYS); the directory may be written but not read, so it cannot be opened to be
// flushed (EACCES).
bool FolderCannotBeFlushed(const Status& failure);
bool FolderUnreadable(const Status& failure);
// Removes the name.
void RemoveName(const std::string& name, const File* folder = nullptr) noexcept;
// Removes a new file that is still open (`file`) or closed already, in the interruption handler.
void RemoveNewFile(const File& file, const std::string& name,
                   const File* folder = nullptr) noexcept;
// The system's text for a file operation on an object that holds no file.
Status NotOpen();
// The system's text for writing a file where a directory stands.
Status DirectoryInTheWay();
// This process, for seeding the random part of new files' names.
unsigned ProcessId();
// The most files this process may hold open at once (POSIX: RLIMIT_NOFILE as it stands; Windows:
// no limit that matters here, SIZE_MAX).
std::size_t MostOpenFiles();
// What a failure to open or create a file means: the process or the system holds as many open
// files as it may (POSIX: EMFILE, ENFILE; never on Windows).
bool IsOutOfFiles(const Status& failure);

// ---- The note and the backup beside it ---------------------------------------------------------

// What stands at the path of a note, or of the backup beside it, as far as it counts: nothing, a
// regular file of this user (or root, or the administrators), one of another user, or something
// that is no regular file (a link, a FIFO, a directory).
enum class Owned { kNothing, kMine, kOther, kNotRegular };
// What stands at `path`; a note is never read (on Windows it is opened without access to its
// text, not following a reparse point; on POSIX not even opened).
Owned InspectOwn(const std::string& path, const File* folder = nullptr);
// What stands at `path` as InspectOwn says, looked at once, where the system takes the path as it
// stands; where it does not (a name too long), nothing stands there, and `longest` is set to the
// longest name a file beside it may have.
Owned InspectOwnOrLongest(const std::string& path, std::optional<std::size_t>& longest,
                          const File* folder = nullptr);
// Reads the file at `path` into `bytes` when it is a regular file of this user, opened without
// following a link and without waiting for a writer.
Owned ReadOwn(const std::string& path, std::string& bytes, const File* folder = nullptr);

}  // namespace brenvik::platform::os
