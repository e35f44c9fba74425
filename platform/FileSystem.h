// The steps of fileops.h as an object: rewriting files without loss (rewrite.cpp) takes each step
// on the disk through a FileSystem, so that the same policy runs over the system's own steps
// (RealFileSystem, which forwards to fileops.h and serves every program) or over another
// implementation a test gives it, which fails a chosen step, or runs something of its own right
// before one, without a hook in the policy.
//
// One virtual per step, named and typed as in fileops.h (see there for what each does); what only
// interprets a step's outcome (IsTaken, FolderCannotBeFlushed...), and the properties of the
// system, stay in fileops.h. Steps marked noexcept stay so: the interruption handler takes them
// through the FileSystem of the object it undoes, so where an interruption may come, an
// implementation's noexcept steps must allocate nothing and take no lock (RealFileSystem's only
// forward).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"
#include "platform/Status.h"
#include "platform/fileops.h"

namespace brenvik::platform {

class FileSystem {
 public:
  using Error = os::Error;
  using File = os::File;
  using FileStatus = os::FileStatus;
  using NewFileUse = os::NewFileUse;
  using Owned = os::Owned;

  // ---- Open files
  // File::Close, through the file system: a delayed write error shows here.
  virtual Status Close(File& file) = 0;
  virtual Status Stat(const File& file, FileStatus& status) = 0;
  virtual Error SizeOf(const File& file, std::uint64_t& size) noexcept = 0;
  virtual Status Append(const File& file, std::string_view bytes) = 0;
  virtual Error WriteAt(const File& file, const char* data, std::size_t size,
                        std::uint64_t offset) noexcept = 0;
  virtual Error ReadAt(const File& file, char* data, std::size_t size, std::uint64_t offset,
                       std::size_t& got) noexcept = 0;
  virtual Status ReadFromStart(const File& file, const FileStatus& status, std::string& bytes) = 0;
  virtual Status CopyInside(const File& from, const File& to, std::uint64_t size, bool& unsupported,
                            std::uint64_t& copied) = 0;
  virtual Error Truncate(const File& file, std::uint64_t size) noexcept = 0;
  virtual Status Reserve(const File& file, std::uint64_t size) = 0;
  virtual void StartFlush(const File& file) = 0;
  virtual Error Flush(const File& file) noexcept = 0;
  virtual void FlushAll(const std::vector<const File*>& files, std::vector<Error>& errors) = 0;

  // ---- The file being rewritten
  virtual Status OpenSource(const std::string& path, File& file, bool& for_writing) = 0;
  virtual Status Lock(const File& file, bool wait, bool& held_elsewhere) = 0;
  virtual bool FindNames(const std::string& path, const File& file,
                         std::vector<std::string>& names) = 0;
  virtual bool DeletePending(const File& file) = 0;
  virtual Status MayWrite(const std::string& path, const File* folder = nullptr) = 0;
  virtual Status MustWriteInPlace(const FileStatus& now, bool for_writing, bool& in_place) = 0;
  virtual Status OpenInPlace(const std::string& path, bool held_for_writing, File& opened,
                             const File* folder = nullptr) = 0;
  virtual Error GiveSetIdBits(const File& file, const FileStatus& read) noexcept = 0;

  // ---- Files a walk found
  virtual Status HoldWalkedFolder(const std::shared_ptr<const WalkedFolder>& folder,
                                  std::shared_ptr<const File>& held) = 0;
  virtual Status OpenWalkedFile(const File& folder, const WalkedFile& file, bool as_listed,
                                File& opened, bool& for_writing) = 0;

  // ---- New files
  virtual Status CreateExclusive(const std::string& name, NewFileUse use, File& file,
                                 const File* folder = nullptr) = 0;
  virtual Status GiveBackupMetadata(const File& from, const FileStatus& st, const File& to,
                                    bool owner_only) = 0;
  virtual bool GiveRewriteMetadata(const File& from, const FileStatus& st, const File& to) = 0;

  // ---- Names
  virtual Status StatName(const std::string& name, FileStatus& status,
                          const File* folder = nullptr) = 0;
  virtual Status StatNameHeld(const std::string& name, FileStatus& status, File& held,
                              const File* folder = nullptr) = 0;
  virtual bool NothingAt(const std::string& path) = 0;
  virtual bool SameEntry(const std::string& a, const std::string& b) = 0;
  virtual bool SameDirectory(const std::string& a, const std::string& b) = 0;
  virtual Status Rename(const std::string& from, const std::string& to,
                        const File* folder = nullptr) = 0;
  virtual Status Replace(const std::string& from, const std::string& to,
                         const File* folder = nullptr) = 0;
  virtual Status SyncDirectory(const std::string& dir, const File* folder = nullptr) = 0;
  virtual void RemoveName(const std::string& name, const File* folder = nullptr) noexcept = 0;
  virtual void RemoveNewFile(const File& file, const std::string& name,
                             const File* folder = nullptr) noexcept = 0;
  virtual std::size_t MostOpenFiles() = 0;

  // ---- The note and the backup beside it
  virtual Owned InspectOwn(const std::string& path, const File* folder = nullptr) = 0;
  virtual Owned InspectOwnOrLongest(const std::string& path, std::optional<std::size_t>& longest,
                                    const File* folder = nullptr) = 0;
  virtual Owned ReadOwn(const std::string& path, std::string& bytes,
                        const File* folder = nullptr) = 0;

 protected:
  FileSystem() = default;
  ~FileSystem() = default;
  FileSystem(const FileSystem&) = default;
  FileSystem& operator=(const FileSystem&) = default;
};

// The system's own steps (fileops.h), one object for the whole process: what every program's
// files are rewritten through.
FileSystem& RealFileSystem();

}  // namespace brenvik::platform
