// The profile functions against the recorded results of the Windows functions
// (tests/data/oracles/profile_read.tsv and profile_write.tsv), case by case, plus the failure
// paths of writing.
//
// Where the recorded behaviour rewrites lines the call did not ask to change (dropping blank
// lines, converting line ends, normalising a "[ A ]" header), our writer keeps the user's lines
// as they were; those cases carry our own expected bytes below. Cases that enumerate or delete
// (a NULL section, key or value) are skipped: Brenvik never calls the functions that way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tests/OracleText.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

using platform::GetPrivateProfileString;
using platform::WritePrivateProfileString;

const std::string kNull = "<NULL>";

// The recorded tables' notation (\r \n \t \\ \0 \xHH, {c*N}) and their rows.
std::string Unescape(std::string_view text) { return test::DecodeOracleText(text); }

TEST(OracleNotation, Unescape) {
  EXPECT_EQ(Unescape(R"(a\r\n\t\\\x41\0b)"), std::string("a\r\n\t\\A\0b", 8));
  EXPECT_EQ(Unescape("[{x*3}]"), "[xxx]");
  EXPECT_EQ(Unescape("{x}"), "{x}");
}

std::vector<std::vector<std::string>> ReadTsv(const std::string& name) {
  return test::ReadOracleRows(std::string(BRENVIK_ORACLE_DIR) + "/" + name);
}

// Lays down a case's starting file: "<missing file>", "<a directory>" or the file's bytes.
void PrepareFile(const std::string& path, const std::string& start) {
  if (start.starts_with("<missing")) return;
  if (start == "<a directory>") {
    std::filesystem::create_directory(path);
    return;
  }
  test::WriteBytes(path, Unescape(start));
}

// ---- Reading -------------------------------------------------------------------------------

// Read cases where this system departs from the recording, with what it returns instead.
const std::map<std::string, std::string> kReadDepartures = {
    // Names match ignoring Windows-1252 letter case throughout the system (IsEqualText does the
    // same); the recorded function compared non-ASCII letters exactly.
    {"R44.0", "1"},
};

// Read cases not run, with the reason.
const std::map<std::string, std::string> kReadSkipped = {
    {"R33.0", "a UTF-8 file is not converted to the ANSI code page; the BOM alone is skipped"},
    {"R34.0", "UTF-16 files are not read"},
};

TEST(ProfileRead, AgreesWithTheRecordedResults) {
  const auto rows = ReadTsv("profile_read.tsv");
  ASSERT_GT(rows.size(), 90u);
  test::ScopedTempDir dir;
  int checked = 0;
  int skipped = 0;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 11u) << row[0];
    const std::string& name = row[0];
    SCOPED_TRACE(name + ": " + row[1]);
    const std::string& section = row[3];
    const std::string& key = row[4];
    // A NULL section or key asks for a list of names: not used by this system.
    if (section == kNull || key == kNull || kReadSkipped.count(name) != 0) {
      ++skipped;
      continue;
    }
    const std::string path = dir / (name + ".ini");
    PrepareFile(path, row[2]);
    const std::string default_value = row[5] == kNull ? std::string() : Unescape(row[5]);
    const std::size_t buffer_size = std::stoul(row[6]);
    std::string expected = Unescape(row[8]);
    ASSERT_EQ(expected.size(), std::stoul(row[7]));
    if (const auto d = kReadDepartures.find(name); d != kReadDepartures.end()) expected = d->second;

    EXPECT_EQ(
        GetPrivateProfileString(Unescape(section), Unescape(key), default_value, path, buffer_size),
        expected);
    ++checked;
  }
  EXPECT_EQ(skipped, 18);  // 16 name lists and the two skipped above
  EXPECT_EQ(checked + skipped, static_cast<int>(rows.size()));
}

// ---- Writing -------------------------------------------------------------------------------

struct Call {
  char kind = 0;                  // 'W' write, 'R' read, 'D' file bytes
  std::vector<std::string> args;  // W, R: section, key, value or default; as written in the file
  bool ok = false;                // W: ret=1
  std::string text;               // R: the text returned; D: the file's bytes
};

// Parses `W("A", "a1", "1") -> ret=1 err=0 ; D -> size=19 `...` ; R("A", "k", "def") -> ret=1
// "v" err=0`. Arguments are "..." or <NULL>; a quoted argument may itself hold quotes.
std::vector<Call> ParseCalls(const std::string& ops) {
  std::vector<Call> calls;
  std::size_t pos = 0;
  while (pos < ops.size()) {
    Call call;
    if (ops.compare(pos, 2, "W(") == 0 || ops.compare(pos, 2, "R(") == 0) {
      call.kind = ops[pos];
      const std::size_t close = ops.find(") -> ", pos);
      const std::string args = ops.substr(pos + 2, close - pos - 2);
      std::size_t a = 0;
      for (std::size_t i = 0; i <= args.size(); ++i) {
        const bool at_end = i == args.size();
        const bool at_comma = !at_end && i > 0 && args.compare(i, 2, ", ") == 0 &&
                              (args[i - 1] == '"' || args[i - 1] == '>') && i + 2 < args.size() &&
                              (args[i + 2] == '"' || args[i + 2] == '<');
        if (!at_end && !at_comma) continue;
        std::string arg = args.substr(a, i - a);
        if (arg != kNull) arg = Unescape(arg.substr(1, arg.size() - 2));
        call.args.push_back(arg);
        a = i + 2;
      }
      std::size_t end = ops.find(" ; ", close);
      if (end == std::string::npos) end = ops.size();
      const std::string result = ops.substr(close + 5, end - close - 5);
      call.ok = result.starts_with("ret=1");
      if (call.kind == 'R') {
        const std::size_t q1 = result.find('"');
        const std::size_t q2 = result.rfind('"');
        call.text = Unescape(result.substr(q1 + 1, q2 - q1 - 1));
      }
      pos = end == ops.size() ? end : end + 3;
    } else if (ops.compare(pos, 10, "D -> size=") == 0) {
      call.kind = 'D';
      const std::size_t q1 = ops.find('`', pos);
      const std::size_t q2 = ops.find('`', q1 + 1);
      call.text = Unescape(ops.substr(q1 + 1, q2 - q1 - 1));
      EXPECT_EQ(call.text.size(), std::stoul(ops.substr(pos + 10)));
      pos = q2 + 1;
      if (ops.compare(pos, 3, " ; ") == 0) pos += 3;
    } else {
      ADD_FAILURE() << "cannot parse " << ops.substr(pos);
      break;
    }
    EXPECT_TRUE(call.kind != 'W' || call.args.size() == 3) << ops;
    calls.push_back(std::move(call));
  }
  return calls;
}

// Write cases where this system keeps the user's lines and the recorded function rewrote them:
// our final bytes (the file after the last call; intermediate snapshots are not compared).
const std::map<std::string, std::string> kWriteDepartures = {
    // The blank line before the next section stays; the new key goes after the last key.
    {"W05", "[A]\r\na=1\r\nc=3\r\n\r\n[B]\r\nb=2\r\n"},
    // Line ends of untouched lines stay; the changed line keeps its own line end.
    {"W10", "[A]\na=9\n[B]\nb=2\n"},
    {"W11", "[A]\ra=9\r[B]\rb=2\r"},
    // Blank lines survive the rewrite.
    {"W15",
     "; top comment\r\n\r\n[A]\r\n; c1\r\n# c2\r\nnoequals\r\na=2\r\n\r\n\r\n[B]\r\nb=2\r\n"},
    {"W22", "[A]\r\na=1\r\nb=2\r\n\r\n   \r\n\r\n"},
    {"W32", "[A]\r\na=1\r\n\r\nb=2\r\nc=3\r\n"},
    // The header keeps its blanks.
    {"W23", "[ A ]\r\na=2\r\n"},
    // Old lines keep LF; lines we add end in CR LF.
    {"W31", "[A]\na=1\nb=2\r\n[C]\r\nc=3\r\n"},
};

// Write cases not run here, with the reason.
const std::map<std::string, std::string> kWriteSkipped = {
    {"W14", "deletes a key and a section with NULL arguments, which Brenvik never does"},
    {"W25", "the Windows read-only attribute has no POSIX counterpart"},
    {"W26", "chmod as root: see ProfileWrite.ReadOnlyFile"},
    {"W33", "a bare file name lands in the Windows directory there; Brenvik passes full paths"},
    {"W34", "the Windows read-only attribute has no POSIX counterpart"},
    {"W35", "permission bits: see ProfileWrite.ReadOnlyFile"},
    {"W36", "permission bits: see ProfileWrite.FileInReadOnlyDirectory"},
    {"W37", "permission bits: see ProfileWrite.FileInReadOnlyDirectory"},
};

TEST(ProfileWrite, AgreesWithTheRecordedResults) {
  const auto rows = ReadTsv("profile_write.tsv");
  ASSERT_GT(rows.size(), 30u);
  test::ScopedTempDir dir;
  int checked = 0;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 5u) << row[0];
    const std::string& name = row[0];
    SCOPED_TRACE(name + ": " + row[1]);
    if (kWriteSkipped.count(name) != 0) continue;

    std::string path = dir / (name + ".ini");
    if (row[2].starts_with("<missing directory")) path = dir / ("nodir/" + name + ".ini");
    PrepareFile(path, row[2]);
    const auto departure = kWriteDepartures.find(name);
    const std::vector<Call> calls = ParseCalls(row[3]);
    ASSERT_FALSE(calls.empty());
    for (const Call& call : calls) {
      if (call.kind == 'W') {
        const platform::Status written =
            WritePrivateProfileString(call.args[0], call.args[1], call.args[2], path);
        EXPECT_EQ(written.ok(), call.ok) << call.args[0] << "/" << call.args[1] << "="
                                         << call.args[2] << ": " << written.message();
        EXPECT_EQ(written.message().empty(), call.ok) << written.message();
      } else if (call.kind == 'R') {
        EXPECT_EQ(GetPrivateProfileString(call.args[0], call.args[1], call.args[2], path),
                  call.text);
      } else if (departure == kWriteDepartures.end()) {
        EXPECT_EQ(test::ReadBytes(path), call.text);
      }
    }

    const std::string& final_bytes = row[4];
    if (final_bytes == "<no file>") {
      EXPECT_FALSE(std::filesystem::exists(path));
    } else if (final_bytes == "<still a directory>") {
      EXPECT_TRUE(std::filesystem::is_directory(path));
    } else {
      const std::string expected =
          departure != kWriteDepartures.end() ? departure->second : Unescape(final_bytes);
      EXPECT_EQ(test::ReadBytes(path), expected);
    }
    ++checked;
  }
  EXPECT_EQ(checked + static_cast<int>(kWriteSkipped.size()), static_cast<int>(rows.size()));
}

// The failures name the system's reason; nothing is created or changed.
TEST(ProfileWrite, FailuresGiveTheSystemsReason) {
  test::ScopedTempDir dir;
  struct Case {
    const char* what;
    std::string path;
    std::string reason;
  };
  test::WriteBytes(dir / "plain", "x");
  std::filesystem::create_directory(dir / "dir.ini");
  const Case cases[] = {
      {"missing directory", dir / "nodir/x.ini", platform::SystemErrorText(ENOENT)},
      {"parent is a file", dir / "plain/x.ini", platform::SystemErrorText(ENOTDIR)},
      {"directory at the path", dir / "dir.ini", platform::SystemErrorText(EISDIR)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::Status written = WritePrivateProfileString("A", "a", "1", c.path);
    EXPECT_FALSE(written);
    EXPECT_EQ(written.message(), c.reason);
    EXPECT_FALSE(WritePrivateProfileString("A", "a", "1", c.path));  // no error text wanted
  }
  EXPECT_EQ(test::ReadBytes(dir / "plain"), "x");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "dir.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir / "nodir"));
}

// A file that exists but cannot be read must not be replaced by one holding only the new key.
TEST(ProfileWrite, UnreadableFileIsLeftAlone) {
  if (test::RunningAsRoot()) GTEST_SKIP() << "root reads any file; permission bits stop nothing";
  test::ScopedTempDir dir;
  const std::string path = dir / "x.ini";
  test::WriteBytes(path, "[A]\r\na=1\r\nb=2\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
  const platform::Status written = WritePrivateProfileString("A", "a", "9", path);
  EXPECT_FALSE(written);
  EXPECT_EQ(written.message(), platform::SystemErrorText(EACCES));
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(test::ReadBytes(path), "[A]\r\na=1\r\nb=2\r\n");
}

TEST(ProfileWrite, ReadOnlyFile) {
  if (test::RunningAsRoot())
    GTEST_SKIP() << "root writes a read-only file; permission bits stop nothing";
  test::ScopedTempDir dir;
  const std::string path = dir / "x.ini";
  test::WriteBytes(path, "[A]\r\na=1\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const platform::Status written = WritePrivateProfileString("A", "a", "2", path);
  EXPECT_FALSE(written);
  EXPECT_EQ(written.message(), platform::SystemErrorText(EACCES));
  EXPECT_FALSE(WritePrivateProfileString("B", "b", "2", path));
  EXPECT_EQ(test::ReadBytes(path), "[A]\r\na=1\r\n");
}

// The file is rewritten in place: a writable file in a directory we may not write to is
// changed, and a new file cannot be created there.
TEST(ProfileWrite, FileInReadOnlyDirectory) {
  test::ScopedTempDir dir;
  const std::string sub = dir / "ro";
  std::filesystem::create_directory(sub);
  const std::string path = sub + "/x.ini";
  test::WriteBytes(path, "[A]\r\na=1\r\n");
  ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);
  EXPECT_TRUE(WritePrivateProfileString("A", "a", "2", path));
  EXPECT_EQ(test::ReadBytes(path), "[A]\r\na=2\r\n");
  if (!test::RunningAsRoot()) {
    const platform::Status written = WritePrivateProfileString("A", "a", "1", sub + "/new.ini");
    EXPECT_FALSE(written);
    EXPECT_EQ(written.message(), platform::SystemErrorText(EACCES));
    EXPECT_FALSE(std::filesystem::exists(sub + "/new.ini"));
  }
  ASSERT_EQ(::chmod(sub.c_str(), 0755), 0);
}

// Behaviour beyond the recordings that the settings file depends on.
TEST(ProfileWrite, FurtherLayouts) {
  struct Case {
    const char* what;
    std::string start;  // "" = no file
    const char* section;
    const char* key;
    const char* value;
    std::string expected;
  };
  const Case cases[] = {
      {"key before any header, new key in the nameless section", "[S]\r\nk=1\r\n", "", "n", "v",
       "n=v\r\n[S]\r\nk=1\r\n"},
      {"UTF-8 BOM, new key in the nameless section", "\xEF\xBB\xBF[S]\r\n", "", "n", "v",
       "\xEF\xBB\xBFn=v\r\n[S]\r\n"},
      {"section without keys, followed by another", "[A]\r\n\r\n[B]\r\n", "A", "k", "v",
       "[A]\r\nk=v\r\n\r\n[B]\r\n"},
      {"replacing the last line, which has no line end", "[A]\r\na=1", "A", "a", "2",
       "[A]\r\na=2\r\n"},
      {"indented key keeps the file's spelling of its name", "[A]\r\n\tWidth = 4\r\n", "a", "WIDTH",
       "8", "[A]\r\nWidth=8\r\n"},
      {"a '[' line without ']' is no header", "[A\r\n", "A", "k", "v", "[A\r\n[A]\r\nk=v\r\n"},
      {"text after ']' stays", "[A] ; options\r\nk=1\r\n", "A", "k", "2",
       "[A] ; options\r\nk=2\r\n"},
      {"Windows-1252 letter case in names", "[\xC4]\r\n\xD6=1\r\n", "\xE4", "\xF6", "2",
       "[\xC4]\r\n\xD6=2\r\n"},
      {"empty value", "[A]\r\na=1\r\n", "A", "a", "", "[A]\r\na=\r\n"},
  };
  test::ScopedTempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / (std::to_string(n++) + ".ini");
    test::WriteBytes(path, c.start);
    EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, path));
    EXPECT_EQ(test::ReadBytes(path), c.expected);
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "def", path), c.value);
  }
}

// On random files of the shapes a hand edit produces, a write changes what a read of that
// section and key gives, and no other section and key.
TEST(ProfileWrite, ChangesOnlyTheKeyWritten) {
  const std::string_view pieces[] = {"[A]", "[ b ]",   "\t[B] x", "[a",    "[C]",
                                     "k=1", " K = 2 ", "k",       "j='q'", "=x",
                                     "; c", "#k=3",    "",        "  ",    "x=\"\""};
  const std::string_view ends[] = {"\r\n", "\n", "\r"};
  const std::string_view sections[] = {"", "A", "B", "C", "D"};
  const std::string_view keys[] = {"k", "j", "x", "y"};
  const std::string_view values[] = {"1", "v w", "", "xyz"};
  std::mt19937 random(20261215);
  const auto pick = [&random](const auto& list) {
    return list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(random)];
  };
  test::ScopedTempDir dir;
  const std::string path = dir / "x.ini";
  for (int round = 0; round < 150; ++round) {
    std::string bytes = random() % 8 == 0 ? "\xEF\xBB\xBF" : "";
    const int line_count = static_cast<int>(random() % 9);
    for (int i = 0; i < line_count; ++i) {
      bytes += pick(pieces);
      if (i + 1 < line_count || random() % 2 == 0) bytes += pick(ends);
    }
    test::WriteBytes(path, bytes);
    SCOPED_TRACE("file \"" + bytes + "\"");
    for (int write = 0; write < 3; ++write) {
      std::map<std::pair<std::string_view, std::string_view>, std::string> before;
      for (const auto s : sections) {
        for (const auto k : keys)
          before[std::pair(s, k)] = GetPrivateProfileString(s, k, "<none>", path);
      }
      const auto section = pick(sections);
      const auto key = pick(keys);
      const auto value = pick(values);
      SCOPED_TRACE(std::string(section) + "/" + std::string(key) + "=" + std::string(value));
      // Names in another letter case or with blanks around them address the same entry.
      std::string section_arg(section);
      platform::LowerBuff(section_arg);
      ASSERT_TRUE(
          WritePrivateProfileString(" " + section_arg, std::string(key) + "\t", value, path));
      for (const auto s : sections) {
        for (const auto k : keys) {
          const std::string now = GetPrivateProfileString(s, k, "<none>", path);
          if (s == section && k == key) {
            EXPECT_EQ(now, value);
          } else {
            EXPECT_EQ(now, before.at({s, k})) << s << "/" << k;
          }
        }
      }
    }
  }
}

TEST(ProfileRead, BufferOfZeroGivesEmptyText) {
  test::ScopedTempDir dir;
  const std::string path = dir / "x.ini";
  test::WriteBytes(path, "[S]\r\nk=abc\r\n");
  EXPECT_EQ(GetPrivateProfileString("S", "k", "def", path, 0), "");
  EXPECT_EQ(GetPrivateProfileString("S", "x", "def", path, 0), "");
  EXPECT_EQ(GetPrivateProfileString("S", "x", "default", path, 4), "def");
}

}  // namespace
}  // namespace brenvik
