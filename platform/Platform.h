// The operating-system services Brenvik needs, behind one header: ANSI case mapping, whole-file
// reading, rewriting files without loss, the settings-file (profile) functions, the program's own
// path, the command line and standard output. Each function has a POSIX implementation in a
// *-posix.cpp file; a Windows build supplies *-win32.cpp files with the same functions. Nothing
// outside platform/ asks which system it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"
#include "platform/casemap.h"

namespace brenvik::platform {

// ---- Files ---------------------------------------------------------------------------------

// True when `path` names an existing file that is not a directory.
bool FileExists(const std::string& path);

// Whether a call's failure on `path` means that nothing stands there, or that a directory on the
// way is missing or no directory.
bool IsNotFound(const Status& failure);

// True when `path` names a directory (following symbolic links).
bool DirectoryExists(const std::string& path);

// True when anything at all stands at `path`: a file, a directory, a device, a symbolic link
// (one that leads nowhere included).
bool NameExists(const std::string& path);

// Reads the whole file into `bytes` (replacing its content). The file is opened for reading
// with read sharing only where the system supports share modes. Anything but a regular file (a
// directory, a device, a FIFO) is refused without reading. On failure `bytes` is unspecified.
Status ReadFileBytes(const std::string& path, std::string& bytes);

// Replaces the whole content of the file at `path` by `bytes` the way SourceFile rewrites a file
// (below), or creates the file through a new file moved into place when nothing stands at the
// path (permission bits 0666 less the umask). The file always holds either its old content or
// all of `bytes`. Refused like SourceFile::Open for anything that is no regular file, and for a
// file that cannot be read (it is not replaced by one holding only `bytes`).
Status ReplaceFileBytes(const std::string& path, std::string_view bytes);

// A hint for a large buffer that is about to be written through: back it with large pages where
// the system offers them, so that filling it takes far fewer page faults. Changes no content;
// does nothing where there is no such hint.
void AdviseLargeBuffer(void* data, std::size_t size);

// A text, a path mostly, made fit for a line of output, so that it can neither start a line of
// its own nor look like another: control characters (codes 0 to 31 and 127) as "\n", "\r",
// "\t", or "\x" and two hex digits. On POSIX, where a name may hold any byte, also a backslash
// as "\\", and as "\x" and two hex digits each byte of a C1 control written in UTF-8 (C2 80 to
// C2 9F) and each byte that is not part of a valid UTF-8 sequence; valid UTF-8 letters ("\xC3\x84",
// A with diaeresis) stay as they are. On Windows the backslash is the path separator and the
// bytes 128 to 255 are letters and signs of the ANSI code page: both stay as they are.
std::string EscapeForDisplay(std::string_view text);

// ---- Files a walk found ----------------------------------------------------------------------

// Which file or folder it is, as the system tells: device and inode number (volume serial number
// and file index on Windows).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A folder a walk listed (WalkDirectory): its name in the folder above (for the walk's root, the
// root's path as given), which folder it was when the walk listed it, and the folder above (none
// for the root).
struct WalkedFolder {
  std::string name;
  FileIdentity id;
  std::shared_ptr<const WalkedFolder> parent;
};

// A file as a walk found it: its path (the root's path and the names joined with JoinPath), the
// folder that listed it, its name there and which file it was then.
//
// Opening it (ReadWalkedFileBytes, SourceFile::Open) takes the walk's way again: the root by its
// path, each folder below it inside the one above without following a link, the file inside its
// folder without following a link, each checked to be the one the walk listed. Anything else (a
// link or another file or folder put in the place of one of them since) is refused with
// kNotAsListed. So a walk never leads outside its tree, whatever is swapped in after it listed a
// name.
struct WalkedFile {
  std::string path;
  std::shared_ptr<const WalkedFolder> folder = {};
  std::string name = {};
  FileIdentity id = {};
};

// The reason a walked file is refused when it, or a folder on the way to it, is no longer the one
// the walk listed.
extern const std::string_view kNotAsListed;

// Reads a file a walk found, as ReadFileBytes reads a file, after the checks of WalkedFile.
Status ReadWalkedFileBytes(const WalkedFile& file, std::string& bytes);

// The reason SourceFile::Open gives when another program holds the file and it was told not to
// wait (or not any longer): nothing is held then, and the file may be opened again.
extern const std::string_view kHeldElsewhere;

// True when `failure` is the system's refusal to open another file: the process has as many open
// as it may (or the system has). Files waiting in a FlushGroup hold some until it is flushed.
bool IsOutOfFiles(const Status& failure);

// ---- Rewriting files without loss ----------------------------------------------------------
//
// A name where something else may stand is never opened for writing. New text goes into a new
// file created exclusively beside its target, is flushed to disk, and is then moved over the
// target in one step: the target holds its old text or all of the new one at every moment, and
// whatever stood at the target's name (a link, a FIFO, another user's file) is replaced, never
// followed. Only a file that must keep its identity (more than one hard link, or owner, mode or
// extended attributes a new file cannot be given) is written in place, with its space reserved
// first and its old text put back when the write fails.

// The steps on the disk that rewriting files takes (FileSystem.h): the system's own,
// RealFileSystem, for every program; another a test gives the objects below.
class FileSystem;
FileSystem& RealFileSystem();

// A new file beside a target path: written in pieces, then flushed and moved over the target
// (Commit), or removed again (Abandon, and destruction before Commit). Its name is the target's
// name with ".brenvik-" and random characters appended, so that one left behind by a killed
// process is recognised. The move replaces whatever stands at the target except a directory.
class NewFile {
 public:
  explicit NewFile(FileSystem& fs = RealFileSystem());
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates the file exclusively in the target's directory, with permission bits 0666 less the
  // process's umask.
  Status Create(const std::string& target);
  // Appends `bytes`. Writing fewer bytes than given (a full disk, a size limit) is a failure;
  // the file is then abandoned.
  Status Write(std::string_view bytes);
  // Flushes the file to disk, moves it over the target and flushes the directory. On failure
  // the file is abandoned and the target is untouched, unless only the directory's flush failed
  // (an I/O error; a directory that cannot be flushed or read is let pass): the reason then says
  // that the move stands.
  Status Commit();
  void Abandon();

 private:
  friend class SourceFile;
  friend class FileRewrite;
  friend class FlushGroup;
  friend struct HeldSource;  // a SourceFile's state, which holds its new backup
  struct Impl;
  FileSystem* fs_;
  std::unique_ptr<Impl> impl_;
};

// The new text of a SourceFile, written in pieces (SourceFile::BeginRewrite chooses how), then
// finished. Destruction before Finish abandons the rewrite: the file keeps its text as read.
class FlushGroup;

class FileRewrite {
 public:
  FileRewrite();
  ~FileRewrite();
  FileRewrite(const FileRewrite&) = delete;
  FileRewrite& operator=(const FileRewrite&) = delete;

  // Appends `bytes` to the new text. On failure the file holds its text as read again (in
  // place: put back; the reason says so when even that failed). In place, a change that another
  // program made to the file since this run's last write is a failure too.
  Status Write(std::string_view bytes);
  // Through a new file: flushes the backup and the new file, checks once more that the file is
  // the one read and unchanged, and moves the new file over it. In place: checks that nobody else
  // changed the file, cuts it to the text written, flushes it and checks again. On failure the
  // file holds its text as read, as with Write; only when the flush of its folder fails after the
  // move (an I/O error) does it hold the new text, and the reason says so.
  Status Finish();
  // Written in place: finished at once (Finish), never in a FlushGroup.
  bool in_place() const;

 private:
  friend class SourceFile;
  friend class FlushGroup;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A source file held for formatting: opened, read whole, and locked against other formatters
// (an advisory lock: flock, LockFileEx on Windows) from reading until the object is destroyed.
//
// A file written in place has a note beside its backup while that lasts (the backup path with
// ".brenvik-unfinished" appended, or a shorter name where that is too long). A run interrupted
// by kill -9 (or a power loss) leaves it: the backup then holds the only complete text. A note or
// a backup beside it counts only when it is a regular file of this user (or root); notes are never
// opened, backups never through a link.
class SourceFile {
 public:
  explicit SourceFile(FileSystem& fs = RealFileSystem());
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // How long Open waits while another program holds the file: not at all, a second (then the
  // note "Wait for file ...: another program holds it." says so), or as long as it takes. Open
  // refuses with kHeldElsewhere when it waits no longer.
  enum class Wait { kNo, kASecond, kUntilFree };

  // Opens the file at `path` (symbolic links are followed), waits while another formatter holds
  // it (`wait`), and reads it whole into `bytes`. When the file at the path was replaced while
  // this call waited (the other formatter moved its result over it), the new one is opened
  // instead. Only a regular file is read, and anything else is refused without opening it: a
  // directory with the system's text for that, a device or a FIFO with "Not a regular file". A
  // backup that a note protects (a name ending in "~" with a note beside it) is refused. A lock
  // the file system refuses gives a note (the file is then read without one), and so, later, does
  // a folder that cannot be flushed to disk (TakeNotes). On failure holds nothing. Files waiting
  // in a FlushGroup may be the ones that hold this file (named twice, or by a link), or hold the
  // descriptors it needs: a caller with such a group flushes it when Open refuses with
  // kHeldElsewhere or IsOutOfFiles, and opens again.
  Status Open(const std::string& path, std::string& bytes, Wait wait = Wait::kUntilFree);
  // Opens a file a walk found, as Open does, after the checks of WalkedFile (a link is never
  // followed: the file's own name is `file.path`). The folder it was found in is held from then
  // on, and every later step on a name beside the file (the backup, the new file moved over it,
  // the note, the folder's flush) is taken inside that folder, never by a path that a link
  // swapped in meanwhile could lead elsewhere.
  Status Open(const WalkedFile& file, std::string& bytes, Wait wait = Wait::kUntilFree);

  // What the file operations said on the way since the last call, each a line of text about a step
  // that goes on without failing (a wait for another program, a lock or a flush of a folder the
  // system refused; paths as EscapeForDisplay shows them), in order. Those of a failed Open too.
  std::vector<std::string> TakeNotes();

  // Writes `bytes` (the bytes as read) as the backup of this file at `backup_path`: a new file
  // (NewFile) with this file's permission bits (never wider: group bits no wider than the other
  // bits where the group or an access control list cannot be carried over), its owner and group
  // where the process may set them, and its extended attributes where possible. It stays under
  // its own name (NewFile's) while the disk works on it and the text is formatted, and is flushed
  // to disk and moved over `backup_path` (its folder flushed too) before this file itself is
  // changed (FileRewrite, FlushGroup): an old backup stays until the new one is on the disk. A
  // backup written is completed so even when the file is not changed after all. Refused with a
  // reason, creating nothing, when a directory stands at `backup_path`, when `backup_path` is a
  // name through which this file is reached (moving the backup there would replace the file
  // itself), or when a note stands beside the backup path and the file does not hold the backup's
  // text (the backup then holds the only complete text), or the note or the backup is not this
  // user's regular file. A backup beside a link in another folder than the file's gives group
  // and others nothing. On failure the old backup stays as it was.
  Status WriteBackup(const std::string& backup_path, std::string_view bytes);

  // Begins replacing the file's text; the FileRewrite refers to this object, which must outlive
  // it. Refused with a reason, writing nothing, when the file at the path is no longer the one
  // read (moved, deleted or replaced) or has changed since (size, modification time or change
  // time), or cannot be written, or its backup cannot be flushed to disk. A file with one link
  // whose owner, group, mode and extended attributes a new file can be given is rewritten through
  // a new file in its own directory, which gets its set-ID bits after the last write; any other
  // file in place: `size()` bytes, the length of the new text, are reserved first (`size` is
  // called for this alone, so the caller need not know the length to write through a new file),
  // and `as_read`, the text as read, is put back when writing fails or another program changes
  // the file meanwhile (what it added behind the text is kept behind it); its set-ID bits are
  // given back after the write where this user may set them. While a file with a backup is
  // written in place, the note stands beside the backup.
  //
  // With `in_place` OnlyWithBackup, a file that would be written in place while no backup was
  // written (WriteBackup) is refused instead, writing nothing: a run killed part-way would leave
  // it cut short with no complete copy anywhere.
  enum class InPlace { Allowed, OnlyWithBackup };
  Status BeginRewrite(std::string_view as_read, const std::function<std::uint64_t()>& size,
                      FileRewrite& rewrite, InPlace in_place = InPlace::Allowed);

 private:
  friend class FlushGroup;
  struct Impl;
  Status Read(std::unique_ptr<Impl> held, Status opened, std::string& bytes);
  static Status ReadHeld(Impl& held, std::string& bytes);
  FileSystem* fs_;
  std::unique_ptr<Impl> impl_;
  std::vector<std::string> notes_;  // those of a failed Open
};

// Finishes the rewrites of many files with their flushes in common. A rewrite through a new file
// whose text is all written waits here, with its SourceFile (still locked), until Flush: that
// finishes all of them in one step, the one FileRewrite::Finish takes for a single file: the new
// backups and the new files are flushed to disk at once (os::FlushAll), the new backups moved over
// the old ones, the folders of the backups flushed once each, every file checked once more and
// its new file moved over it, and the folders of the files flushed once each. So each file keeps
// the rules of FileRewrite::Finish: an old backup stays until the new one is on the disk, the file
// changes only once its backup and the backup's name are on the disk, its new text is on the disk
// before it replaces the file, and its outcome is known only once the move is on the disk too. A
// folder whose flush fails (an I/O error) fails the files whose moves depend on it: before the
// moves they keep their text; after them the file holds its new text, which the reason says. A
// rewrite in place does not wait here: its caller flushes the group, then finishes it.
//
// Destruction without Flush abandons the rewrites still waiting: their files keep the text as
// read.
class FlushGroup {
 public:
  // The files that may wait at once. Each holds up to four descriptors until Flush, and the
  // files waiting take at most half of those the process may open (RLIMIT_NOFILE): fewer wait
  // under a lower limit, one at the least.
  static constexpr std::size_t kMostFiles = 100;
  // The most new files a run killed with SIGKILL (or a power loss) leaves behind, named as
  // NewFile names them: a new backup and a new text for each file waiting, and as many for the
  // file at hand (or a note, and the new file that becomes the note, while it is written in
  // place).
  static constexpr std::size_t kMostLeftBehind = 2 * kMostFiles + 2;

  // What became of a file that waited: its outcome (a failure leaves the file as read, as
  // FileRewrite::Finish does) and the notes its SourceFile had not given yet (SourceFile::
  // TakeNotes), those of the flush among them.
  struct Finished {
    Status status;
    std::vector<std::string> notes;
  };

  // Its steps on the disk go through `fs`, which the SourceFiles added take theirs through too.
  explicit FlushGroup(FileSystem& fs = RealFileSystem());
  ~FlushGroup();
  FlushGroup(const FlushGroup&) = delete;
  FlushGroup& operator=(const FlushGroup&) = delete;

  // Takes over `file` and `rewrite` (both hold nothing afterwards), once every byte of the new
  // text is written through a new file: the file waits here. Refused, leaving the file with its
  // text, for a rewrite in place, when the group is full, and when the new file cannot be made
  // ready (its set-ID bits).
  Status Add(SourceFile& file, FileRewrite& rewrite);
  // Finishes every rewrite waiting, as said above, and tells what became of each, in the order
  // they were added.
  std::vector<Finished> Flush();
  // kMostFiles (or the lower number of a low limit of descriptors) are waiting.
  bool full() const;
  // Nothing waits, and the files the last Flush replaced are closed (their locks gone).
  bool empty() const;
  // The steps on the disk the group was given, which the SourceFiles made for it are to take.
  FileSystem& file_system() const { return fs_; }

 private:
  struct Entry;
  struct Release;
  FileSystem& fs_;
  std::vector<Entry> entries_;
  std::size_t most_files_;            // kMostFiles, or fewer under a low limit of descriptors
  std::unique_ptr<Release> release_;  // the files a flush replaced, being closed
};

// ---- The running program -------------------------------------------------------------------

// Full path of the running program's own file (GetModuleFileNameA on Windows).
std::string ModuleFileName();

// A library the program loads itself while it runs, and a function of it, cast by the caller to
// its type.
using LibraryFunction = void (*)();
// Loads the shared library `name` and keeps it to the end of the process: on POSIX by the name
// the system's loader knows it by (its SONAME), on Windows the DLL of that name in the running
// program's own folder (never one found on the search path). Failed with the loader's reason.
Status OpenSharedLibrary(const std::string& name, void*& library);
// The function `name` of a library OpenSharedLibrary loaded; nullptr when it has none.
LibraryFunction SharedLibraryFunction(void* library, const char* name);

// The characters after the last of which a path's directory part ends: "\\:" on Windows, "/"
// on POSIX; and the one appended to a directory that does not end in one.
extern const std::string_view kDirectoryDelimiters;
extern const char kPathDelimiter;

// ---- Settings file (profile functions) -----------------------------------------------------

// Reads one value by section and key, as GetPrivateProfileStringA does into a buffer of
// `buffer_size` characters: the default when the file, the section or the key is missing; a
// longer value is cut to buffer_size - 1 characters. Section and key names match ignoring
// letter case; blanks around names and values are ignored; a value in matching quotes comes
// back without them.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view default_value, const std::string& path,
                                    std::size_t buffer_size = 2048);

// Writes one value by section and key, as WritePrivateProfileStringA does: creates the file,
// the section (appended at the end) or the key (appended at the end of its section), or replaces
// an existing key's value in place. Fails when the file cannot be written.
Status WritePrivateProfileString(std::string_view section, std::string_view key,
                                 std::string_view value, const std::string& path);

// One value for WritePrivateProfileStrings.
struct ProfileValue {
  std::string_view section;
  std::string_view key;
  std::string_view value;
};

// A settings file read once: Load takes in its bytes, and every value is then looked up in
// those, so that a file replaced meanwhile cannot give a mix of two files' values. On Windows the
// system's functions look the values up, while this object holds the file against writers.
class ProfileFile {
 public:
  ProfileFile();
  ~ProfileFile();
  ProfileFile(const ProfileFile&) = delete;
  ProfileFile& operator=(const ProfileFile&) = delete;

  // Reads the file, refused like ReadFileBytes (anything but a regular file, no permission). On
  // failure every value reads as its default.
  Status Load(const std::string& path);
  // One value, as GetPrivateProfileString gives it from the file as loaded.
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view default_value, std::size_t buffer_size = 2048) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether the settings file at `path`, found by looking for its name in a folder (not named by the
// user), is one this user may be steered by: done when the name (a link not followed) belongs to
// this user or to root, and its folder is not one every user may write to (world-writable with
// the sticky bit, as /tmp); else why not, in words for a report line. Nothing is opened. On
// Windows always done: no owner is looked at there.
Status CheckSettingsPlace(const std::string& path);

// Writes the values in order, each as WritePrivateProfileString would. On POSIX the file is
// replaced once, with all of them, or stays as it was when that fails; the Windows profile
// functions write one value at a time and stop at the first refused.
Status WritePrivateProfileStrings(std::span<const ProfileValue> values, const std::string& path);

// ---- Directories and paths -----------------------------------------------------------------

// One name in a directory, as the listing gives it, without following links.
struct DirectoryEntry {
  enum Kind { kFile, kDirectory, kLink, kOther };
  std::string name;
  Kind kind = kOther;   // kLink: a symbolic link (on Windows any reparse point: a junction too)
  bool hidden = false;  // a name starting with "." (on Windows also the hidden attribute)
};

// The names in the directory at `path` ("." and ".." left out), sorted by their bytes.
Status ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries);

// What WalkDirectory reports and asks while it walks a tree.
class DirectoryVisitor {
 public:
  // A directory below the root: walked into when this returns true.
  virtual bool EnterDirectory(const std::string& path, const DirectoryEntry& entry) = 0;
  // Every other name below the root (files, links, anything else), with what the walk saw of it.
  virtual void Entry(const WalkedFile& file, const DirectoryEntry& entry) = 0;
  // A directory that could not be listed, and why.
  virtual void ListFailed(const std::string& path, const std::string& error) = 0;

 protected:
  ~DirectoryVisitor() = default;
};

// Walks the tree below the directory `root`, depth first, each directory's names in the order of
// ListDirectory. Paths are `root` and the names joined with JoinPath. Symbolic links are
// reported (Entry), never followed, so a link cannot lead the walk in a circle. Each folder is
// opened inside the one above it, so a link swapped in for a folder meanwhile is not followed
// either (the folder is reported to ListFailed). The walk holds one open folder for each level
// it is down.
void WalkDirectory(const std::string& root, DirectoryVisitor& visitor);

// `name` in the directory `dir`, with one delimiter between them; `name` alone when `dir` is ".".
std::string JoinPath(std::string_view dir, std::string_view name);

// The absolute form of `path`, by its names alone: relative to the working directory, with "."
// names and repeated delimiters dropped and each ".." taking away the name before it (symbolic
// links are not looked at). Empty when the working directory cannot be found.
std::string AbsolutePath(const std::string& path);

// The directory holding `full_path` (an AbsolutePath); empty for the root itself.
std::string ParentPath(const std::string& full_path);

// The absolute path of what `path` names with every symbolic link on the way resolved; empty
// when it cannot be found.
std::string RealPath(const std::string& path);

// ---- Standard input and output -------------------------------------------------------------

// True when standard input is a terminal (a console on Windows), where nobody pipes a text in.
bool StandardInputIsTerminal();

// A text read whole, in one block of memory. A block that grows while it is read is moved in the
// address space, not copied, where the system can do that, so reading N bytes from a pipe costs
// about N bytes of memory.
class ByteBlock {
 public:
  ByteBlock() = default;
  ~ByteBlock();
  ByteBlock(const ByteBlock&) = delete;
  ByteBlock& operator=(const ByteBlock&) = delete;
  std::string_view view() const { return {data_, size_}; }

  // Makes room for `size` more bytes behind the ones held; false when there is no memory.
  bool Reserve(std::size_t size);
  char* end() { return data_ + size_; }
  std::size_t room() const { return capacity_ - size_; }
  void Grow(std::size_t bytes) { size_ += bytes; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Reads standard input to its end (binary: every byte as it comes).
Status ReadStandardInput(ByteBlock& bytes);

// Reads what standard input has ready, at least one byte and at most `room`, into `into`
// (binary); waits when nothing is ready. `got` is 0 at the end of the input.
Status ReadStandardInputSome(char* into, std::size_t room, std::size_t& got);

// Writes all of `bytes` to standard output as they are (binary), without buffering. Fails when a
// reader has gone (on every system with the text "Broken pipe"), when the disk is full, and when
// standard output was closed as the program started (StandardOutputWasClosed: the text would be
// lost on the null device), with the system's text for a bad descriptor or handle.
Status WriteStandardOutput(std::string_view bytes);

// Writes all of `bytes` to standard error as they are, without buffering; fails as
// WriteStandardOutput does, except that a standard error closed as the program started takes
// the text without a word (nobody wanted to read it).
Status WriteStandardError(std::string_view bytes);

// True when standard output was closed as the program started: StartProgram opened the null
// device in its place, so that no file takes it, but what is written there is lost.
bool StandardOutputWasClosed();

// True when standard input and standard output are one and the same regular file (`prog < f >>
// f`): what is written would go into the text being read. A terminal, a pipe or the null device
// on both is not.
bool StandardInputIsOutput();

// ---- Console -------------------------------------------------------------------------------

// What every program does first, before it opens anything:
// - standard input, output and error that are closed are opened on the null device, so that no
//   file the program opens takes their place and receives its output lines (StandardOutputWasClosed
//   remembers it for standard output);
// - IgnoreWriteSignals;
// - an interruption (SIGTERM, SIGINT, SIGHUP; on Windows Ctrl+C, Ctrl+Break and the console
//   closed) first removes the new file being written, or puts the text as read back into a file
//   being written in place (removing its note), and then ends the process as it would have
//   without this. A signal ignored when the program started stays ignored (nohup).
void StartProgram();

// Makes writes that would end the process by a signal fail with an error instead: past the
// file-size limit (SIGXFSZ) and into a pipe whose reader has gone (SIGPIPE). Both are ignored on
// POSIX; Windows has no such signals. Part of StartProgram.
void IgnoreWriteSignals();

// The file arguments of the program, in order, with the program's own name skipped and empty
// arguments (an empty quoted argument on the command line) dropped.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Line end of standard output lines: "\n" on POSIX, "\r\n" on Windows.
extern const std::string_view kStdoutLineEnd;

// Writes `text` followed by kStdoutLineEnd to standard output and flushes it, so that a trace
// line is out before anything that may go wrong next. A line that cannot be written (standard
// output closed) is dropped.
void WriteStdoutLine(std::string_view text);
// The same on standard error.
void WriteStderrLine(std::string_view text);

}  // namespace brenvik::platform
