// The settings file under bad input: binary garbage, values of megabytes, duplicate sections and
// keys, a directory or a device in its place, and files that cannot be written. Loading never
// crashes and reports only a failed read; saving reports one line and leaves Settings alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/CapCategories.h"
#include "config/U_Config.h"
#include "config/U_Constants.h"
#include "platform/Platform.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

class RobustSettings : public ::testing::Test {
 protected:
  RobustSettings() { Settings = test::Unusual(); }

  // Saves Settings, then loads them back into a record that started out different.
  void ExpectSaveAndLoadBack() {
    const TSettings saved = Settings;
    ASSERT_TRUE(SaveConfigFile(ini_, Settings, sink_));
    Settings = saved == test::Unusual() ? TSettings{} : test::Unusual();
    ASSERT_TRUE(LoadConfigFile(ini_, Settings, sink_));
    EXPECT_EQ(saved, Settings);
  }

  test::SettingsGuard guard_;
  test::ScopedTempDir dir_;
  std::string ini_ = dir_ / "Brenvik.ini";
  test::CollectingSink sink_;
};

// Regression: loading opened and parsed the file once for the readability check and once more for
// each of the ten values, so that a file replaced meanwhile gave a mix of two files' values. It
// is now read once, and what was read is what is used.
TEST_F(RobustSettings, LoadReadsTheFileOnce) {
  WriteBytes(ini_, test::IniText(test::Unusual()));
  Settings = TSettings{};
  test::OpenCounter opens(ini_);
  EXPECT_TRUE(LoadConfigFile(ini_, Settings, sink_));
  EXPECT_EQ(1, opens.Opens());
  EXPECT_EQ(test::Unusual(), Settings);
}

TEST_F(RobustSettings, BinaryGarbageReadsAsMissingKeys) {
  // Every byte but "[" (no section header can arise), NUL, CR and LF included, many times.
  std::string garbage;
  for (int round = 0; round < 64; ++round) {
    for (int c = 0; c < 256; ++c) {
      if (c != '[') garbage += static_cast<char>(c);
    }
  }
  WriteBytes(ini_, garbage);
  EXPECT_TRUE(LoadConfigFile(ini_, Settings, sink_));
  EXPECT_EQ(test::AllModes(CapitalizationMode::None), Settings);

  // Saving adds the sections and keeps every byte that was there.
  Settings.IndentWidth = 5;
  ExpectSaveAndLoadBack();
  EXPECT_EQ(garbage, ReadBytes(ini_).substr(0, garbage.size()));
  EXPECT_TRUE(sink_.Lines().empty());
}

TEST_F(RobustSettings, RandomBytesAroundRealKeysLeaveTheKeysReadable) {
  std::mt19937 random(20261215);
  std::string garbage(1 << 16, '\0');
  for (char& c : garbage) c = static_cast<char>(random() & 0xFF);
  WriteBytes(ini_, garbage + "\r\n[Indent]\r\nIndentWidth=5\r\n" + garbage);
  EXPECT_TRUE(LoadConfigFile(ini_, Settings, sink_));
  EXPECT_EQ(5, Settings.IndentWidth);
  ExpectSaveAndLoadBack();
  EXPECT_TRUE(sink_.Lines().empty());
}

TEST_F(RobustSettings, TenMegabyteValues) {
  const std::string big(10u << 20, '7');
  WriteBytes(ini_, "[Notes]\r\nText=" + big + "\r\n[Indent]\r\nIndentWidth=" + big +
                       "\r\n[Capitalization]\r\nCAP_ProgramFlowStrings=Uppercase" + big +
                       "\r\n[Spacing]\r\nSpacingOperators=0\r\n");
  EXPECT_TRUE(LoadConfigFile(ini_, Settings, sink_));
  TSettings expected = test::AllModes(CapitalizationMode::None);
  expected.SpacingOperators = false;  // behind the big values, still found
  EXPECT_EQ(expected, Settings);      // the width cut to 2047 digits is out of range: 2

  ExpectSaveAndLoadBack();
  // The foreign value survives the rewrite whole; the two that were saved over are gone.
  const std::string file = ReadBytes(ini_);
  EXPECT_NE(std::string::npos, file.find("Text=" + big + "\r\n"));
  EXPECT_LT(file.size(), big.size() + 1000);
  EXPECT_TRUE(sink_.Lines().empty());
}

TEST_F(RobustSettings, DuplicateSectionsAndKeysFirstOneCounts) {
  WriteBytes(ini_,
             "[Indent]\r\nIndentWidth=4\r\nIndentWidth=6\r\n"
             "[Spacing]\r\nSpacingOperators=0\r\n"
             "[Indent]\r\nIndentWidth=8\r\n"
             "[Capitalization]\r\nCAP_ProgramFlowStrings=Lowercase\r\n"
             "[capitalization]\r\nCAP_ProgramFlowStrings=Uppercase\r\n"
             "CAP_MotionCommandStrings=Lowercase\r\n"
             "[Spacing]\r\nSpacingOperators=1\r\n");
  EXPECT_TRUE(LoadConfigFile(ini_, Settings, sink_));
  TSettings expected = test::AllModes(CapitalizationMode::None);
  expected.IndentWidth = 4;
  expected.SpacingOperators = false;
  expected.CAP_ProgramFlowStrings = CapitalizationMode::Lowercase;
  EXPECT_EQ(expected, Settings);  // a key only in the second section of a name is not seen

  // Saving writes into the first section of each name and its first key; the rest stays.
  Settings.IndentWidth = 9;
  Settings.CAP_MotionCommandStrings = CapitalizationMode::Uppercase;
  ExpectSaveAndLoadBack();
  EXPECT_EQ(
      "[Indent]\r\nIndentWidth=9\r\nIndentWidth=6\r\n"
      "[Spacing]\r\nSpacingOperators=0\r\n"
      "[Indent]\r\nIndentWidth=8\r\n"
      "[Capitalization]\r\nCAP_ProgramFlowStrings=Lowercase\r\n"
      "CAP_SetupCommandStrings=None\r\nCAP_MotionCommandStrings=Uppercase\r\n"
      "CAP_MathAndFunctionStrings=None\r\nCAP_IOCommandStrings=None\r\n"
      "CAP_TypeDefinitionStrings=None\r\nCAP_SystemVariableStrings=None\r\n"
      "CAP_CorvaneFunctionStrings=None\r\n"
      "[capitalization]\r\nCAP_ProgramFlowStrings=Uppercase\r\n"
      "CAP_MotionCommandStrings=Lowercase\r\n"
      "[Spacing]\r\nSpacingOperators=1\r\n",
      ReadBytes(ini_));
  EXPECT_TRUE(sink_.Lines().empty());
}

// A settings file that cannot be written: one report line naming the file and the reason,
// Settings unchanged. Loading the same path either finds nothing there (false, no report) or
// reports a failed read.
TEST_F(RobustSettings, UnwritableSettingsFile) {
  WriteBytes(dir_ / "plain", "x");
  fs::create_directory(dir_ / "folder.ini");
  struct Case {
    const char* name;
    std::string path;
    const char* load_error;  // nullptr: loading finds no settings file
    const char* save_error;
  };
  std::vector<Case> cases = {
      {"a directory in its place", dir_ / "folder.ini", "Is a directory", "Is a directory"},
      {"a path through a file", dir_ / "plain/Brenvik.ini", nullptr, "Not a directory"},
      {"a directory that does not exist", dir_ / "none/Brenvik.ini", nullptr,
       "No such file or directory"},
  };
  if (fs::exists("/dev/full")) {
    fs::create_symlink("/dev/full", dir_ / "device.ini");
    cases.push_back(
        {"a device in its place", dir_ / "device.ini", "Not a regular file", "Not a regular file"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.reports.clear();
    Settings = test::Unusual();
    EXPECT_FALSE(LoadConfigFile(c.path, Settings, sink_));
    std::vector<std::string> expected;
    if (c.load_error != nullptr) {
      expected.push_back("Error: Exception while reading from config file \"" + c.path +
                         "\". Message: " + c.load_error);
    }
    EXPECT_EQ(expected, sink_.Lines());
    EXPECT_EQ(test::Unusual(), Settings);

    sink_.reports.clear();
    EXPECT_FALSE(SaveConfigFile(c.path, Settings, sink_));
    EXPECT_EQ(std::vector<std::string>{"Error: Exception while writing to config file \"" + c.path +
                                       "\". Message: Unable to write to \"" + c.path +
                                       "\": " + c.save_error},
              sink_.Lines());
    EXPECT_EQ(test::Unusual(), Settings);
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "folder.ini"));
  EXPECT_EQ("x", ReadBytes(dir_ / "plain"));
}

TEST_F(RobustSettings, ReadOnlySettingsFile) {
  if (test::RunningAsRoot()) GTEST_SKIP() << "permission bits stop nothing for root";
  ASSERT_TRUE(SaveConfigFile(ini_, Settings, sink_));
  const std::string before = ReadBytes(ini_);
  fs::permissions(ini_, fs::perms::owner_read);
  Settings.IndentWidth = 3;
  EXPECT_FALSE(SaveConfigFile(ini_, Settings, sink_));
  EXPECT_EQ(std::vector<std::string>{"Error: Exception while writing to config file \"" + ini_ +
                                     "\". Message: Unable to write to \"" + ini_ +
                                     "\": Permission denied"},
            sink_.Lines());
  EXPECT_EQ(3, Settings.IndentWidth);
  EXPECT_EQ(before, ReadBytes(ini_));
}

// Saving writes the ten keys in one replacement of the file. The bytes must be those the profile
// functions give writing the keys one by one, on files of any shape a hand edit leaves.
TEST_F(RobustSettings, SaveGivesTheBytesOfKeyByKeyWrites) {
  const std::string_view pieces[] = {"[Spacing]",
                                     "[Indent]",
                                     "[capitalization]",
                                     "[Other]",
                                     "SpacingOperators=0",
                                     " indentwidth = 9 ",
                                     "x=1",
                                     "",
                                     "CAP_IOCommandStrings=Lowercase",
                                     "; note",
                                     "[Spacing"};
  const std::string_view ends[] = {"\r\n", "\n", "\r"};
  std::mt19937 random(20261215);
  // Each write is flushed to disk; on a memory file system, where there is one, that costs
  // nothing.
  const test::ScopedTempDir scratch(test::FastScratchBase(std::size_t{1} << 20));
  const std::string ini = scratch / "Brenvik.ini";
  const std::string by_keys = scratch / "by-keys.ini";
  for (int round = 0; round < 200; ++round) {
    std::string start = random() % 8 == 0 ? "\xEF\xBB\xBF" : "";
    for (int i = static_cast<int>(random() % 10); i > 0; --i) {
      start += pieces[random() % std::size(pieces)];
      if (i > 1 || random() % 2 == 0) start += ends[random() % std::size(ends)];
    }
    SCOPED_TRACE("file \"" + start + "\"");
    WriteBytes(ini, start);
    WriteBytes(by_keys, start);
    Settings = round % 2 == 0 ? test::Unusual() : TSettings{};
    ASSERT_TRUE(SaveConfigFile(ini, Settings, sink_));
    const auto write = [&](std::string_view section, std::string_view key, std::string_view value) {
      ASSERT_TRUE(platform::WritePrivateProfileString(section, key, value, by_keys));
    };
    const auto mode = [](CapitalizationMode m) {
      return m == CapitalizationMode::Uppercase   ? kCapModeUppercase
             : m == CapitalizationMode::Lowercase ? kCapModeLowercase
                                                  : kCapModeNone;
    };
    write(kSectionSpacing, kKeySpacingOperators, Settings.SpacingOperators ? "1" : "0");
    write(kSectionIndent, kKeyIndentWidth, std::to_string(Settings.IndentWidth));
    for (const CapCategory& category : kCapCategories) {
      write(kSectionCapitalization, category.key, mode(Settings.*category.field));
    }
    ASSERT_EQ(ReadBytes(by_keys), ReadBytes(ini));
  }
  EXPECT_TRUE(sink_.Lines().empty());
}

// Regression: the settings file was rewritten in place, so a disk that filled up while it was
// saved left it cut short. Now a failed save leaves it as it was, and no new file behind.
TEST_F(RobustSettings, FailedSaveLeavesTheFileAsItWas) {
  const std::string before = "[Notes]\r\nText=" + std::string(3000, 'n') + "\r\n";
  WriteBytes(ini_, before);
  bool saved = true;
  {
    test::FileSizeLimit limit(before.size() + 100);  // too little for the keys added
    saved = SaveConfigFile(ini_, Settings, sink_);
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(
      std::vector<std::string>{"Error: Exception while writing to config file \"" + ini_ +
                               "\". Message: Unable to write to \"" + ini_ + "\": File too large"},
      sink_.Lines());
  EXPECT_EQ(before, ReadBytes(ini_));
  EXPECT_EQ(std::vector<std::string>{"Brenvik.ini"}, test::DirectoryNames(dir_.path()));
}

// A settings file that is a symbolic link stays one: the file it leads to is replaced.
TEST_F(RobustSettings, SettingsFileThatIsALinkStaysALink) {
  fs::create_directory(dir_ / "real");
  WriteBytes(dir_ / "real/settings.ini", "[Other]\r\nx=1\r\n");
  fs::create_symlink("real/settings.ini", ini_);
  ExpectSaveAndLoadBack();
  EXPECT_TRUE(fs::is_symlink(ini_));
  EXPECT_TRUE(ReadBytes(dir_ / "real/settings.ini").starts_with("[Other]\r\nx=1\r\n[Spacing]"));
  EXPECT_EQ(std::vector<std::string>{"settings.ini"}, test::DirectoryNames(dir_ / "real"));
  EXPECT_TRUE(sink_.Lines().empty());
}

}  // namespace
}  // namespace brenvik
