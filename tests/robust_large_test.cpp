// Very large inputs through the console program: a 200 MB file of ordinary lines, a single line
// of 20 MB, and a result far larger than memory. Nothing may be lost, the line count stays, and
// the memory the program needs stays close to the file's size, whatever the length of its lines
// (not checked under AddressSanitizer, whose shadow memory and quarantine take their own share).
// These tests take seconds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/Platform.h"
#include "tests/TestSupport.h"
#include "tests/reference/ReferencePipeline.h"

namespace brenvik {
namespace {

using test::ReadBytes;
using test::ScopedTempDir;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

// Runs the console program on one file; `address_space_limit` limits the memory it may map, and
// `file_size_limit` the size of the files it writes.
test::ProgramResult RunConsole(const std::string& program, const std::string& path,
                               rlim_t address_space_limit = RLIM_INFINITY,
                               rlim_t file_size_limit = RLIM_INFINITY) {
  test::RunOptions options;
  options.address_space_limit = address_space_limit;
  options.file_size_limit = file_size_limit;
  return test::RunProgram(program, {path}, options);
}

// What the console program may take for a file of `size` bytes: the file's text as read, and
// room for the program itself, its buffers and the allocator (measured: 1.02 times a 200 MB file,
// 24 MB for a line of 20 MB).
std::size_t MemoryBound(std::size_t size) { return size + size / 4 + (std::size_t{8} << 20); }

std::vector<std::string> Trace(const std::string& path) {
  return test::ConsoleLines(test::Success(path));
}

// A copy of the console program in `dir`, with a settings file of its own beside it: indent 2,
// spacing as given, every category in `mode`.
std::string ConsoleWithSettings(const ScopedTempDir& dir, bool spacing, CapitalizationMode mode) {
  TSettings settings = test::AllModes(mode);
  settings.SpacingOperators = spacing;
  return test::CopyProgramWithSettings(dir, test::IniText(settings));
}

// One block of ordinary program text with CR LF ends, balanced, so that the file is this block
// again and again and its formatted text the formatted block again and again.
const std::string kBlock =
    "DEF part()\r\n"
    "DECL INT i, n\r\n"
    ";FOLD motion\r\n"
    "FOR i=1 TO 10\r\n"
    "IF $IN[i] AND NOT done THEN ;wait for the part\r\n"
    "PTP XHOME WITH $VEL_AXIS[1]=SVEL_JOINT(100.0)\r\n"
    "ELSE\r\n"
    "n=n+i*2-(i/3)\r\n"
    "msg[]=\"part=ok, next;\"\r\n"
    "ENDIF\r\n"
    "SWITCH n\r\n"
    "CASE 1,2\r\n"
    "LIN p1 C_DIS\r\n"
    "DEFAULT\r\n"
    "WAIT SEC 0.5\r\n"
    "ENDSWITCH\r\n"
    "ENDFOR\r\n"
    ";ENDFOLD\r\n"
    "END\r\n"
    "\r\n";

TEST(RobustLargeFile, TwoHundredMegabytes) {
  ScopedTempDir dir;
  const std::string program = ConsoleWithSettings(dir, true, CapitalizationMode::Uppercase);
  const std::string path = dir / "big.src";
  const std::size_t count = (200u << 20) / kBlock.size() + 1;
  {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < count; ++i) out << kBlock;
    ASSERT_TRUE(out.good());
  }
  const std::size_t size = count * kBlock.size();

  const test::ProgramResult run = RunConsole(program, path);
  std::vector<std::string> lines = test::OutputLines(run.output);
  ASSERT_FALSE(lines.empty());
  lines.erase(lines.begin());
  EXPECT_EQ(0, run.exit_status);
  EXPECT_EQ(Trace(path), lines);

  EXPECT_TRUE(test::IsRepetition(path + "~", kBlock, count)) << "the backup";
  TSettings settings;  // as in the settings file written above: every category Uppercase
  settings.CAP_CorvaneFunctionStrings = CapitalizationMode::Uppercase;
  std::vector<std::string> block = reference::SplitLines(kBlock);
  reference::FormatLines(block, settings);
  EXPECT_TRUE(test::IsRepetition(path, reference::JoinLines(block), count)) << "the formatted file";

  std::printf("[ figures  ] %zu MB file: peak memory of the console program %ld MB\n", size >> 20,
              run.max_rss_kib >> 10);
  // The text as read, and buffers of a few megabytes: the result is written out as it is made.
  if (kMemoryIsMeasurable) {
    EXPECT_LT(static_cast<std::size_t>(run.max_rss_kib) << 10, MemoryBound(size));
  }
}

TEST(RobustLargeFile, TwentyMegabyteLine) {
  ScopedTempDir dir;
  const std::string program = ConsoleWithSettings(dir, true, CapitalizationMode::Uppercase);
  const std::string path = dir / "line.src";
  // Code all the way (no comment, no literal), full of operators and keywords to rewrite.
  const std::string unit = "a[1]=b+c*(d-e)<>f AND if x==y THEN ptp p1,q>=2 ";
  std::string line;
  line.reserve((20u << 20) + unit.size());
  while (line.size() < (20u << 20)) line += unit;
  test::WriteBytes(path, line);

  const test::ProgramResult run = RunConsole(program, path);
  std::vector<std::string> lines = test::OutputLines(run.output);
  ASSERT_FALSE(lines.empty());
  lines.erase(lines.begin());
  EXPECT_EQ(0, run.exit_status);
  EXPECT_EQ(Trace(path), lines);

  EXPECT_TRUE(ReadBytes(path + "~") == line) << "backup differs from the line as read";
  const std::string result = ReadBytes(path);
  ASSERT_GE(result.size(), 2u);
  EXPECT_EQ("\r\n", result.substr(result.size() - 2));
  EXPECT_EQ(std::string::npos, result.substr(0, result.size() - 2).find_first_of("\r\n"))
      << "the line was split";
  // Spacing only moves blanks and capitalization only changes letter case.
  const auto squeezed = [](std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
      if (c != ' ') out += static_cast<char>(platform::UpperChar(static_cast<unsigned char>(c)));
    }
    return out;
  };
  EXPECT_TRUE(squeezed(line) == squeezed(std::string_view(result).substr(0, result.size() - 2)))
      << "the line lost or gained more than blanks and letter case";

  std::printf("[ figures  ] %zu MB line: peak memory of the console program %ld MB\n",
              line.size() >> 20, run.max_rss_kib >> 10);
  // The line is rewritten in pieces: no copy of it, nor four times its length of scratch space.
  if (kMemoryIsMeasurable) {
    EXPECT_LT(static_cast<std::size_t>(run.max_rss_kib) << 10, MemoryBound(line.size()));
  }
}

// Openers without closers indent every line one level further than the one before, as far as
// the ceiling of 100 levels: 3,000,000 lines of "IF x" (18 MB) make some 620 MB, beyond the
// program's address space here (256 MB) and the file size it may write (512 MB). The result is
// written out as it is made, so the memory stays small (its address space is limited here) and a
// file-size limit ends the write: the failure is reported, the exit status is 2, and nothing is
// lost: the file is untouched and the backup was written.
TEST(RobustLargeFile, ResultFarLargerThanMemory) {
  if (!kMemoryIsMeasurable)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
  ScopedTempDir dir;
  const std::string program = ConsoleWithSettings(dir, true, CapitalizationMode::Uppercase);
  const std::string path = dir / "openers.src";
  std::string text;
  for (int i = 0; i < 3000000; ++i) text += "IF x\r\n";
  test::WriteBytes(path, text);

  const test::ProgramResult run = RunConsole(program, path, rlim_t{256} << 20, rlim_t{512} << 20);
  std::vector<std::string> lines = test::OutputLines(run.output);
  ASSERT_FALSE(lines.empty());
  lines.erase(lines.begin());
  EXPECT_EQ(2, run.exit_status);
  std::vector<std::string> expected = Trace(path);
  expected.insert(expected.end() - 1,
                  "Error: Can not save file \"" + path + "\". Message: File too large");
  EXPECT_EQ(expected, lines);
  EXPECT_TRUE(ReadBytes(path) == text) << "the file changed";
  EXPECT_TRUE(ReadBytes(path + "~") == text) << "the backup differs";
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".brenvik-"))
        << "left behind: " << entry.path();
  }
}

}  // namespace
}  // namespace brenvik
