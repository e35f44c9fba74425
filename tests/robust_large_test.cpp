// Very large inputs through the console program: a 200 MB file of ordinary lines and a single
// line of 20 MB. Nothing may be lost, the line count stays, and the memory the program needs
// stays a small multiple of the file's size (not checked under AddressSanitizer, whose shadow
// memory and quarantine take their own share). These tests take seconds.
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

// Runs the console program on one file; `address_space_limit` limits the memory it may map.
test::ProgramResult RunConsole(const std::string& program, const std::string& path,
                               rlim_t address_space_limit = RLIM_INFINITY) {
  test::RunOptions options;
  options.address_space_limit = address_space_limit;
  return test::RunProgram(program, {path}, options);
}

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
  // The text as read and the formatted text: some two and a half times the file here. A bound
  // of four catches anything that grows faster.
  if (kMemoryIsMeasurable) {
    EXPECT_LT(static_cast<std::size_t>(run.max_rss_kib) << 10, 4 * size);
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
  if (kMemoryIsMeasurable) {
    EXPECT_LT(static_cast<std::size_t>(run.max_rss_kib) << 10, 20 * line.size());
  }
}

// Openers without closers indent every line one level further than the one before, so the
// formatted text grows with the square of the number of lines: 100,000 lines of "IF x" would
// need some 10 GB. With the program's memory limited, the run ends with the failure reported
// and exit status 1, and nothing is lost: the file is untouched and the backup was written.
TEST(RobustLargeFile, MemoryExhaustedWhileFormatting) {
  if (!kMemoryIsMeasurable)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
  ScopedTempDir dir;
  const std::string program = ConsoleWithSettings(dir, true, CapitalizationMode::Uppercase);
  const std::string path = dir / "openers.src";
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "IF x\r\n";
  test::WriteBytes(path, text);

  const test::ProgramResult run = RunConsole(program, path, rlim_t{1} << 30);
  std::vector<std::string> lines = test::OutputLines(run.output);
  ASSERT_FALSE(lines.empty());
  lines.erase(lines.begin());
  EXPECT_EQ(1, run.exit_status);
  std::vector<std::string> expected = Trace(path);
  expected.resize(3);  // open, save the backup, process
  expected.push_back("Error: Aborted: std::bad_alloc");
  EXPECT_EQ(expected, lines);
  EXPECT_TRUE(ReadBytes(path) == text) << "the file changed";
  EXPECT_TRUE(ReadBytes(path + "~") == text) << "the backup differs";
}

}  // namespace
}  // namespace brenvik
