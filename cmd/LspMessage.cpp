// A message's JSON read with its long strings apart. See LspMessage.h.
#include "cmd/LspMessage.h"

#include <string>
#include <vector>

namespace brenvik::lsp {

namespace {

using json = nlohmann::json;
constexpr std::size_t kLongString = 64 << 10;
constexpr std::string_view kStandIn = "\\u0000brenvik long string ";  // as written in JSON

// The value of the JSON string whose contents between the quotes are `raw`, into `into`: the
// escapes read, and the UTF-8 checked as json checks it. False where json would not accept it.
bool ReadJsonString(std::string_view raw, std::string& into) {
  into.clear();
  into.reserve(raw.size());
  const auto hex4 = [&raw](std::size_t at, unsigned& value) {
    if (at + 4 > raw.size()) return false;
    value = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
      const char c = raw[k];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    return true;
  };
  for (std::size_t i = 0; i < raw.size();) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c >= 0x20 && c < 0x80 && c != '\\') {
      into += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      return false;
    } else if (c >= 0x80) {  // well-formed UTF-8 only (no overlong form, surrogate, or > U+10FFFF)
      std::size_t length;
      unsigned char low = 0x80, high = 0xBF;  // the second byte's range
      if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
      } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
      } else {
        return false;
      }
      if (i + length > raw.size()) return false;
      for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(raw[i + k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
      }
      into.append(raw.substr(i, length));
      i += length;
    } else {  // an escape
      if (i + 1 >= raw.size()) return false;
      const char e = raw[i + 1];
      i += 2;
      const char plain = e == '"'    ? '"'
                         : e == '\\' ? '\\'
                         : e == '/'  ? '/'
                         : e == 'b'  ? '\b'
                         : e == 'f'  ? '\f'
                         : e == 'n'  ? '\n'
                         : e == 'r'  ? '\r'
                         : e == 't'  ? '\t'
                                     : '\0';
      if (plain != '\0') {
        into += plain;
        continue;
      }
      if (e != 'u') return false;
      unsigned point;
      if (!hex4(i, point)) return false;
      i += 4;
      if (point >= 0xDC00 && point <= 0xDFFF) return false;
      if (point >= 0xD800 && point <= 0xDBFF) {  // a pair's high half: the low half follows
        unsigned second;
        if (i + 2 > raw.size() || raw[i] != '\\' || raw[i + 1] != 'u' || !hex4(i + 2, second) ||
            second < 0xDC00 || second > 0xDFFF) {
          return false;
        }
        i += 6;
        point = 0x10000 + ((point - 0xD800) << 10) + (second - 0xDC00);
      }
      if (point < 0x80) {
        into += static_cast<char>(point);
      } else if (point < 0x800) {
        into += static_cast<char>(0xC0 | (point >> 6));
        into += static_cast<char>(0x80 | (point & 0x3F));
      } else if (point < 0x10000) {
        into += static_cast<char>(0xE0 | (point >> 12));
        into += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        into += static_cast<char>(0x80 | (point & 0x3F));
      } else {
        into += static_cast<char>(0xF0 | (point >> 18));
        into += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        into += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        into += static_cast<char>(0x80 | (point & 0x3F));
      }
    }
  }
  return true;
}

// Puts the long strings back in place of their stand-ins in `value`; counts the places.
void PutLongStrings(json& value, std::vector<std::string>& strings, std::vector<int>& placed) {
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    constexpr std::string_view kRead("\0brenvik long string ", 21);  // the stand-in as read
    if (text.size() <= kRead.size() || text.compare(0, kRead.size(), kRead) != 0) return;
    const std::string number = text.substr(kRead.size());
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
      return;
    }
    const std::size_t index = std::stoul(number);
    if (index >= strings.size() || ++placed[index] > 1) return;
    text = std::move(strings[index]);
  } else if (value.is_structured()) {
    for (json& element : value) PutLongStrings(element, strings, placed);
  }
}

}  // namespace

// The message in `body` as json reads it (discarded when it is no valid JSON), its long strings
// read apart.
nlohmann::json ParseMessage(std::string_view body) {
  const auto as_it_came = [body] {
    return json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  };
  if (body.size() < kLongString) return as_it_came();
  std::string rest;  // the message with stand-ins
  std::vector<std::string> strings;
  std::size_t copied = 0;
  for (std::size_t at = 0; at < body.size(); ++at) {
    if (body[at] != '"') continue;
    std::size_t end = at + 1;
    while (end < body.size() && body[end] != '"') end += body[end] == '\\' ? 2 : 1;
    if (end >= body.size()) break;  // not closed: json says so
    if (end - at - 1 >= kLongString) {
      std::string& read = strings.emplace_back();
      if (!ReadJsonString(body.substr(at + 1, end - at - 1), read)) return as_it_came();
      rest.append(body.substr(copied, at - copied));
      rest += '"';
      rest += kStandIn;
      rest += std::to_string(strings.size() - 1);
      rest += '"';
      copied = end + 1;
    }
    at = end;
  }
  if (strings.empty() || body.find(kStandIn.substr(6)) != std::string_view::npos) {
    return as_it_came();
  }
  rest.append(body.substr(copied));
  json message = json::parse(rest, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return message;
  std::vector<int> placed(strings.size(), 0);
  PutLongStrings(message, strings, placed);
  for (const int count : placed) {
    if (count != 1) return as_it_came();
  }
  return message;
}

}  // namespace brenvik::lsp
