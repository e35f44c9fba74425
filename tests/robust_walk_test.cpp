// A walk's files are the files of its tree. Whoever owns the tree may swap a link (or another
// file or folder) in for any name in it at any moment: after the walk listed the name, after the
// file was opened, while its new text waits in a group. Whatever is swapped in, no file outside
// the tree is read, written or given a backup beside it: a file no longer the one listed is
// refused (platform::kNotAsListed), and a file opened stays written in the folder it was listed
// in. The swaps are made from the visitor's side, or between the steps the test itself takes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/FileJob.h"
#include "platform/Platform.h"
#include "tests/FaultInjectingFileSystem.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using test::Done;
using test::ReadBytes;
using test::ScopedTempDir;
using test::WriteBytes;

// What a walk reported, with an action for a name at the moment the walk reaches it.
class Recorder final : public platform::DirectoryVisitor {
 public:
  bool EnterDirectory(const std::string& path, const platform::DirectoryEntry&) override {
    if (const auto swap = swaps.find(path); swap != swaps.end()) swap->second();
    return true;
  }
  void Entry(const platform::WalkedFile& file, const platform::DirectoryEntry&) override {
    if (const auto swap = swaps.find(file.path); swap != swaps.end()) swap->second();
    files.emplace(file.path, file);
  }
  void ListFailed(const std::string& path, const std::string& error) override {
    failed.emplace_back(path + ": " + error);
  }

  std::map<std::string, std::function<void()>> swaps;
  std::map<std::string, platform::WalkedFile> files;
  std::vector<std::string> failed;
};

// A tree and, beside it, files outside it that hold what the tree's owner must not reach: a
// folder "outside/sub" with a "b.src" of its own, and a file "outside/secret.src", both readable
// by their owner alone.
struct Tree {
  ScopedTempDir dir;
  std::string tree = dir / "tree";
  std::string outside = dir / "outside";
  static constexpr std::string_view kSecret = "secret=1\n";

  Tree() {
    fs::create_directories(tree + "/sub");
    fs::create_directories(outside + "/sub");
    WriteBytes(tree + "/a.src", "a=1\n");
    WriteBytes(tree + "/sub/b.src", "b=1\n");
    for (const std::string& secret : {outside + "/secret.src", outside + "/sub/b.src"}) {
      WriteBytes(secret, kSecret);
      ::chmod(secret.c_str(), 0600);
    }
  }
  // The folder "tree/sub" moved away to "tree/sub.real", a link to "outside/sub" in its place.
  void SwapFolderForLink() const {
    fs::rename(tree + "/sub", tree + "/sub.real");
    fs::create_directory_symlink(outside + "/sub", tree + "/sub");
  }
  // Nothing outside the tree was written, and nothing was put beside it.
  void ExpectOutsideUntouched() const {
    EXPECT_EQ((std::vector<std::string>{"secret.src", "sub"}), test::DirectoryNames(outside));
    EXPECT_EQ(std::vector<std::string>{"b.src"}, test::DirectoryNames(outside + "/sub"));
    EXPECT_EQ(kSecret, ReadBytes(outside + "/secret.src"));
    EXPECT_EQ(kSecret, ReadBytes(outside + "/sub/b.src"));
  }
};

// The walk opens each folder inside the one above it: a link swapped in for a folder after its
// name was listed leads the walk nowhere, and none of the names behind the link is reported.
TEST(RobustWalk, FolderSwappedForALinkAfterListingIsNotWalkedInto) {
  Tree t;
  Recorder walk;
  walk.swaps[t.tree + "/sub"] = [&t] { t.SwapFolderForLink(); };
  platform::WalkDirectory(t.tree, walk);
  EXPECT_EQ(std::vector<std::string>{t.tree + "/sub: " + std::string(platform::kNotAsListed)},
            walk.failed);
  EXPECT_EQ(1u, walk.files.size());
  EXPECT_TRUE(walk.files.contains(t.tree + "/a.src"));
}

// The normal walk: every file with the folder and the identity the system gives it, and every
// walked file reads as its path does.
TEST(RobustWalk, WalkedFilesReadAsTheirPaths) {
  Tree t;
  Recorder walk;
  platform::WalkDirectory(t.tree, walk);
  EXPECT_TRUE(walk.failed.empty());
  ASSERT_EQ(2u, walk.files.size());
  for (const auto& [path, file] : walk.files) {
    SCOPED_TRACE(path);
    struct stat st;
    ASSERT_EQ(0, ::lstat(path.c_str(), &st));
    EXPECT_EQ((platform::FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                                      static_cast<std::uint64_t>(st.st_ino)}),
              file.id);
    std::string bytes;
    EXPECT_TRUE(Done(platform::ReadWalkedFileBytes(file, bytes)));
    EXPECT_EQ(ReadBytes(path), bytes);
  }
}

// What is swapped in for a walked file or a folder on its way after the walk listed it, each
// refused when the file is read or opened to be formatted, before a byte of what it leads to is
// read: a link to a file outside, a hard link of one, a link for its folder, another folder moved
// in for its folder.
TEST(RobustWalk, FileOrFolderSwappedAfterListingIsRefused) {
  struct Case {
    const char* what;
    const char* file;  // the walked file, in the tree
    std::function<void(const Tree&)> swap;
  };
  const Case cases[] = {
      {"file for a link", "a.src",
       [](const Tree& t) {
         fs::remove(t.tree + "/a.src");
         fs::create_symlink(t.outside + "/secret.src", t.tree + "/a.src");
       }},
      {"file for a hard link", "a.src",
       [](const Tree& t) {
         fs::remove(t.tree + "/a.src");
         fs::create_hard_link(t.outside + "/secret.src", t.tree + "/a.src");
       }},
      {"folder for a link", "sub/b.src", [](const Tree& t) { t.SwapFolderForLink(); }},
      {"folder for another folder", "sub/b.src",
       [](const Tree& t) {
         fs::rename(t.tree + "/sub", t.tree + "/sub.real");
         fs::rename(t.outside + "/sub", t.tree + "/sub");
       }},
  };
  for (const Case& c : cases) {
    for (const bool format : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (format ? ", formatted" : ", read"));
      Tree t;
      Recorder walk;
      platform::WalkDirectory(t.tree, walk);
      const platform::WalkedFile& file = walk.files.at(t.tree + "/" + c.file);
      c.swap(t);
      if (format) {
        const FileOutcome outcome = FormatFileIfChanged(file, Settings);
        EXPECT_EQ(FileOutcome::kFailed, outcome.status);
        EXPECT_EQ(FileOutcome::kRead, outcome.step);
        EXPECT_EQ(platform::kNotAsListed, outcome.error);
      } else {
        std::string bytes;
        const platform::Status read = platform::ReadWalkedFileBytes(file, bytes);
        EXPECT_EQ(platform::kNotAsListed, read.message());
        EXPECT_EQ(std::string::npos, bytes.find("secret"));
      }
      EXPECT_FALSE(test::Exists(t.tree + "/" + c.file + "~"));
      if (std::string_view(c.what) == "folder for another folder") {
        // The folder moved in is the outside one: its file keeps its text and gets no backup.
        EXPECT_EQ(std::vector<std::string>{"b.src"}, test::DirectoryNames(t.tree + "/sub"));
        EXPECT_EQ(Tree::kSecret, ReadBytes(t.tree + "/sub/b.src"));
      } else {
        t.ExpectOutsideUntouched();
      }
    }
  }
}

// Once a walked file is open, a link swapped in for its folder changes nothing: the backup, the
// new text moved over the file (or its note while it is written in place, a file of two links)
// and the folder's flush all go to the folder the walk listed, whatever its path leads to now.
// Swapped after the open, and again as the group begins its commit.
TEST(RobustWalk, StepsAfterTheOpenStayInTheFolderListed) {
  struct Case {
    const char* what;
    bool hard_linked;  // two links: written in place
    bool swap_at_commit;
  };
  const Case cases[] = {
      {"through a new file, swapped after the open", false, false},
      {"through a new file, swapped as the commit begins", false, true},
      {"in place, swapped after the open", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    if (c.hard_linked) fs::create_hard_link(t.tree + "/sub/b.src", t.tree + "/sub/b.link");
    Recorder walk;
    platform::WalkDirectory(t.tree, walk);
    const platform::WalkedFile& walked = walk.files.at(t.tree + "/sub/b.src");
    const std::string real = t.tree + "/sub.real";

    // The swap as the commit begins: right before its first step, the flush of the files.
    test::FaultInjectingFileSystem files;
    if (c.swap_at_commit) {
      files.Add({.step = test::Step::kFlushAll, .call = 0, .error = 0, .before = [&t] {
                   t.SwapFolderForLink();
                 }});
    }
    platform::FlushGroup group(files);
    platform::SourceFile file(files);
    std::string bytes;
    ASSERT_TRUE(Done(file.Open(walked, bytes)));
    EXPECT_EQ("b=1\n", bytes);
    if (!c.swap_at_commit) t.SwapFolderForLink();
    EXPECT_TRUE(Done(file.WriteBackup(walked.path + "~", bytes)));
    platform::FileRewrite rewrite;
    EXPECT_TRUE(Done(file.BeginRewrite(
        bytes, [] { return std::uint64_t{8}; }, rewrite,
        platform::SourceFile::InPlace::OnlyWithBackup)));
    EXPECT_TRUE(Done(rewrite.Write("b = 1\r\n")));
    // In place the file is finished at once; through a new file it waits in the group.
    EXPECT_EQ(c.hard_linked, rewrite.in_place());
    if (rewrite.in_place()) {
      EXPECT_TRUE(Done(rewrite.Finish()));
    } else {
      ASSERT_TRUE(Done(group.Add(file, rewrite)));
      const std::vector<platform::FlushGroup::Finished> finished = group.Flush();
      ASSERT_EQ(1u, finished.size());
      EXPECT_TRUE(Done(finished[0].status));
    }

    EXPECT_EQ("b = 1\r\n", ReadBytes(real + "/b.src"));
    EXPECT_EQ("b=1\n", ReadBytes(real + "/b.src~"));
    EXPECT_EQ((c.hard_linked ? std::vector<std::string>{"b.link", "b.src", "b.src~"}
                             : std::vector<std::string>{"b.src", "b.src~"}),
              test::DirectoryNames(real));
    t.ExpectOutsideUntouched();
  }
}

}  // namespace
}  // namespace brenvik
