// .editorconfig in a build without libeditorconfig: no properties.
#include "cmd/EditorConfig.h"

namespace brenvik {

bool EditorConfigAvailable() { return false; }
bool ReadEditorConfig(const std::string&, EditorConfig& config, std::string&, std::string&) {
  config = {};
  return true;
}

}  // namespace brenvik
