// The settings-file (profile) functions for systems without them: an INI reader and writer that
// behaves like GetPrivateProfileStringA / WritePrivateProfileStringA on the files Brenvik meets.
//
// The file is read whole on every call and parsed into lines; nothing is cached (ProfileFile
// reads it once for all the values it gives). The layout understood:
//   - Lines end in CR LF, CR or LF; the last line may have no line end. A UTF-8 byte order mark
//     at the start of the file is skipped.
//   - Blanks and tabs at the start of a line are ignored. A line starting with "[" and holding a
//     "]" is a section header; the name is what lies between "[" and the last "]", without the
//     blanks around it. Text after the "]" is ignored.
//   - Every other line is an entry of the current section: the name is the text before the
//     first "=", the value the text after it, both without surrounding blanks and tabs. A line
//     without "=" is an entry without value (reading it gives the default). There is no comment
//     syntax: ";x=1" is an entry named ";x", which Brenvik never asks for.
//   - Lines before the first header form a section with the empty name.
//   - Names match ignoring letter case (Windows-1252). When a section or an entry occurs twice,
//     the first one counts, for reading and for writing alike.
// Writing changes only the line of the entry written, or inserts new lines; every other byte of
// the file stays as it was (blank lines, comments, line ends, a byte order mark). The file is
// replaced as a whole (ReplaceFileBytes), never rewritten in place where a new file can be made.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/Platform.h"

namespace brenvik::platform {
namespace {

constexpr std::string_view kNewLine = "\r\n";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Section and key names match ignoring letter case, by the ANSI mapping.
bool SameName(std::string_view a, std::string_view b) { return IsEqualText(a, b); }

// One line of the file, as positions into its bytes.
struct Line {
  std::size_t begin = 0;  // first byte of the line's text (after a BOM on the first line)
  std::size_t end = 0;    // one past the last byte of the text, where the line end starts
  std::size_t next = 0;   // one past the line end: the start of the next line
  bool is_header = false;
  bool has_value = false;  // an entry line with "="
  std::string_view name;   // section name of a header, entry name otherwise (trimmed)
  std::string_view value;  // entry value (trimmed), when has_value
};

std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t pos = bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0;
  while (pos < bytes.size()) {
    Line line;
    line.begin = pos;
    line.end = std::min(bytes.find_first_of("\r\n", pos), bytes.size());
    line.next = line.end;
    if (line.next < bytes.size() && bytes[line.next] == '\r') ++line.next;
    if (line.next < bytes.size() && bytes[line.next] == '\n') ++line.next;
    pos = line.next;

    std::string_view text = bytes.substr(line.begin, line.end - line.begin);
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    const std::size_t close = text.rfind(']');
    if (!text.empty() && text.front() == '[' && close != std::string_view::npos) {
      line.is_header = true;
      line.name = Trim(text.substr(1, close - 1));
    } else {
      const std::size_t eq = text.find('=');
      if (eq == std::string_view::npos) {
        line.name = Trim(text);
      } else {
        line.has_value = true;
        line.name = Trim(text.substr(0, eq));
        line.value = Trim(text.substr(eq + 1));
      }
    }
    lines.push_back(line);
  }
  return lines;
}

// The lines [first, last) of the first section named `section`; the section with the empty name
// (the lines before the first header) always exists. `header` is the header's index, or npos
// for that leading section. Returns false when no such section exists.
struct SectionRange {
  std::size_t header = std::string_view::npos;
  std::size_t first = 0;
  std::size_t last = 0;
};

bool FindSection(const std::vector<Line>& lines, std::string_view section, SectionRange& range) {
  std::size_t i = 0;
  if (section.empty()) {
    range.header = std::string_view::npos;
    range.first = 0;
  } else {
    while (i < lines.size() && !(lines[i].is_header && SameName(lines[i].name, section))) ++i;
    if (i == lines.size()) return false;
    range.header = i;
    range.first = i + 1;
  }
  range.last = range.first;
  while (range.last < lines.size() && !lines[range.last].is_header) ++range.last;
  return true;
}

std::size_t FindEntry(const std::vector<Line>& lines, const SectionRange& range,
                      std::string_view key) {
  for (std::size_t i = range.first; i < range.last; ++i) {
    if (SameName(lines[i].name, key)) return i;
  }
  return std::string_view::npos;
}

std::string_view CutToBuffer(std::string_view text, std::size_t buffer_size) {
  if (buffer_size == 0) return {};
  return text.substr(0, std::min(text.size(), buffer_size - 1));
}

// One value of a file's lines, as GetPrivateProfileString gives it.
std::string Lookup(const std::vector<Line>& lines, std::string_view section, std::string_view key,
                   std::string_view default_value, std::size_t buffer_size) {
  // Trailing blanks of the default are dropped (tabs stay).
  while (!default_value.empty() && default_value.back() == ' ') default_value.remove_suffix(1);
  const std::string fallback(CutToBuffer(default_value, buffer_size));

  SectionRange range;
  if (!FindSection(lines, Trim(section), range)) return fallback;
  const std::size_t entry = FindEntry(lines, range, Trim(key));
  if (entry == std::string_view::npos || !lines[entry].has_value) return fallback;

  std::string_view value = lines[entry].value;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  // The value is handed over as a C string would be: it ends at a NUL byte.
  value = value.substr(0, value.find('\0'));
  return std::string(CutToBuffer(value, buffer_size));
}

}  // namespace

struct ProfileFile::Impl {
  std::string bytes;
  std::vector<Line> lines;  // views into `bytes`
};

ProfileFile::ProfileFile() : impl_(std::make_unique<Impl>()) {}
ProfileFile::~ProfileFile() = default;

Status ProfileFile::Load(const std::string& path) {
  impl_->lines.clear();
  if (Status read = ReadFileBytes(path, impl_->bytes); !read) {
    impl_->bytes.clear();
    return read;
  }
  impl_->lines = SplitLines(impl_->bytes);
  return {};
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key,
                                   std::string_view default_value, std::size_t buffer_size) const {
  return Lookup(impl_->lines, section, key, default_value, buffer_size);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view default_value, const std::string& path,
                                    std::size_t buffer_size) {
  ProfileFile file;
  (void)file.Load(path);  // a file that cannot be read gives every default
  return file.GetString(section, key, default_value, buffer_size);
}

namespace {

// What WritePrivateProfileString does to the file's bytes for one value.
void ApplyProfileWrite(std::string& bytes, std::string_view section, std::string_view key,
                       std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);

  const std::vector<Line> lines = SplitLines(bytes);

  // Where the new text goes: bytes [cut_begin, cut_end) are replaced by `insert`.
  std::size_t cut_begin = bytes.size();
  std::size_t cut_end = bytes.size();
  std::string insert;
  const auto entry_line = [&](std::string_view name) {
    std::string text(name);
    text += '=';
    text += value;
    return text;
  };
  // A line end for the line before an insertion point when that line (the file's last) has none.
  const auto end_of = [&](const Line& line) {
    return line.end == line.next ? std::string(kNewLine) : std::string();
  };

  SectionRange range;
  if (FindSection(lines, section, range)) {
    const std::size_t entry = FindEntry(lines, range, key);
    if (entry != std::string_view::npos) {
      // Replace the text of the entry's line, keeping its own line end.
      const Line& line = lines[entry];
      cut_begin = line.begin;
      cut_end = line.end;
      insert = entry_line(line.name);
      if (line.end == line.next) insert += kNewLine;
    } else {
      // Append after the section's last line that is not blank, or right after its header.
      // Blank lines at the section's end stay behind the new entry, so that a blank line before
      // the next header keeps its place.
      std::size_t after = range.header;
      for (std::size_t i = range.first; i < range.last; ++i) {
        if (!Trim(std::string_view(bytes).substr(lines[i].begin, lines[i].end - lines[i].begin))
                 .empty()) {
          after = i;
        }
      }
      if (after == std::string_view::npos) {
        // The leading, nameless section without any entry: insert at the start of the file.
        cut_begin = cut_end = bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0;
      } else {
        cut_begin = cut_end = lines[after].next;
        insert = end_of(lines[after]);
      }
      insert += entry_line(key);
      insert += kNewLine;
    }
  } else {
    if (!lines.empty()) insert = end_of(lines.back());
    insert += '[';
    insert += section;
    insert += ']';
    insert += kNewLine;
    insert += entry_line(key);
    insert += kNewLine;
  }

  bytes.replace(cut_begin, cut_end - cut_begin, insert);
}

}  // namespace

Status WritePrivateProfileStrings(std::span<const ProfileValue> values, const std::string& path) {
  std::string bytes;
  if (Status read = ReadFileBytes(path, bytes); !read) {
    // A file that exists but cannot be read is not replaced by one holding only the new values.
    if (FileExists(path)) return read;
    bytes.clear();
  }
  for (const ProfileValue& v : values) ApplyProfileWrite(bytes, v.section, v.key, v.value);
  // Through a new file moved into place: a failure (a full disk) leaves the old file whole.
  return ReplaceFileBytes(path, bytes);
}

Status WritePrivateProfileString(std::string_view section, std::string_view key,
                                 std::string_view value, const std::string& path) {
  const ProfileValue one{section, key, value};
  return WritePrivateProfileStrings({&one, 1}, path);
}

Status CheckSettingsPlace(const std::string& path) {
  // Who put the name there: another user's settings (or a folder of that name) must not steer
  // this user's run, as git will not read a repository that another user owns. Root may.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Status::System(errno);
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return Status::Failed("another user owns it");
  // In a folder such as /tmp the name is anybody's who came first, this user's own file too.
  const std::size_t slash = path.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  if (::stat(folder.c_str(), &st) != 0) return Status::System(errno);
  if ((st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0) {
    return Status::Failed("it stands in a folder that every user may write to");
  }
  return {};
}

}  // namespace brenvik::platform
