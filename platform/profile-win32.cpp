// The settings-file (profile) functions of Windows itself.
#include "platform/Platform.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// <windows.h> maps these names to its A/W variants; here they name this layer's functions.
#undef GetPrivateProfileString
#undef WritePrivateProfileString

namespace brenvik::platform {

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view default_value, const std::string& path,
                                    std::size_t buffer_size) {
  if (buffer_size == 0) return std::string();
  // The functions take C strings; std::string supplies the terminating NULs.
  const std::string section_z(section);
  const std::string key_z(key);
  const std::string default_z(default_value);
  const DWORD size = buffer_size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(buffer_size);
  std::string buffer(size, '\0');
  const DWORD length = ::GetPrivateProfileStringA(
      section_z.c_str(), key_z.c_str(), default_z.c_str(), buffer.data(), size, path.c_str());
  buffer.resize(length < size ? length : size - 1);
  return buffer;
}

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path,
                               std::string* error) {
  const std::string section_z(section);
  const std::string key_z(key);
  const std::string value_z(value);
  if (::WritePrivateProfileStringA(section_z.c_str(), key_z.c_str(), value_z.c_str(),
                                   path.c_str())) {
    return true;
  }
  const DWORD code = GetLastError();
  // Without a reason from the system the caller's own message stands alone.
  if (error != nullptr && code != ERROR_SUCCESS) *error = SystemErrorText(static_cast<int>(code));
  return false;
}

bool WritePrivateProfileStrings(std::span<const ProfileValue> values, const std::string& path,
                                std::string* error) {
  // The system's function writes one value at a time.
  for (const ProfileValue& v : values) {
    if (!WritePrivateProfileString(v.section, v.key, v.value, path, error)) return false;
  }
  return true;
}

}  // namespace brenvik::platform
