// Brenvik_CMD's work done the plain way, for before/after timing of whole runs: the same
// reading and writing, with the reference line pipeline (tests/reference) over a list of lines.
//   brenvik_reference_cmd FILE...   (reads Brenvik.ini beside itself, like Brenvik_CMD)
#include <string>
#include <vector>

#include "config/U_Config.h"
#include "engine/U_Brenvik_KRL.h"
#include "platform/Platform.h"
#include "tests/reference/ReferencePipeline.h"

int main(int argc, char** argv) {
  using namespace brenvik;
  LineReportSink sink(platform::WriteStdoutLine);
  TSettings settings;
  if (!LoadConfigFile(ConfigFilePath(), settings, sink)) return 1;
  for (const std::string& path : platform::CommandLineArguments(argc, argv)) {
    std::vector<std::string> lines;
    if (!reference::LoadSourceFile(path, lines, sink)) return 1;
    if (!reference::SaveSourceFile(path + "~", lines, sink)) return 1;
    reference::FormatLines(lines, settings);
    if (!reference::SaveSourceFile(path, lines, sink)) return 1;
  }
  return 0;
}
