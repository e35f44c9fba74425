// FormatFileIfChanged, brenvik's way of formatting a file in place: the result is compared with
// the file as it is made and written only from the first difference on, so an unchanged file is
// not touched at all, and a changed one gets exactly what FormatSourceFile would give it, with
// the same rules for backups, failures and files written in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/FileJob.h"
#include "engine/U_Brenvik_KRL.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

using test::ReadBytes;
using test::ScopedTempDir;
using test::WriteBytes;

struct stat Status(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
  return st;
}

// The file gets what FormatSourceFile gives a copy of it (the result and the backup), wherever
// the first difference lies and however small the pieces are in which the result is made.
TEST(FormatFileIfChanged, ChangedFileGetsWhatFormatSourceFileGives) {
  const std::string kLongFormatted = "DEF p()\r\n  " + std::string(3000, 'w') + "\r\n";
  const std::vector<std::string> texts = {
      "def p()\nend\n",            // the first byte
      kLongFormatted + "END",      // the line end added at the very end
      kLongFormatted + "end\r\n",  // far behind a long stretch kept
      kLongFormatted + "END\n",    // only a line end
      "\xEF\xBB\xBF"
      "DEF p()\r\n  x=1\r\nend\r\n",  // behind the byte-order mark
  };
  TSettings settings = test::IndentOnly(2);
  settings.CAP_ProgramFlowStrings = CapitalizationMode::Uppercase;
  for (const std::string& text : texts) {
    for (const std::size_t output : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
      SCOPED_TRACE(testing::PrintToString(text.substr(text.size() > 20 ? text.size() - 20 : 0)) +
                   " pieces of " + std::to_string(output));
      ScopedTempDir dir;
      WriteBytes(dir / "a.src", text);
      WriteBytes(dir / "b.src", text);
      test::CollectingSink reports;
      ASSERT_TRUE(FormatSourceFile(dir / "b.src", settings, reports));
      const FileOutcome outcome =
          FormatFileIfChanged(dir / "a.src", settings, {.piece = 64, .output = output});
      EXPECT_EQ(FileOutcome::kFormatted, outcome.status) << outcome.error;
      EXPECT_EQ(ReadBytes(dir / "b.src"), ReadBytes(dir / "a.src"));
      EXPECT_EQ(text, ReadBytes(dir / "a.src~"));
    }
  }
}

TEST(FormatFileIfChanged, UnchangedFileIsNotTouched) {
  ScopedTempDir dir;
  const std::string path = dir / "a.src";
  WriteBytes(path, "DEF p()\n  HALT\nEND\n");
  TSettings settings;
  settings.LineEnd = TLineEnd::Keep;
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), old_times, 0));
  const struct stat before = Status(path);
  const FileOutcome outcome = FormatFileIfChanged(path, settings);
  EXPECT_EQ(FileOutcome::kUnchanged, outcome.status);
  const struct stat after = Status(path);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_ctim.tv_sec, after.st_ctim.tv_sec);
  EXPECT_EQ(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec);
  EXPECT_EQ(std::vector<std::string>{"a.src"}, test::DirectoryNames(dir.path().string()));
}

// Each failure leaves the file with its text as read and says which step failed.
TEST(FormatFileIfChanged, FailuresLeaveTheFileAsRead) {
  const std::string kText = std::string(100, '\n') + "if a\nb\nendif\n";
  struct Case {
    const char* name;
    FileOutcome::Step step;
    std::string error;
    bool backup_setting = true;
  };
  const Case cases[] = {
      {"missing", FileOutcome::kRead, "No such file or directory"},
      {"a directory at the backup path", FileOutcome::kBackup, "Is a directory"},
      {"a size limit while the result is written", FileOutcome::kWrite, "File too large"},
      {"a hard link without a backup", FileOutcome::kWrite,
       "The file can only be written in place (it has more than one link, or a new file cannot "
       "take its owner, group or attributes), and that needs its backup",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string path = dir / "a.src";
    TSettings settings;
    settings.Backup = c.backup_setting;
    if (c.step != FileOutcome::kRead) WriteBytes(path, kText);
    if (c.step == FileOutcome::kBackup) std::filesystem::create_directory(path + "~");
    if (!c.backup_setting) std::filesystem::create_hard_link(path, dir / "link.src");
    FileOutcome outcome;
    if (c.step == FileOutcome::kWrite && c.backup_setting) {
      test::FileSizeLimit limit(kText.size() + 10);  // the backup fits, the indented result not
      outcome = FormatFileIfChanged(path, settings);
    } else {
      outcome = FormatFileIfChanged(path, settings);
    }
    EXPECT_EQ(FileOutcome::kFailed, outcome.status);
    EXPECT_EQ(c.step, outcome.step);
    EXPECT_EQ(c.error, outcome.error);
    // Nothing left behind but what was there and, once it was written, the backup.
    std::vector<std::string> names = test::DirectoryNames(dir.path().string());
    std::erase(names, "link.src");
    std::erase(names, "a.src~");
    if (c.step == FileOutcome::kRead) {
      EXPECT_TRUE(names.empty());
    } else {
      EXPECT_EQ(kText, ReadBytes(path));
      EXPECT_EQ(std::vector<std::string>{"a.src"}, names);
    }
  }
}

// With a backup, a file with a second link is written in place and both names show the result.
TEST(FormatFileIfChanged, HardLinkedFileWithBackupIsWrittenInPlace) {
  ScopedTempDir dir;
  WriteBytes(dir / "a.src", "if a\nb\nendif\n");
  std::filesystem::create_hard_link(dir / "a.src", dir / "link.src");
  const FileOutcome outcome = FormatFileIfChanged(dir / "a.src", test::IndentOnly(1));
  EXPECT_EQ(FileOutcome::kFormatted, outcome.status) << outcome.error;
  EXPECT_EQ("if a\r\n b\r\nendif\r\n", ReadBytes(dir / "link.src"));
  EXPECT_EQ("if a\nb\nendif\n", ReadBytes(dir / "a.src~"));
}

}  // namespace
}  // namespace brenvik
