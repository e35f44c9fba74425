// Fuzzer: the settings file reader and writer on arbitrary file contents, the integer rule and
// the capitalization mode texts. The bytes are the settings file; they also serve as a value
// for the integer rule and for one written and read back key.
//
// What must hold for every file: loading never fails and reports nothing (the content alone
// raises no failure); every mode read is one of the three; the integer rule agrees with a plain
// reference; a value cut by the buffer stays within it; and what SaveConfigFile writes into the
// file, LoadConfigFile reads back unchanged, whatever else the file holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "config/CapCategories.h"
#include "config/U_Config.h"
#include "config/U_Constants.h"
#include "platform/Platform.h"

namespace {

using namespace brenvik;

const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/brenvik-fuzz-settings-" + std::to_string(::getpid()) + ".ini";
  }();
  return path;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "violated: %s\n", what);
    std::abort();
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The integer rule written out plainly, digit by digit with a wide accumulator.
bool ReferenceStrToInt(std::string_view text, std::int32_t& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::size_t prefix = 0;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    prefix = 2;
  } else if (text.starts_with("$") || text.starts_with("x") || text.starts_with("X")) {
    prefix = 1;
  }
  if (prefix > 0) {
    const std::string_view digits = text.substr(prefix);
    if (digits.empty()) return false;
    std::uint64_t acc = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) return false;
      acc = acc * 16 + static_cast<std::uint64_t>(HexDigit(c));
      if (acc > 0xFFFFFFFFu) return false;
    }
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(acc));
    return true;
  }
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  std::int64_t acc = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    acc = acc * 10 + (c - '0');
    if (acc > 2147483648LL) return false;
  }
  if (negative) acc = -acc;
  if (acc > 2147483647LL) return false;
  value = static_cast<std::int32_t>(acc);
  return true;
}

bool ValidMode(CapitalizationMode mode) {
  return mode == CapitalizationMode::None || mode == CapitalizationMode::Uppercase ||
         mode == CapitalizationMode::Lowercase;
}

}  // namespace

// Counts the reports of the settings operations.
class CountingSink final : public brenvik::ReportSink {
 public:
  void DebugLine(const std::string&) override { ++count; }
  void ErrorNotice(const std::string&) override { ++count; }
  int count = 0;
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The integer rule on the raw bytes and on their first line.
  const std::string_view first_line =
      bytes.substr(0, bytes.find_first_of(std::string_view("\r\n\0", 3)));
  for (std::string_view text : {bytes, first_line}) {
    std::int32_t value = 12345, expected = 12345;
    const bool ok = TryStrToInt(text, value);
    Check(ok == ReferenceStrToInt(text, expected), "integer rule: success as the reference");
    Check(!ok || value == expected, "integer rule: value as the reference");
  }

  const std::string& path = ScratchPath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  CountingSink reports;
  TSettings loaded;
  Check(LoadConfigFile(path, loaded, reports), "loading succeeds on any content");
  for (const CapCategory& category : kCapCategories) {
    const CapitalizationMode mode = loaded.*category.field;
    Check(ValidMode(mode), "a mode read is None, Uppercase or Lowercase");
    const std::string mode_text =
        platform::GetPrivateProfileString(kSectionCapitalization, category.key, "None", path);
    Check((mode == CapitalizationMode::Uppercase) == platform::IsEqualText(mode_text, "UPPERCASE"),
          "Uppercase exactly for the text UpperCase in any letter case");
  }

  // A value cut by a small buffer: at most buffer size - 1 characters.
  const std::size_t buffer_size = size == 0 ? 1 : data[0] % 16 + 1;
  const std::string cut =
      platform::GetPrivateProfileString(kSectionIndent, kKeyIndentWidth, "", path, buffer_size);
  Check(cut.size() < buffer_size, "a value fits its buffer");

  // Writing into whatever the file holds, then reading back.
  Check(SaveConfigFile(path, loaded, reports), "saving succeeds into any content");
  TSettings read_back;
  Check(LoadConfigFile(path, read_back, reports), "loading succeeds after saving");
  Check(read_back == loaded, "what was saved reads back unchanged");

  // A value taken from the input, without line ends, NUL, outer blanks or outer quotes, and
  // short enough for the reading buffer, reads back as written.
  std::string value(first_line.substr(0, 1000));
  value.erase(0, value.find_first_not_of(" \t"));
  value.erase(value.find_last_not_of(" \t") + 1);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value.clear();
  }
  Check(platform::WritePrivateProfileString("Fuzz", "Value", value, path).ok(),
        "a value is written");
  Check(platform::GetPrivateProfileString("Fuzz", "Value", "<missing>", path) == value,
        "a written value reads back");
  read_back = TSettings{};
  Check(LoadConfigFile(path, read_back, reports), "loading succeeds after a foreign key");
  Check(read_back == loaded, "a foreign key changes no setting");

  Check(reports.count == 0, "no report");
  std::remove(path.c_str());
  return 0;
}
