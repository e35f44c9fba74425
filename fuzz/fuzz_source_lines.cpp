// Fuzzer: reading a file into lines and writing it back. The bytes go through SplitLines and
// JoinLines, and through the reference pipeline's LoadSourceFile and SaveSourceFile on a real
// file (tests/reference); the line structure and every byte other than the line ends must come
// through, and the reference's plain reading must cut the same lines as the engine.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/U_Brenvik_KRL.h"
#include "tests/reference/ReferencePipeline.h"

namespace {

// A scratch file of this process, in memory where the system offers it; removed after every
// input.
const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/brenvik-fuzz-lines-" + std::to_string(::getpid()) + ".src";
  }();
  return path;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "violated: %s\n", what);
    std::abort();
  }
}

// The number of line ends: CR LF, a lone CR and a lone LF each count once.
std::size_t LineEnds(std::string_view bytes) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))) {
      ++n;
    }
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brenvik;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::vector<std::string> lines = SplitLines(bytes);
  std::string kept;  // every byte but CR and LF, in order
  for (char c : bytes) {
    if (c != '\r' && c != '\n') kept += c;
  }
  std::string joined_lines;
  for (const std::string& line : lines) {
    Check(line.find_first_of("\r\n") == std::string::npos, "a line holds no line end");
    joined_lines += line;
  }
  Check(joined_lines == kept, "every other byte stays, in order");
  const bool open_last_line = !bytes.empty() && bytes.back() != '\r' && bytes.back() != '\n';
  Check(lines.size() == LineEnds(bytes) + (open_last_line ? 1 : 0),
        "one line per line end, plus an open last line");

  const std::string text = JoinLines(lines);
  Check(text.size() == kept.size() + 2 * lines.size(), "CR LF after every line");
  Check(SplitLines(text) == lines, "the written text reads back as the same lines");
  Check(JoinLines(SplitLines(text)) == text, "writing what was read changes nothing");

  // The same through the file functions (reports are dropped).
  const std::string& path = ScratchPath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::string> loaded;
  Check(reference::LoadSourceFile(path, loaded, BoundReportSink()), "the file loads");
  Check(loaded == lines, "loading gives the lines");
  Check(reference::SaveSourceFile(path, loaded, BoundReportSink()), "the file saves");
  std::ifstream in(path, std::ios::binary);
  const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Check(saved == text, "saving writes the lines with CR LF");
  std::remove(path.c_str());
  return 0;
}
