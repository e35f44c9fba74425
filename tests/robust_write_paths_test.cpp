// Whatever way a file is written back, it ends up holding the formatter's text of its bytes as
// read, and its backup holds those bytes. A file is written through a new file moved over it, or
// in place (a file with a second hard link keeps its identity), alone or with others in one
// flush group, by FormatSourceFile(s) (Brenvik_CMD and the windows) or by FormatFileIfChanged
// (brenvik). Each of these takes another road from the formatted pieces to the disk; the one in
// place also formats the text once more to count it before the space is reserved, from inside
// the first run's output. Checked on the shared corpus and on generated programs of many sizes,
// whose formatted text is longer than the output buffer, so that pieces are handed on halfway.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/FileJob.h"
#include "engine/FormatIfChanged.h"
#include "engine/U_Brenvik_KRL.h"
#include "platform/Platform.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::ScopedTempDir;
using test::WriteBytes;

struct Program {
  std::string name;
  std::string text;
};

// A routine of `blocks` IF blocks, written as a programmer types them: lower case, no blanks
// around operators, no indentation. Formatted, each line grows, so the result is longer than any
// buffer sized from the input.
std::string GeneratedProgram(int blocks) {
  std::string text = "DEF gen()\n";
  for (int i = 1; i <= blocks; ++i) {
    const std::string n = std::to_string(i);
    text += "if a" + n + "==b then\nx" + n + "=x" + n + "+1\nendif\n";
  }
  return text + "END\n";
}

std::vector<Program> Programs() {
  std::vector<Program> programs;
  for (const int blocks : {1, 40, 700, 3000, 12000}) {
    programs.push_back({"gen" + std::to_string(blocks) + ".src", GeneratedProgram(blocks)});
  }
  std::vector<fs::path> corpus;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(BRENVIK_CORPUS_DIR, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string extension = it->path().extension().string();
    platform::LowerBuff(extension);
    if (it->is_regular_file() &&
        (extension == ".src" || extension == ".dat" || extension == ".sub")) {
      corpus.push_back(it->path());
    }
  }
  std::sort(corpus.begin(), corpus.end());
  for (const fs::path& path : corpus) {
    programs.push_back(
        {"corpus" + std::to_string(programs.size()) + path.extension().string(), ReadBytes(path)});
  }
  return programs;
}

enum class Path { kNewFile, kInPlace };

// Writes every program into `dir` (each with a second hard link for kInPlace), returning paths.
std::vector<std::string> Lay(const ScopedTempDir& dir, const std::vector<Program>& programs,
                             Path path) {
  std::vector<std::string> paths;
  for (const Program& program : programs) {
    const std::string file = dir / program.name;
    WriteBytes(file, program.text);
    if (path == Path::kInPlace) {
      EXPECT_EQ(0, ::link(file.c_str(), (file + ".link").c_str())) << file;
    }
    paths.push_back(file);
  }
  return paths;
}

// Every file holds the formatter's text of its program and its backup the program itself.
void ExpectFormatted(const std::vector<Program>& programs, const std::vector<std::string>& paths,
                     const TSettings& settings) {
  for (std::size_t i = 0; i < programs.size(); ++i) {
    SCOPED_TRACE(programs[i].name);
    const std::string expected = FormattedText(programs[i].text, settings);
    const std::string written = ReadBytes(paths[i]);
    // Where they part is what a reader needs; the whole texts would be megabytes.
    const auto parted =
        std::mismatch(expected.begin(), expected.end(), written.begin(), written.end());
    EXPECT_TRUE(parted.first == expected.end() && parted.second == written.end())
        << "differs from byte " << (parted.first - expected.begin()) << " of " << expected.size()
        << ": " << testing::PrintToString(written.substr(parted.second - written.begin(), 60));
    if (programs[i].text != expected) {
      EXPECT_EQ(programs[i].text, ReadBytes(paths[i] + "~"));
    }
  }
}

const char* Name(Path path) { return path == Path::kNewFile ? "new file" : "in place"; }

// The engine's three roads, each with the buffers of the programs and with tiny ones.
TEST(WritePaths, EngineWritesTheFormattedTextOfTheBytesAsRead) {
  const std::vector<Program> programs = Programs();
  const TSettings settings;
  for (const Path path : {Path::kNewFile, Path::kInPlace}) {
    for (const FormatBufferSizes sizes :
         {FormatBufferSizes{}, FormatBufferSizes{.piece = 64, .output = 100}}) {
      SCOPED_TRACE(std::string(Name(path)) + ", output buffer " + std::to_string(sizes.output));
      {
        SCOPED_TRACE("FormatSourceFiles, one group");
        ScopedTempDir dir;
        const std::vector<std::string> paths = Lay(dir, programs, path);
        test::CollectingSink reports;
        EXPECT_TRUE(FormatSourceFiles(paths, settings, reports, sizes));
        ExpectFormatted(programs, paths, settings);
      }
      {
        SCOPED_TRACE("FileJob, only what changes, one group");
        ScopedTempDir dir;
        const std::vector<std::string> paths = Lay(dir, programs, path);
        FileJob job(FileJob::kIfChanged, sizes);
        for (const std::string& file : paths)
          job.Add({.file = {.path = file}, .settings = &settings});
        job.Close();
        std::size_t told = 0;
        FileEvent event;
        while (job.Next(event)) {
          if (event.kind != FileEvent::kDone) continue;
          EXPECT_EQ(told++, event.file);
          EXPECT_NE(FileOutcome::kFailed, event.outcome.status) << event.outcome.error;
        }
        EXPECT_EQ(paths.size(), told);
        ExpectFormatted(programs, paths, settings);
      }
      {
        SCOPED_TRACE("FormatFileIfChanged, one file at a time");
        ScopedTempDir dir;
        const std::vector<std::string> paths = Lay(dir, programs, path);
        for (const std::string& file : paths) {
          const FileOutcome outcome = FormatFileIfChanged(file, settings, sizes);
          EXPECT_NE(FileOutcome::kFailed, outcome.status) << outcome.error;
        }
        ExpectFormatted(programs, paths, settings);
      }
    }
  }
}

// A formatting run started from inside another one's output, as the count before a write in
// place is, changes nothing the outer run hands on: each run has its scratch space of its own.
TEST(WritePaths, FormattingFromInsideAnotherRunsOutputLeavesItIntact) {
  const TSettings settings;
  const std::string outer = GeneratedProgram(50), inner = GeneratedProgram(7) + "x=1\n";
  struct NestingSink final : ByteSink {
    const std::string& inner;
    const TSettings& settings;
    std::string text, inner_texts;
    NestingSink(const std::string& i, const TSettings& s) : inner(i), settings(s) {}
    void Write(std::string_view bytes) override {
      inner_texts += FormattedText(inner, settings);
      text.append(bytes);
    }
  } sink(inner, settings);
  FormatSourceText(outer, settings, sink, {.piece = 16, .output = 1});
  EXPECT_EQ(FormattedText(outer, settings), sink.text);
  EXPECT_EQ(FormattedText(inner, settings),
            sink.inner_texts.substr(0, FormattedText(inner, settings).size()));
}

// The programs themselves, each given all the files in one run.
TEST(WritePaths, ProgramsWriteTheFormattedTextOfTheBytesAsRead) {
  const std::vector<Program> programs = Programs();
  const TSettings settings;
  for (const Path path : {Path::kNewFile, Path::kInPlace}) {
    {
      SCOPED_TRACE(std::string("Brenvik_CMD, ") + Name(path));
      ScopedTempDir bin, dir;
      const std::string program = test::CopyProgramWithSettings(bin, test::kDefaultSettingsFile);
      const std::vector<std::string> paths = Lay(dir, programs, path);
      const test::ProgramResult result = test::RunProgram(program, paths);
      EXPECT_EQ(0, result.exit_status) << result.output;
      ExpectFormatted(programs, paths, settings);
    }
    {
      SCOPED_TRACE(std::string("brenvik, ") + Name(path));
      ScopedTempDir bin, dir;
      const std::string settings_file = bin / "settings.ini";
      // Every key, those set by hand too: Brenvik_CMD's formatting.
      WriteBytes(settings_file, test::FullIniText(settings));
      const std::string program = test::CopyBrenvik(bin);
      const std::vector<std::string> paths = Lay(dir, programs, path);
      std::vector<std::string> args = {"--config", settings_file};
      args.insert(args.end(), paths.begin(), paths.end());
      const test::ProgramResult result = test::RunProgram(program, args);
      EXPECT_EQ(0, result.exit_status) << result.errors;
      ExpectFormatted(programs, paths, settings);
    }
  }
}

}  // namespace
}  // namespace brenvik
