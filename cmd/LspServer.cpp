// brenvik --lsp: the framing of the messages, the documents and the methods.
#include "cmd/LspServer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "cmd/LspMessage.h"
#include "cmd/LspText.h"
#include "cmd/SettingsLookup.h"
#include "config/U_Constants.h"
#include "engine/FormatIfChanged.h"
#include "engine/Outline.h"
#include "engine/Pairing.h"
#include "engine/U_Brenvik_KRL.h"
#include "platform/Platform.h"

namespace brenvik {

using json = nlohmann::json;
using lsp::DocumentText;
using lsp::Position;
using lsp::Range;

std::size_t StandardChannel::Read(char* into, std::size_t room) {
  std::size_t got = 0;
  if (!platform::ReadStandardInputSome(into, room, got)) return 0;
  return got;
}

bool StandardChannel::Write(std::string_view bytes) {
  return static_cast<bool>(platform::WriteStandardOutput(bytes));
}

namespace {

// The protocol's error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerNotInitialized = -32002;

// A message body larger than this is refused (and skipped): no KRL program comes near.
constexpr std::size_t kLargestBody = std::size_t{1} << 30;
// A header block longer than this without its end is no header.
constexpr std::size_t kLargestHeader = 64 << 10;
// The most read off the channel at once, and the most the message buffer keeps between messages.
constexpr std::size_t kBlock = 64 << 10;
constexpr std::size_t kKeptBuffer = 256 << 10;

constexpr std::string_view kLengthField = "Content-Length:";
// The most files of the workspace folders read for their routines.
constexpr std::size_t kMostFiles = 20000;

// A request the server answers with an error.
struct RequestError : std::runtime_error {
  RequestError(int code, const std::string& message) : std::runtime_error(message), code(code) {}
  int code;
};

// Reads messages off a channel: a header block of "Name: value" lines ending in an empty line,
// whose Content-Length gives the size of the body that follows.
class MessageReader {
 public:
  explicit MessageReader(LspChannel& channel) : channel_(channel) {}

  enum Outcome { kMessage, kBadHeader, kEnd };

  // The next body in `body`, valid until the next call; kBadHeader when a header block could not
  // be read (the reader has skipped to the next "Content-Length:"); kEnd at the end of the input.
  Outcome Next(std::string_view& body) {
    // The body of a large message is not kept on: the buffer shrinks back to what is unread.
    if (buffer_.capacity() > kKeptBuffer && buffer_.size() - start_ <= kKeptBuffer) {
      std::string(buffer_, start_).swap(buffer_);
      start_ = 0;
    }
    for (;;) {
      const std::size_t end = buffer_.find("\r\n\r\n", start_);
      if (end == std::string::npos) {
        if (buffer_.size() - start_ > kLargestHeader) {
          SkipToNextHeader(start_ + 1);
          return kBadHeader;
        }
        if (!Fill(kBlock)) return kEnd;
        continue;
      }
      const std::optional<std::size_t> length = ContentLength(start_, end);
      if (!length) {
        SkipToNextHeader(start_ + 1);
        return kBadHeader;
      }
      // Fill moves what is unread to the buffer's start: count from start_. The buffer grows to
      // the message's size at once, and reads no further than its end.
      const std::size_t header = end + 4 - start_;
      if (buffer_.size() - start_ - header < *length) {
        buffer_.erase(0, start_);
        start_ = 0;
        buffer_.reserve(header + *length);
      }
      while (buffer_.size() - start_ - header < *length) {
        if (!Fill(*length - (buffer_.size() - start_ - header))) return kEnd;
      }
      const std::size_t body_start = start_ + header;
      body = std::string_view(buffer_).substr(body_start, *length);
      start_ = body_start + *length;
      return kMessage;
    }
  }

 private:
  // Reads at most `most` bytes more (at least one) onto the buffer, straight into it; false at
  // the end of the input.
  bool Fill(std::size_t most) {
    // Drop what has been read before the buffer grows.
    if (start_ > 0) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    const std::size_t room = std::clamp<std::size_t>(most, 1, kBlock);
    const std::size_t size = buffer_.size();
    buffer_.resize(size + room);
    const std::size_t got = channel_.Read(buffer_.data() + size, room);
    buffer_.resize(size + got);
    return got > 0;
  }

  // The value of the Content-Length field of the header block in [from, to); nothing when it is
  // missing, not a number, or too large, or when a line is no "Name: value".
  std::optional<std::size_t> ContentLength(std::size_t from, std::size_t to) const {
    std::optional<std::size_t> length;
    for (std::size_t at = from; at < to;) {
      std::size_t line_end = buffer_.find("\r\n", at);
      if (line_end == std::string::npos || line_end > to) line_end = to;
      const std::string_view line = std::string_view(buffer_).substr(at, line_end - at);
      at = line_end + 2;
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) return std::nullopt;
      if (!platform::IsEqualText(line.substr(0, colon + 1), kLengthField)) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      if (value.empty() || value.size() > 12) return std::nullopt;
      std::size_t number = 0;
      for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<std::size_t>(c - '0');
      }
      if (number > kLargestBody) return std::nullopt;
      length = number;
    }
    return length;
  }

  // Goes on at the next "Content-Length:" at or after `from`, or past all that was read.
  void SkipToNextHeader(std::size_t from) {
    const std::size_t next = buffer_.find(kLengthField, from);
    start_ = next == std::string::npos ? buffer_.size() : next;
  }

  LspChannel& channel_;
  std::string buffer_;
  std::size_t start_ = 0;  // where the next message starts in buffer_
};

// A file: URI's path ("file:///home/a%20b/x.src" -> "/home/a b/x.src"; on Windows
// "file:///C:/x.src" -> "C:/x.src"); empty for any other URI.
std::string PathOfUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() || !platform::IsEqualText(uri.substr(0, 7), kScheme)) return {};
  uri.remove_prefix(kScheme.size());
  const std::size_t slash = uri.find('/');  // past an authority ("localhost")
  if (slash == std::string_view::npos) return {};
  uri.remove_prefix(slash);
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    const auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      path += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
#ifdef _WIN32
  // "/C:/..." is the drive C:.
  if (path.size() >= 3 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
#endif
  return path;
}

// The file: URI of an absolute path, the bytes that URIs reserve escaped.
std::string UriOfPath(std::string path) {
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '\\', '/');
  // Not path.insert(0, "/"): GCC 12 warns of a false overlap there (-Wrestrict).
  if (path.size() >= 2 && path[1] == ':') path = '/' + path;
#endif
  std::string uri = "file://";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        std::strchr("/-._~:", c) != nullptr) {
      uri += c;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 15];
    }
  }
  return uri;
}

json PositionJson(Position position) {
  return {{"line", position.line}, {"character", position.character}};
}

json RangeJson(Range range) {
  return {{"start", PositionJson(range.start)}, {"end", PositionJson(range.end)}};
}

Position PositionOf(const json& value) {
  return {value.at("line").get<std::size_t>(), value.at("character").get<std::size_t>()};
}

Range RangeOf(const json& value) {
  return {PositionOf(value.at("start")), PositionOf(value.at("end"))};
}

// The whole of line `line` (0-based) of `text`, its line end left out.
Range WholeLine(const DocumentText& text, std::size_t line) {
  return {{line, 0}, text.LineEnd(line)};
}

struct Document {
  std::string uri;
  std::string path;  // empty for a document that is no file
  DocumentText text;
  // The text's lines as the diagnostics after its last change paired them, with the settings
  // they were paired with: on-type formatting formats a line from the state kept before it.
  Pairing pairing;
  std::optional<TSettings> paired_with;
};

// Collects a formatted text (FormatText: CR LF after every line) up to the end of line `last`
// (0-based), then ends the formatting: a line's text depends on the lines before it and on what
// the formatter reads ahead itself, never on what it writes later.
class LinesUpTo final : public ByteSink {
 public:
  struct Enough {};
  explicit LinesUpTo(std::size_t last) : last_(last) {}
  void Write(std::string_view bytes) override {
    text_.append(bytes);
    for (const char c : bytes) {
      if (c == '\n' && ++lines_ > last_) throw Enough{};
    }
  }
  std::vector<std::string> Lines() const { return SplitLines(text_); }

 private:
  const std::size_t last_;
  std::size_t lines_ = 0;
  std::string text_;
};

// Hands the lines of a formatted text (FormatText: CR LF after every line) to a collector of line
// edits as they come, and ends the formatting after line `last` (0-based), as LinesUpTo does.
class LinesToEdits final : public ByteSink {
 public:
  struct Enough {};
  LinesToEdits(lsp::LineEditCollector& collector, std::size_t last)
      : collector_(collector), last_(last) {}
  void Write(std::string_view bytes) override {
    for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos;) {
      std::string_view line = bytes.substr(0, end);
      if (!partial_.empty()) {  // a line cut between two pieces
        partial_.append(line);
        line = partial_;
      }
      line.remove_suffix(1);  // its CR
      collector_.Line(line);
      partial_.clear();
      bytes.remove_prefix(end + 1);
      if (++lines_ > last_) throw Enough{};
    }
    partial_.append(bytes);
  }

 private:
  lsp::LineEditCollector& collector_;
  const std::size_t last_;
  std::size_t lines_ = 0;
  std::string partial_;
};

class CollectDiagnostics final : public DiagnosticSink {
 public:
  void Report(const Diagnostic& diagnostic) override { found.push_back(diagnostic); }
  std::vector<Diagnostic> found;
};

class Server {
 public:
  explicit Server(LspChannel& channel) : channel_(channel) { NewSettingsLookup(); }

  int Serve() {
    MessageReader reader(channel_);
    std::string_view body;
    for (;;) {
      switch (reader.Next(body)) {
        case MessageReader::kEnd:
          return shutdown_ ? 0 : 1;
        case MessageReader::kBadHeader:
          SendError(nullptr, kParseError, "a message header without a valid Content-Length");
          continue;
        case MessageReader::kMessage:
          break;
      }
      json message = lsp::ParseMessage(body);
      if (message.is_discarded()) {
        SendError(nullptr, kParseError, "the message is not valid JSON");
        continue;
      }
      Dispatch(message);
      if (exit_) return *exit_;
      if (gone_) return shutdown_ ? 0 : 1;
    }
  }

 private:
  // ---- Sending -----------------------------------------------------------------------------

  void Send(const json& message) {
    SendBody(message.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  void SendBody(const std::string& body) {
    const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    if (!channel_.Write(header) || !channel_.Write(body)) gone_ = true;
  }

  void SendResult(const json& id, json result) {
    Send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
  }

  // An answer whose result is JSON text already; the same bytes as SendResult's.
  void SendResultJson(const json& id, const std::string& result) {
    SendBody("{\"id\":" + id.dump(-1, ' ', false, json::error_handler_t::replace) +
             ",\"jsonrpc\":\"2.0\",\"result\":" + result + "}");
  }

  void SendError(const json& id, int code, const std::string& message) {
    Send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
  }

  void Notify(std::string_view method, json params) {
    Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }

  // ---- Dispatch ----------------------------------------------------------------------------

  void Dispatch(json& message) {
    const json no_id;
    if (!message.is_object()) {
      SendError(no_id, kInvalidRequest, "a message is a JSON object");
      return;
    }
    const auto id_at = message.find("id");
    const bool has_id = id_at != message.end();
    const json id = has_id ? *id_at : no_id;
    if (has_id && !id.is_string() && !id.is_number_integer()) {
      SendError(no_id, kInvalidRequest, "the id of a request is a number or a string");
      return;
    }
    const auto method_at = message.find("method");
    if (method_at == message.end()) {
      if (has_id && (message.contains("result") || message.contains("error"))) return;  // a reply
      SendError(id, kInvalidRequest, "a request or notification names its method");
      return;
    }
    if (!method_at->is_string() || message.value("jsonrpc", json()) != "2.0") {
      SendError(id, kInvalidRequest, "not a JSON-RPC 2.0 request or notification");
      return;
    }
    const std::string method = method_at->get<std::string>();
    // The params stay in the message: a document's text is moved out of them, never copied.
    json no_params = json::object();
    const auto params_at = message.find("params");
    json& params = params_at != message.end() ? *params_at : no_params;
    if (method == "exit") {
      exit_ = shutdown_ ? 0 : 1;
      return;
    }
    if (!has_id) {
      if (initialized_ && !shutdown_) Notification(method, params);
      return;
    }
    if (shutdown_) {
      SendError(id, kInvalidRequest, "the server is shut down: only exit is left");
      return;
    }
    if (!initialized_ && method != "initialize") {
      SendError(id, kServerNotInitialized, "the server is not initialized");
      return;
    }
    try {
      Request(id, method, params);
    } catch (const RequestError& error) {
      SendError(id, error.code, error.what());
    } catch (const json::exception& error) {
      SendError(id, kInvalidParams, std::string("invalid params: ") + error.what());
    } catch (const std::bad_alloc&) {
      SendError(id, kInternalError, "out of memory");
    }
  }

  void Request(const json& id, const std::string& method, const json& params) {
    if (method == "initialize") {
      if (initialized_) throw RequestError(kInvalidRequest, "the server is initialized already");
      initialized_ = true;
      ReadRoots(params);
      watch_settings_ = params.value(
          "/capabilities/workspace/didChangeWatchedFiles/"
          "dynamicRegistration"_json_pointer,
          false);
      SendResult(id, Capabilities());
    } else if (method == "shutdown") {
      shutdown_ = true;
      SendResult(id, nullptr);
    } else if (method == "textDocument/formatting") {
      SendResultJson(id, EditsJson(FormattingEdits(DocumentOf(params), {})));
    } else if (method == "textDocument/rangeFormatting") {
      const Document& document = DocumentOf(params);
      const Range range = RangeOf(params.at("range"));
      std::size_t last = range.end.line;
      // A range that ends at the start of a line leaves that line out.
      if (range.end.character == 0 && last > range.start.line) --last;
      const brenvik::LineRange lines{range.start.line + 1, std::max(last, range.start.line) + 1};
      SendResultJson(
          id, EditsJson(FormattingEdits(document, std::span<const brenvik::LineRange>(&lines, 1))));
    } else if (method == "textDocument/onTypeFormatting") {
      SendResult(id, TypeFormatting(DocumentOf(params), PositionOf(params.at("position")),
                                    params.at("ch").get<std::string>()));
    } else if (method == "textDocument/foldingRange") {
      SendResult(id, FoldingRanges(DocumentOf(params)));
    } else if (method == "textDocument/documentSymbol") {
      SendResult(id, DocumentSymbols(DocumentOf(params)));
    } else if (method == "workspace/symbol") {
      SendResult(id, WorkspaceSymbols(params.at("query").get<std::string>()));
    } else if (method == "textDocument/definition") {
      SendResult(id, DefinitionOf(DocumentOf(params), PositionOf(params.at("position"))));
    } else {
      throw RequestError(kMethodNotFound, "no such method: " + method);
    }
  }

  void Notification(const std::string& method, json& params) {
    try {
      if (method == "textDocument/didOpen") {
        json& item = params.at("textDocument");
        const std::string uri = item.at("uri").get<std::string>();
        Document& document = documents_[uri];
        document.uri = uri;
        document.path = PathOfUri(uri);
        document.paired_with.reset();
        document.text.Assign(std::move(item.at("text").get_ref<std::string&>()));
        PublishDiagnostics(document);
      } else if (method == "textDocument/didChange") {
        Document& document = DocumentOf(params);
        document.paired_with.reset();  // the pairing is of the text before
        for (const json& change : params.at("contentChanges")) {
          const std::string& text = change.at("text").get_ref<const std::string&>();
          if (change.contains("range")) {
            document.text.Replace(RangeOf(change.at("range")), text);
          } else {
            document.text.Assign(text);
          }
        }
        PublishDiagnostics(document);
      } else if (method == "textDocument/didClose") {
        const std::string uri = params.at("textDocument").at("uri").get<std::string>();
        if (documents_.erase(uri) != 0)
          Notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}});
      } else if (method == "initialized") {
        // Ask to hear of the settings files that change, where the client can watch files.
        if (watch_settings_) {
          const json watcher = {{"globPattern", "**/" + std::string(kProjectSettingsName)}};
          Send(
              {{"jsonrpc", "2.0"},
               {"id", "brenvik-watch-settings"},
               {"method", "client/registerCapability"},
               {"params",
                {{"registrations",
                  json::array({{{"id", "brenvik-settings"},
                                {"method", "workspace/didChangeWatchedFiles"},
                                {"registerOptions", {{"watchers", json::array({watcher})}}}}})}}}});
        }
      } else if (method == "workspace/didChangeWatchedFiles") {
        // A .brenvik.ini changed, came or went: every document looks its settings up anew.
        NewSettingsLookup();
        for (auto& [uri, document] : documents_) PublishDiagnostics(document);
      }
      // didSave and every other notification: nothing to do (the text is the editor's).
    } catch (const json::exception&) {
      // A notification gets no answer, not even an error.
    } catch (const RequestError&) {
    }
  }

  json Capabilities() const {
    return {
        {"capabilities",
         {{"positionEncoding", "utf-16"},
          {"textDocumentSync",
           {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
          {"documentFormattingProvider", true},
          {"documentRangeFormattingProvider", true},
          // The line end, and the last letter of the block words that change a line's
          // level: ENDIF, ELSE, CASE, DEFAULT, ENDFOR, ENDLOOP, ENDWHILE, UNTIL, ENDSWITCH,
          // END, ENDFCT, ENDDAT, ;ENDFOLD.
          {"documentOnTypeFormattingProvider",
           {{"firstTriggerCharacter", "\n"},
            {"moreTriggerCharacter",
             {"F", "E", "T", "R", "P", "L", "H", "D", "f", "e", "t", "r", "p", "l", "h", "d"}}}},
          {"foldingRangeProvider", true},
          {"documentSymbolProvider", true},
          {"workspaceSymbolProvider", true},
          {"definitionProvider", true}}},
        {"serverInfo", {{"name", "brenvik"}, {"version", std::string(kVersion)}}}};
  }

  // ---- Documents ---------------------------------------------------------------------------

  Document& DocumentOf(const json& params) {
    const std::string& uri = params.at("textDocument").at("uri").get_ref<const std::string&>();
    const auto found = documents_.find(uri);
    if (found == documents_.end()) {
      throw RequestError(kInvalidParams, "the document is not open: " + uri);
    }
    return found->second;
  }

  // The one place that asks the settings lookup, as brenvik does for a file.
  const TSettings& SettingsFor(const Document& document) {
    SettingsSource& source =
        document.path.empty() ? lookup_->ForDirectory(".") : lookup_->ForFile(document.path);
    if (!source.usable && !source.reported) {
      source.reported = true;
      Notify("window/showMessage",
             {{"type", 1},
              {"message", "brenvik: cannot read the settings " + source.path + ": " + source.error +
                              "; the start-up defaults apply"}});
    }
    return source.usable ? source.settings : defaults_;
  }

  void NewSettingsLookup() {
    lookup_ = std::make_unique<SettingsLookup>(std::string(), SettingsOverrides{});
  }

  FormatOptions OptionsFor(const Document& document) const {
    FormatOptions options;
    options.kind = SourceKindOf(document.path.empty() ? document.uri : document.path);
    return options;
  }

  // The formatted lines of `document`, with only `lines` changed when given; past the last
  // of them the formatting stops, and the lines after it are the document's own.
  std::vector<std::string> FormattedLines(const Document& document,
                                          std::span<const brenvik::LineRange> lines) {
    FormatOptions options = OptionsFor(document);
    options.lines = lines;
    if (lines.empty()) {
      return SplitLines(FormattedText(document.text.text(), SettingsFor(document), options));
    }
    LinesUpTo sink(lines.back().last - 1);
    try {
      // Small pieces, so that the formatting stops soon after the last line.
      FormatBufferSizes sizes;
      sizes.output = 16 << 10;
      FormatText(document.text.text(), SettingsFor(document), sink, sizes, options);
    } catch (const LinesUpTo::Enough&) {
    }
    std::vector<std::string> formatted = sink.Lines();
    for (std::size_t i = formatted.size(); i < document.text.LineCount(); ++i) {
      formatted.emplace_back(document.text.Line(i));
    }
    // The empty line after a last line end is no line of the formatter's.
    const std::string_view text = document.text.text();
    if (!text.empty() && (text.back() == '\n' || text.back() == '\r') &&
        formatted.size() == document.text.LineCount()) {
      formatted.pop_back();
    }
    return formatted;
  }

  // The edits that format `document`, or only `lines` of it when given. They are made as the
  // formatted lines come, none of them held.
  std::vector<lsp::TextEdit> FormattingEdits(const Document& document,
                                             std::span<const brenvik::LineRange> lines) {
    FormatOptions options = OptionsFor(document);
    options.lines = lines;
    lsp::LineEditCollector collector(document.text);
    LinesToEdits sink(collector, lines.empty() ? SIZE_MAX : lines.back().last - 1);
    try {
      // Small pieces, so that a formatting of some lines stops soon after the last.
      FormatBufferSizes sizes;
      sizes.output = 16 << 10;
      FormatText(document.text.text(), SettingsFor(document), sink, sizes, options);
    } catch (const LinesToEdits::Enough&) {
    }
    std::optional<std::vector<lsp::TextEdit>> edits = collector.Finish(!lines.empty());
    if (edits) return std::move(*edits);
    return lsp::LineEdits(document.text, FormattedLines(document, lines));
  }

  // The edits as JSON text, written as json writes them (the keys in order), without a json
  // value for each: a text to format whole can take thousands.
  static std::string EditsJson(const std::vector<lsp::TextEdit>& edits) {
    std::string out = "[";
    const auto position = [&out](Position at) {
      out += "{\"character\":";
      out += std::to_string(at.character);
      out += ",\"line\":";
      out += std::to_string(at.line);
      out += '}';
    };
    for (const lsp::TextEdit& edit : edits) {
      if (out.size() > 1) out += ',';
      out += "{\"newText\":";
      out += json(edit.text).dump(-1, ' ', false, json::error_handler_t::replace);
      out += ",\"range\":{\"end\":";
      position(edit.range.end);
      out += ",\"start\":";
      position(edit.range.start);
      out += "}}";
    }
    out += ']';
    return out;
  }

  // The lines around a typed character moved to their levels: the line typed in, and after a
  // line end the line it ended too. Only their indentation changes, so the word being typed
  // keeps its letters. They are formatted from the state the pairing kept before them.
  json TypeFormatting(Document& document, Position position, const std::string& typed) {
    const std::size_t line = std::min(position.line, document.text.LineCount() - 1);
    const std::size_t first = typed == "\n" && line > 0 ? line - 1 : line;
    const TSettings& settings = SettingsFor(document);
    const SourceKind kind = OptionsFor(document).kind;
    if (document.paired_with != settings) Pair(document, settings, nullptr);
    const std::vector<std::string> formatted =
        FormatPairedLines(document.text.text(), settings, kind, document.pairing, first, line);
    json edits = json::array();
    const auto indentation = [](std::string_view text) {
      return text.substr(0, text.find_first_not_of(" \t"));
    };
    for (std::size_t i = first; i <= line && i - first < formatted.size(); ++i) {
      const std::string_view old_line = document.text.Line(i);
      std::string_view old_blanks = indentation(old_line);
      std::string_view new_blanks = indentation(formatted[i - first]);
      if (old_blanks.size() == old_line.size()) continue;  // an empty line waits for its text
      if (old_blanks == new_blanks) continue;
      edits.push_back({{"range", RangeJson({{i, 0}, {i, old_blanks.size()}})},
                       {"newText", std::string(new_blanks)}});
    }
    return edits;
  }

  json FoldingRanges(const Document& document) {
    const Outline outline =
        OutlineOf(document.text.text(), SettingsFor(document), OptionsFor(document).kind);
    json ranges = json::array();
    for (const Outline::Block& block : outline.blocks) {
      if (block.last <= block.first) continue;
      json range = {{"startLine", block.first - 1}, {"endLine", block.last - 1}};
      if (block.fold) {
        range["kind"] = "region";
        range["collapsedText"] = block.title;
      }
      ranges.push_back(std::move(range));
    }
    return ranges;
  }

  json DocumentSymbols(const Document& document) {
    const Outline outline =
        OutlineOf(document.text.text(), SettingsFor(document), OptionsFor(document).kind);
    const auto lines = [&](std::size_t first, std::size_t last) {
      return RangeJson({{first - 1, 0}, document.text.LineEnd(last - 1)});
    };
    constexpr int kModule = 2, kFunction = 12, kVariable = 13, kEnum = 10, kStruct = 23;
    json symbols = json::array();
    for (const Outline::Routine& routine : outline.routines) {
      const bool data = platform::IsEqualText(routine.head, "DEFDAT");
      symbols.push_back({{"name", routine.name},
                         {"detail", (routine.global ? "GLOBAL " : "") + routine.head},
                         {"kind", data ? kModule : kFunction},
                         {"range", lines(routine.first, routine.last)},
                         {"selectionRange", lines(routine.first, routine.first)},
                         {"children", json::array()}});
    }
    for (const Outline::Declaration& declaration : outline.declarations) {
      const int kind = platform::IsEqualText(declaration.type, "ENUM")    ? kEnum
                       : platform::IsEqualText(declaration.type, "STRUC") ? kStruct
                                                                          : kVariable;
      json symbol = {{"name", declaration.name},
                     {"detail", (declaration.global ? "GLOBAL " : "") + declaration.type},
                     {"kind", kind},
                     {"range", lines(declaration.line, declaration.line)},
                     {"selectionRange", lines(declaration.line, declaration.line)}};
      // Inside the DEFDAT that holds it.
      json* parent = nullptr;
      for (std::size_t i = 0; i < outline.routines.size(); ++i) {
        if (outline.routines[i].first <= declaration.line &&
            declaration.line <= outline.routines[i].last) {
          parent = &symbols[i]["children"];
        }
      }
      (parent != nullptr ? *parent : symbols).push_back(std::move(symbol));
    }
    return symbols;
  }

  // ---- The routines of the workspace -------------------------------------------------------

  // A routine, or a GLOBAL declaration of a data file, somewhere in the workspace.
  struct Definition {
    std::string name;
    std::string detail;  // "GLOBAL DEF", "DEFFCT", "GLOBAL INT", ...
    int kind = 12;
    std::string uri;
    std::size_t line = 0;    // 0-based
    bool reachable = false;  // from other files: GLOBAL, or the first routine of its file
  };

  void ReadRoots(const json& params) {
    const auto folders = params.find("workspaceFolders");
    if (folders != params.end() && folders->is_array()) {
      for (const json& folder : *folders) {
        const std::string path = PathOfUri(folder.value("uri", ""));
        if (!path.empty()) roots_.push_back(path);
      }
    }
    const auto root = params.find("rootUri");
    if (roots_.empty() && root != params.end() && root->is_string()) {
      const std::string path = PathOfUri(root->get<std::string>());
      if (!path.empty()) roots_.push_back(path);
    }
  }

  static void AddDefinitions(const Outline& outline, const std::string& uri,
                             std::vector<Definition>& into) {
    for (std::size_t i = 0; i < outline.routines.size(); ++i) {
      const Outline::Routine& routine = outline.routines[i];
      const bool data = platform::IsEqualText(routine.head, "DEFDAT");
      into.push_back({routine.name, (routine.global ? "GLOBAL " : "") + routine.head, data ? 2 : 12,
                      uri, routine.first - 1, routine.global || i == 0});
    }
    for (const Outline::Declaration& declaration : outline.declarations) {
      if (!declaration.global) continue;
      into.push_back(
          {declaration.name, "GLOBAL " + declaration.type, 13, uri, declaration.line - 1, true});
    }
  }

  // The files of the workspace folders, read once (hidden folders passed over, at most
  // kMostFiles files), and the open documents as they stand now.
  std::vector<Definition> Definitions() {
    if (!indexed_) {
      indexed_ = true;
      struct Walker final : platform::DirectoryVisitor {
        std::vector<std::string> files;
        bool EnterDirectory(const std::string&, const platform::DirectoryEntry& entry) override {
          return !entry.hidden && files.size() < kMostFiles;
        }
        void Entry(const platform::WalkedFile& file,
                   const platform::DirectoryEntry& entry) override {
          const std::string& path = file.path;
          if (entry.kind != platform::DirectoryEntry::kFile || files.size() >= kMostFiles) return;
          const std::string_view name = entry.name;
          if (name.size() < 4) return;
          const std::string_view ext = name.substr(name.size() - 4);
          if (platform::IsEqualText(ext, ".src") || platform::IsEqualText(ext, ".dat") ||
              platform::IsEqualText(ext, ".sub")) {
            files.push_back(path);
          }
        }
        void ListFailed(const std::string&, const std::string&) override {}
      };
      for (const std::string& root : roots_) {
        Walker walker;
        platform::WalkDirectory(root, walker);
        for (const std::string& file : walker.files) {
          std::string bytes;
          if (!platform::ReadFileBytes(file, bytes)) continue;
          const std::string uri = UriOfPath(platform::AbsolutePath(file));
          AddDefinitions(OutlineOf(bytes, defaults_, SourceKindOf(file)), uri, disk_);
        }
      }
    }
    std::vector<Definition> all;
    for (const Definition& definition : disk_) {
      if (documents_.count(definition.uri) == 0) all.push_back(definition);
    }
    for (const auto& [uri, document] : documents_) {
      AddDefinitions(
          OutlineOf(document.text.text(), SettingsFor(document), OptionsFor(document).kind), uri,
          all);
    }
    return all;
  }

  static json LocationOf(const Definition& definition) {
    return {{"uri", definition.uri},
            {"range", RangeJson({{definition.line, 0}, {definition.line, 0}})}};
  }

  json WorkspaceSymbols(const std::string& query) {
    std::string wanted = query;
    platform::UpperBuff(wanted);
    json symbols = json::array();
    for (const Definition& definition : Definitions()) {
      std::string name = definition.name;
      platform::UpperBuff(name);
      if (name.find(wanted) == std::string::npos) continue;
      symbols.push_back({{"name", definition.name},
                         {"kind", definition.kind},
                         {"containerName", definition.detail},
                         {"location", LocationOf(definition)}});
    }
    return symbols;
  }

  // Where the name under the cursor is defined: a routine of the same file, or one other files
  // reach (GLOBAL, or the first routine of its file, which the file's name calls).
  json DefinitionOf(const Document& document, Position position) {
    const std::string_view line = document.text.Line(position.line);
    const std::size_t at = lsp::ByteOffsetOfColumn(line, position.character);
    const auto name_byte = [](char c) {
      return static_cast<unsigned char>(c) >= 0x80 || (c >= '0' && c <= '9') ||
             (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
    };
    std::size_t first = at;
    while (first > 0 && name_byte(line[first - 1])) --first;
    std::size_t last = at;
    while (last < line.size() && name_byte(line[last])) ++last;
    const std::string_view word = line.substr(first, last - first);
    json locations = json::array();
    if (word.empty()) return locations;
    for (const Definition& definition : Definitions()) {
      if (!platform::IsEqualText(definition.name, word)) continue;
      if (definition.uri == document.uri || definition.reachable) {
        locations.push_back(LocationOf(definition));
      }
    }
    return locations;
  }

  // Pairs the lines of `document` anew, its diagnostics to `diagnostics` when given.
  void Pair(Document& document, const TSettings& settings, DiagnosticSink* diagnostics) {
    document.paired_with.reset();  // until the new pairing is made
    document.pairing =
        PairLines(document.text.text(), settings, OptionsFor(document).kind, diagnostics);
    document.paired_with = settings;
  }

  void PublishDiagnostics(Document& document) {
    CollectDiagnostics collect;
    Pair(document, SettingsFor(document), &collect);
    json diagnostics = json::array();
    for (const Diagnostic& found : collect.found) {
      const std::size_t line = found.line > 0 ? found.line - 1 : 0;
      json diagnostic = {{"range", RangeJson(WholeLine(document.text, line))},
                         {"severity", found.severity == Diagnostic::Severity::kWarning ? 2 : 3},
                         {"code", std::string(found.code)},
                         {"source", "brenvik"},
                         {"message", found.message}};
      if (found.other_line > 0) {
        diagnostic["relatedInformation"] =
            json::array({{{"location",
                           {{"uri", document.uri},
                            {"range", RangeJson(WholeLine(document.text, found.other_line - 1))}}},
                          {"message", "the other end"}}});
      }
      diagnostics.push_back(std::move(diagnostic));
    }
    Notify("textDocument/publishDiagnostics",
           {{"uri", document.uri}, {"diagnostics", std::move(diagnostics)}});
  }

  LspChannel& channel_;
  std::unique_ptr<SettingsLookup> lookup_;
  const TSettings defaults_{};
  std::map<std::string, Document> documents_;
  std::vector<std::string> roots_;  // the workspace folders
  bool indexed_ = false;
  std::vector<Definition> disk_;  // the definitions in the files of the workspace folders
  bool initialized_ = false;
  bool watch_settings_ = false;  // the client registers file watchers when asked
  bool shutdown_ = false;
  bool gone_ = false;        // the client reads no more
  std::optional<int> exit_;  // set by `exit`: the status to end with
};

}  // namespace

int ServeLanguageServer(LspChannel& channel) {
  Server server(channel);
  return server.Serve();
}

}  // namespace brenvik
