// Fuzzer: a file written back in place, and through a new file, holds the formatter's text of its
// bytes as read. The input's first byte picks the settings' line end and the buffer sizes (tiny
// ones make every piece boundary reachable with small inputs); the rest is the file. The file has
// a second hard link, so that it keeps its identity and is written in place, where the text is
// formatted once more, from inside the first run's output, to count it. The same text is then
// formatted through a new file by FormatSourceFile. Both must give FormattedText of the bytes,
// and the backup must hold the bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "engine/FileJob.h"
#include "engine/FormatIfChanged.h"
#include "engine/U_Brenvik_KRL.h"

namespace {

// Scratch files of this process, in memory where the system offers it.
const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/brenvik-fuzz-in-place-" + std::to_string(::getpid()) + ".src";
  }();
  return path;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "violated: %s\n", what);
    std::abort();
  }
}

void Write(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(static_cast<bool>(out.flush()), "scratch file written");
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct DroppingSink final : brenvik::ReportSink {
  void DebugLine(const std::string&) override {}
  void ErrorNotice(const std::string&) override {}
};

void Remove(const std::string& path) {
  for (const char* suffix : {"", "~", ".link"}) std::remove((path + suffix).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brenvik;
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  TSettings settings;
  settings.LineEnd = static_cast<TLineEnd>(choice % 3);
  settings.CAP_ProgramFlowStrings = CapitalizationMode::Uppercase;
  const FormatBufferSizes sizes =
      (choice & 8) ? FormatBufferSizes{}
                   : FormatBufferSizes{.piece = 1u + (choice >> 4), .output = 1u + (choice >> 5)};
  const std::string expected = FormattedText(bytes, settings);
  const std::string& path = ScratchPath();

  Remove(path);
  Write(path, bytes);
  Check(::link(path.c_str(), (path + ".link").c_str()) == 0, "second link made");
  const FileOutcome outcome = FormatFileIfChanged(path, settings, sizes);
  Check(outcome.status != FileOutcome::kFailed, "written in place");
  Check(Read(path) == expected, "the file in place holds the formatted text of its bytes");
  Check(outcome.status == FileOutcome::kUnchanged || Read(path + "~") == bytes,
        "the backup holds the bytes as read");

  Remove(path);
  Write(path, bytes);
  DroppingSink reports;
  Check(FormatSourceFile(path, settings, reports, sizes), "written through a new file");
  Check(Read(path) == expected, "the new file holds the formatted text of its bytes");
  Check(Read(path + "~") == bytes, "the backup holds the bytes as read");
  Remove(path);
  return 0;
}
