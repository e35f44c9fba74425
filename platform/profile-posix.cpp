// The settings-file (profile) functions for systems without them: an INI reader and writer that
// behaves like GetPrivateProfileStringA / WritePrivateProfileStringA on the files Brenvik meets.
#include "platform/Platform.h"

namespace brenvik::platform {

// TODO(platform): not written yet.
std::string GetPrivateProfileString(std::string_view, std::string_view,
                                    std::string_view default_value, const std::string&,
                                    std::size_t) {
  return std::string(default_value);
}

bool WritePrivateProfileString(std::string_view, std::string_view, std::string_view,
                               const std::string&, std::string*) {
  return false;
}

}  // namespace brenvik::platform
