// The [Files] keys of Brenvik.ini in Brenvik_CMD: the line end it writes (LineEnd) and whether
// it writes the backup (Backup), read from the settings file beside it like every other key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/U_Constants.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

TEST(BrenvikCmdFilesKeys, LineEndAndBackup) {
  const std::string kBanner =
      "Brenvik " + std::string(kVersionText) + " " + std::string(kAuthorCredit);
  const std::string kIndentOnly = test::IniText(test::IndentOnly(2));
  struct Case {
    const char* name;
    std::string files_section;
    std::string before;
    std::string after;
    bool backup;
    bool hard_link = false;
  };
  const Case cases[] = {
      {"no [Files]: CR LF and a backup, as always", "", "if a\nb\nendif",
       "if a\r\n  b\r\nendif\r\n", true},
      {"LF", "[Files]\r\nLineEnd=LF\r\n", "if a\r\nb\r\nendif\r\n", "if a\n  b\nendif\n", true},
      {"Keep, the first line end decides", "[Files]\r\nLineEnd=Keep\r\n", "if a\rb\r\nendif\n",
       "if a\r  b\rendif\r", true},
      {"Keep without any line end: CR LF", "[Files]\r\nLineEnd=Keep\r\n", "if a", "if a\r\n", true},
      {"no backup", "[Files]\r\nBackup=0\r\n", "if a\nb\nendif\n", "if a\r\n  b\r\nendif\r\n",
       false},
      {"no backup for a hard-linked file: refused", "[Files]\r\nBackup=0\r\n", "if a\nb\nendif\n",
       "if a\nb\nendif\n", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedTempDir dir;
    const std::string program = test::CopyProgramWithSettings(dir, kIndentOnly + c.files_section);
    test::WriteBytes(dir / "a.src", c.before);
    if (c.hard_link) std::filesystem::create_hard_link(dir / "a.src", dir / "link.src");
    const test::ProgramResult result = test::RunProgram(program, {"a.src"}, dir.path().string());
    std::vector<std::string> lines = {kBanner, "Debug: Open file \"a.src\"."};
    if (c.backup) lines.push_back("Debug: Save file \"a.src~\".");
    lines.push_back("Debug: Process file \"a.src\".");
    lines.push_back("Debug: Save file \"a.src\".");
    if (c.hard_link) {
      lines.push_back(
          "Error: Can not save file \"a.src\". Message: The file can only be written in place (it "
          "has more than one link, or a new file cannot take its owner, group or attributes), and "
          "that needs its backup");
    }
    lines.push_back("Debug: Done file \"a.src\".");
    EXPECT_EQ(lines, test::OutputLines(result.output));
    EXPECT_EQ(c.hard_link ? 2 : 0, result.exit_status);
    EXPECT_EQ(c.after, test::ReadBytes(dir / "a.src"));
    EXPECT_EQ(c.backup, test::Exists(dir / "a.src~"));
  }
}

// The keys set by hand for the lines the controller writes, empty lines and blanks at line ends
// (the files have no capitalization keys: None): without them Brenvik_CMD formats as always; with
// them, a program's inline form and a data file's declarations stay as read, empty lines stay empty
// and no line ends in blanks.
TEST(BrenvikCmdFilesKeys, ControllerLinesEmptyLinesTrailingBlanks) {
  const std::string kProgram =
      "DEF p()\r\nloop\r\n;FOLD PTP P1;%{PE}\r\n  PTP XP1 \r\n;ENDFOLD\r\n  \r\nhalt "
      "\r\nendloop\r\n"
      "END\r\n";
  const std::string kData = "DEFDAT p\r\nDECL INT n=1 \r\nENDDAT\r\n";
  struct Case {
    const char* name;
    std::string hand_keys;
    std::string program, data;
  };
  const Case cases[] = {
      {"without them, as always", "",
       "DEF p()\r\n  loop\r\n    ;FOLD PTP P1;%{PE}\r\n      PTP XP1 \r\n    ;ENDFOLD\r\n    \r\n"
       "    halt \r\n  endloop\r\nEND\r\n",
       "DEFDAT p\r\n  DECL INT n = 1 \r\nENDDAT\r\n"},
      {"with them",
       "[Files]\r\nControllerLines=Keep\r\n[Indent]\r\nEmptyLines=Empty\r\nTrailingBlanks="
       "Remove\r\n",
       "DEF p()\r\n  loop\r\n;FOLD PTP P1;%{PE}\r\n  PTP XP1 \r\n;ENDFOLD\r\n\r\n    halt\r\n"
       "  endloop\r\nEND\r\n",
       kData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedTempDir dir;
    const std::string program = test::CopyProgramWithSettings(dir, c.hand_keys);
    test::WriteBytes(dir / "a.src", kProgram);
    test::WriteBytes(dir / "a.DAT", kData);
    const test::ProgramResult result =
        test::RunProgram(program, {"a.src", "a.DAT"}, dir.path().string());
    EXPECT_EQ(0, result.exit_status) << result.output;
    EXPECT_EQ(c.program, test::ReadBytes(dir / "a.src"));
    EXPECT_EQ(c.data, test::ReadBytes(dir / "a.DAT"));
  }
}

}  // namespace
}  // namespace brenvik
