// RealFileSystem: the steps of fileops.h, which fileops-posix.cpp or fileops-win32.cpp carry out,
// taken as they are.
#include "platform/FileSystem.h"

namespace brenvik::platform {

namespace {

// Turns virtual calls on a FileSystem into direct calls: each override hands its arguments
// unchanged to the function of the same name in os, except Close, which goes to the File's own
// member. Results and out-parameters come back as the os function left them; nothing is checked,
// retried or translated on the way. The class has no data members, so a call leaves nothing behind
// in it and one object can serve the whole process. The class is local to this file, and callers
// reach it as a FileSystem& through RealFileSystem.
class SystemSteps final : public FileSystem {
 public:
  // Takes the File non-const, unlike the steps that work on an open file, because closing changes
  // the File object itself.
  Status Close(File& file) override { return file.Close(); }
  Status Stat(const File& file, FileStatus& status) override { return os::Stat(file, status); }
  // The noexcept is required: an override of a noexcept virtual must be noexcept too. An exception
  // leaving the os function here would end the process through std::terminate instead of reaching
  // the caller.
  Error SizeOf(const File& file, std::uint64_t& size) noexcept override {
    return os::SizeOf(file, size);
  }
  Status Append(const File& file, std::string_view bytes) override {
    return os::Append(file, bytes);
  }
  Error WriteAt(const File& file, const char* data, std::size_t size,
                std::uint64_t offset) noexcept override {
    return os::WriteAt(file, data, size, offset);
  }
  Error ReadAt(const File& file, char* data, std::size_t size, std::uint64_t offset,
               std::size_t& got) noexcept override {
    return os::ReadAt(file, data, size, offset, got);
  }
  Status ReadFromStart(const File& file, const FileStatus& status, std::string& bytes) override {
    return os::ReadFromStart(file, status, bytes);
  }
  Status CopyInside(const File& from, const File& to, std::uint64_t size, bool& unsupported,
                    std::uint64_t& copied) override {
    return os::CopyInside(from, to, size, unsupported, copied);
  }
  Error Truncate(const File& file, std::uint64_t size) noexcept override {
    return os::Truncate(file, size);
  }
  Status Reserve(const File& file, std::uint64_t size) override { return os::Reserve(file, size); }
  // Returns nothing, so a caller learns from this step neither success nor failure; the outcome
  // has to come from Flush or FlushAll.
  void StartFlush(const File& file) override { os::StartFlush(file); }
  Error Flush(const File& file) noexcept override { return os::Flush(file); }
  // There is no overall result: the outcomes are in `errors`, which the caller must look through.
  // The pointers in `files` own nothing, so the File objects must live until the call returns.
  void FlushAll(const std::vector<const File*>& files, std::vector<Error>& errors) override {
    os::FlushAll(files, errors);
  }
  Status OpenSource(const std::string& path, File& file, bool& for_writing) override {
    return os::OpenSource(path, file, for_writing);
  }
  Status Lock(const File& file, bool wait, bool& held_elsewhere) override {
    return os::Lock(file, wait, held_elsewhere);
  }
  bool FindNames(const std::string& path, const File& file,
                 std::vector<std::string>& names) override {
    return os::FindNames(path, file, names);
  }
  bool DeletePending(const File& file) override { return os::DeletePending(file); }
  // `folder` has no default here because default arguments come from the static type of the call:
  // through a FileSystem& the base's nullptr applies. The same holds for the other steps whose
  // `folder` may be left out.
  Status MayWrite(const std::string& path, const File* folder) override {
    return os::MayWrite(path, folder);
  }
  Status MustWriteInPlace(const FileStatus& now, bool for_writing, bool& in_place) override {
    return os::MustWriteInPlace(now, for_writing, in_place);
  }
  Status OpenInPlace(const std::string& path, bool held_for_writing, File& opened,
                     const File* folder) override {
    return os::OpenInPlace(path, held_for_writing, opened, folder);
  }
  Error GiveSetIdBits(const File& file, const FileStatus& read) noexcept override {
    return os::GiveSetIdBits(file, read);
  }
  // `held` shares ownership of the open folder, while later steps take it as a plain pointer; the
  // caller must keep the shared_ptr as long as it passes that pointer on.
  Status HoldWalkedFolder(const std::shared_ptr<const WalkedFolder>& folder,
                          std::shared_ptr<const File>& held) override {
    return os::HoldWalkedFolder(folder, held);
  }
  Status OpenWalkedFile(const File& folder, const WalkedFile& file, bool as_listed, File& opened,
                        bool& for_writing) override {
    return os::OpenWalkedFile(folder, file, as_listed, opened, for_writing);
  }
  Status CreateExclusive(const std::string& name, NewFileUse use, File& file,
                         const File* folder) override {
    return os::CreateExclusive(name, use, file, folder);
  }
  Status GiveBackupMetadata(const File& from, const FileStatus& st, const File& to,
                            bool owner_only) override {
    return os::GiveBackupMetadata(from, st, to, owner_only);
  }
  // Answers with a bare bool where GiveBackupMetadata gives a Status, so no reason text is
  // available to the caller.
  bool GiveRewriteMetadata(const File& from, const FileStatus& st, const File& to) override {
    return os::GiveRewriteMetadata(from, st, to);
  }
  Status StatName(const std::string& name, FileStatus& status, const File* folder) override {
    return os::StatName(name, status, folder);
  }
  Status StatNameHeld(const std::string& name, FileStatus& status, File& held,
                      const File* folder) override {
    return os::StatNameHeld(name, status, held, folder);
  }
  bool NothingAt(const std::string& path) override { return os::NothingAt(path); }
  bool SameEntry(const std::string& a, const std::string& b) override {
    return os::SameEntry(a, b);
  }
  bool SameDirectory(const std::string& a, const std::string& b) override {
    return os::SameDirectory(a, b);
  }
  Status Rename(const std::string& from, const std::string& to, const File* folder) override {
    return os::Rename(from, to, folder);
  }
  Status Replace(const std::string& from, const std::string& to, const File* folder) override {
    return os::Replace(from, to, folder);
  }
  Status SyncDirectory(const std::string& dir, const File* folder) override {
    return os::SyncDirectory(dir, folder);
  }
  // With no result and no exception, a name that could not be removed goes unreported to the
  // caller.
  void RemoveName(const std::string& name, const File* folder) noexcept override {
    os::RemoveName(name, folder);
  }
  void RemoveNewFile(const File& file, const std::string& name,
                     const File* folder) noexcept override {
    os::RemoveNewFile(file, name, folder);
  }
  std::size_t MostOpenFiles() override { return os::MostOpenFiles(); }
  Owned InspectOwn(const std::string& path, const File* folder) override {
    return os::InspectOwn(path, folder);
  }
  Owned InspectOwnOrLongest(const std::string& path, std::optional<std::size_t>& longest,
                            const File* folder) override {
    return os::InspectOwnOrLongest(path, longest, folder);
  }
  Owned ReadOwn(const std::string& path, std::string& bytes, const File* folder) override {
    return os::ReadOwn(path, bytes, folder);
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  // Built on the first call, so the constructors that take RealFileSystem() as their default
  // argument work even during the initialization of other static objects. The language makes this
  // first construction happen once, also when several threads arrive together. The object has
  // nothing to destroy at exit.
  static SystemSteps steps;
  return steps;
}

}  // namespace brenvik::platform
