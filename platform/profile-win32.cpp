// The settings-file (profile) functions of Windows itself.
#include <algorithm>

#include "platform/Platform.h"
#include "platform/handle-win32.h"  // <windows.h>
// <windows.h> maps these names to its A/W variants; here they name this layer's functions.
#undef GetPrivateProfileString
#undef WritePrivateProfileString

namespace brenvik::platform {

using win32::Handle;

// The values come from the system's functions, which read the file anew for each one; the file is
// held meanwhile sharing only reading, so that nobody writes, replaces or deletes it between them.
// They then give what Load read.
struct ProfileFile::Impl {
  os::File held;
  std::string path;
};

ProfileFile::ProfileFile() : impl_(std::make_unique<Impl>()) {}
ProfileFile::~ProfileFile() = default;

Status ProfileFile::Load(const std::string& path) {
  impl_->held = win32::Own(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  impl_->path.clear();
  if (!impl_->held.valid()) {
    // Why the file could not be opened, in plain words (a folder at its name, a file in use).
    const DWORD code = GetLastError();
    return Status::Failed(win32::FileErrorText(code, path, false), static_cast<int>(code));
  }
  if (GetFileType(Handle(impl_->held)) != FILE_TYPE_DISK) {
    impl_->held.Reset();
    return Status::Failed("Not a regular file");
  }
  // Read to the end, as a reader of the values will: a file that cannot be read is refused.
  std::string bytes;
  if (Status read = win32::ReadToEnd(Handle(impl_->held), bytes); !read) {
    impl_->held.Reset();
    return read;
  }
  impl_->path = path;
  return {};
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key,
                                   std::string_view default_value, std::size_t buffer_size) const {
  if (impl_->path.empty()) {
    // Not loaded: every value its default, as the system gives it for a missing file (without
    // trailing blanks, cut to the buffer).
    while (!default_value.empty() && default_value.back() == ' ') default_value.remove_suffix(1);
    if (buffer_size == 0) return std::string();
    return std::string(default_value.substr(0, std::min(default_value.size(), buffer_size - 1)));
  }
  return GetPrivateProfileString(section, key, default_value, impl_->path, buffer_size);
}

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

Status WritePrivateProfileString(std::string_view section, std::string_view key,
                                 std::string_view value, const std::string& path) {
  const std::string section_z(section);
  const std::string key_z(key);
  const std::string value_z(value);
  if (::WritePrivateProfileStringA(section_z.c_str(), key_z.c_str(), value_z.c_str(),
                                   path.c_str())) {
    return {};
  }
  const DWORD code = GetLastError();
  // Without a reason from the system the caller's own message stands alone.
  if (code == ERROR_SUCCESS) return Status::Failed("");
  return Status::Failed(win32::FileErrorText(code, path, true), static_cast<int>(code));
}

Status WritePrivateProfileStrings(std::span<const ProfileValue> values, const std::string& path) {
  // The system's function writes one value at a time.
  for (const ProfileValue& v : values) {
    if (Status written = WritePrivateProfileString(v.section, v.key, v.value, path); !written) {
      return written;
    }
  }
  return {};
}

Status CheckSettingsPlace(const std::string&) { return {}; }

}  // namespace brenvik::platform
