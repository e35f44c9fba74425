// brenvik --lsp over pipes: the built program is sent whole conversations of the Language Server
// Protocol on standard input, and its answers on standard output are read back message by
// message. Formatting results are checked by applying the edits and comparing with what brenvik
// itself writes for the same text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cmd/LspMessage.h"
#include "cmd/LspText.h"
#include "engine/U_Brenvik_KRL.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

using json = nlohmann::json;
using test::ScopedTempDir;

// The length counts bytes, not characters, so a body holding one "ä" counts two for it. The body
// goes out exactly as given, which lets a test send broken JSON or broken UTF-8 inside a correct
// frame: "{}" becomes "Content-Length: 2", an empty line, then the two bytes.
std::string FrameBytes(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}
// Goes through json's own writer, which throws on strings that are not valid UTF-8, so
// deliberately broken bytes have to be passed to FrameBytes instead.
std::string Frame(const json& message) { return FrameBytes(message.dump()); }

// The id is what Conversation::Answer searches for later, so each request of one conversation
// needs its own.
json Request(int id, std::string_view method, json params = json::object()) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}
// Without an id a message is a notification in JSON-RPC, and no answer belongs to it. What it
// causes shows only in later messages, such as published diagnostics.
json Notice(std::string_view method, json params = json::object()) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// Uses up request id 1, so the tests number their own requests differently. The capabilities are
// empty. A test that needs a client capability or a workspace root builds its own initialize
// request instead of using this one.
const std::string kInitialize =
    Frame(Request(1, "initialize", {{"capabilities", json::object()}})) +
    Frame(Notice("initialized"));
// The id 999 keeps clear of the small ids used by the tests. The order matters: exit after
// shutdown ends the server with status 0, exit alone with status 1, as LifecycleAndErrors checks.
const std::string kShutdownExit = Frame(Request(999, "shutdown")) + Frame(Notice("exit"));

std::string Uri(const std::string& path) { return "file://" + path; }

// Opens at version 1, so a test that sends changes afterwards counts on from 2. The text travels
// in the message and need not match a file on the disk, or have one at all.
std::string Open(const std::string& uri, const std::string& text) {
  return Frame(Notice(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", uri}, {"languageId", "krl"}, {"version", 1}, {"text", text}}}}));
}

// Everything one run of the server produced, filled in by Talk after the process has ended.
// References returned by Answer point into `messages`, so the Conversation has to outlive them.
struct Conversation {
  int exit_status = -1;
  std::vector<json> messages;  // what the server sent, in order
  std::string errors;

  // The answer to request `id`.
  const json& Answer(int id) const {
    // Takes the first message with this id, whether it carries a result or an error. The caller
    // tells the two apart by the key it reads.
    for (const json& message : messages) {
      if (message.contains("id") && message["id"] == id) return message;
    }
    // Static, because the function returns a reference that has to stay valid after a failed
    // search. The value is null, and reading a key from a const null makes json throw, so a test
    // that goes on indexing ends there after the failure has been recorded.
    static const json none;
    ADD_FAILURE() << "no answer to request " << id;
    return none;
  }
  // The last diagnostics published for `uri`.
  json LastDiagnostics(const std::string& uri) const {
    // Stays null when nothing was published for the URI, which differs from a published empty
    // list. A comparison with json::array() therefore also proves that the server did publish.
    json last;
    for (const json& message : messages) {
      // Answers have no "method", so the default "" lets them pass by without an error.
      if (message.value("method", "") == "textDocument/publishDiagnostics" &&
          message["params"]["uri"] == uri) {
        last = message["params"]["diagnostics"];
      }
    }
    return last;
  }
};

// Runs brenvik --lsp with `input` and reads back every message it sent; each must be framed
// exactly (one Content-Length header, the body that long, valid JSON as json writes it).
Conversation Talk(const std::string& input, const std::string& dir = ".") {
  // The complete input is fixed before the server starts, so no message can depend on an earlier
  // answer. Input that stops without an exit notification looks to the server like a client that
  // went away.
  test::RunOptions options;
  options.working_dir = dir;
  options.standard_input = input;
  options.time_limit_seconds = 60;
  const test::ProgramResult result = test::RunProgram(BRENVIK_PATH, {"--lsp"}, options);
  Conversation conversation;
  conversation.exit_status = result.exit_status;
  conversation.errors = result.errors;
  // A view into `result.output` that shrinks from the front as messages are taken off. It stays
  // valid because `result` lives to the end of the function.
  std::string_view output = result.output;
  while (!output.empty()) {
    constexpr std::string_view kHead = "Content-Length: ";
    const std::size_t end = output.find("\r\n\r\n");
    if (output.substr(0, kHead.size()) != kHead || end == std::string_view::npos) {
      ADD_FAILURE() << "not a message header: " << output.substr(0, 80);
      break;
    }
    // The second argument of substr is a length, not an end, so the piece runs on past the number,
    // and stoul stops at the first character that is no digit. With "Content-Length: 52" the head
    // is 16 long and `end` is 18: the piece starts "52\r\n\r\n{" and gives 52.
    const std::size_t length = std::stoul(std::string(output.substr(kHead.size(), end)));
    const std::string_view body = output.substr(end + 4, length);
    // Throws on a body that is no valid JSON, which fails the calling test at once.
    conversation.messages.push_back(json::parse(body));
    // Every message is written as json writes it, the answers made as text included.
    EXPECT_EQ(body,
              conversation.messages.back().dump(-1, ' ', false, json::error_handler_t::replace));
    // The next header has to follow the body directly. A single stray byte between two messages,
    // or a length that is off by one, makes the header check fail on the next round.
    output.remove_prefix(end + 4 + length);
  }
  return conversation;
}

// The text `text` with the protocol's `edits` applied (columns in UTF-16 code units).
std::string ApplyEdits(const std::string& text, const json& edits) {
  // The byte offset of each line start, as the protocol counts lines.
  std::vector<std::size_t> starts = {0};
  // Accepts LF, CR and CR LF as line ends. For "x\r\ny\rz" the starts are 0, 3 and 5.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Steps onto the LF of a CR LF, so that the pair counts as one line end and the next line
    // starts after both bytes.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') starts.push_back(i + 1);
  }
  // Turns a line and a UTF-16 column into a byte offset by walking the characters of the line.
  // Both `at` calls throw for a position outside the text, so an edit that points nowhere fails
  // the test instead of being quietly clamped.
  const auto offset = [&](const json& position) {
    std::size_t at = starts.at(position["line"].get<std::size_t>());
    for (std::size_t units = position["character"].get<std::size_t>(); units > 0;) {
      const auto lead = static_cast<unsigned char>(text.at(at));
      // The lead byte alone tells how long a UTF-8 sequence is. A character of four bytes lies
      // above U+FFFF and takes two UTF-16 units, every shorter one takes a single unit. In a line
      // "😀=1", column 3 is two units for the emoji and one for "=", so byte offset 5.
      const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      const std::size_t width = bytes == 4 ? 2 : 1;
      EXPECT_GE(units, width) << "a column inside a character";
      // The minimum keeps the unsigned count from wrapping round when a column falls between the
      // two halves of a surrogate pair. The expectation above has then already reported the
      // failure.
      units -= std::min(units, width);
      at += bytes;
    }
    return at;
  };
  // All offsets are worked out on the unchanged text before the first replacement, because the
  // protocol gives every range of one answer in terms of the original document.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const json& edit : edits) {
    spans.emplace_back(offset(edit["range"]["start"]), offset(edit["range"]["end"]));
  }
  std::string result = text;
  // From the back, so that the offsets of the edits still to come stay valid.
  for (std::size_t i = spans.size(); i-- > 0;) {
    // Demands that each edit ends at or before the start of the next one in the list. This checks
    // more than overlap: the edits also have to come in ascending order, which the replacement
    // from the back relies on.
    if (i + 1 < spans.size()) {
      EXPECT_LE(spans[i].second, spans[i + 1].first) << "edits overlap";
    }
    result.replace(spans[i].first, spans[i].second - spans[i].first,
                   edits[i]["newText"].get<std::string>());
  }
  return result;
}

// What brenvik writes for `text` as the file at `path`.
std::string BrenvikOutput(const std::string& text, const std::string& path) {
  // The text arrives on standard input and the path is only named, so the file there need not hold
  // this text. Tests use that: they keep other bytes on the disk, or no file, and still compare
  // with the result for the text in the editor.
  test::RunOptions options;
  options.standard_input = text;
  const test::ProgramResult result =
      test::RunProgram(BRENVIK_PATH, {"--stdin-filepath", path, "-"}, options);
  EXPECT_EQ(0, result.exit_status) << result.errors;
  return result.output;
}

// ---- The life of a server, and malformed input ----------------------------------------------

TEST(LanguageServer, LifecycleAndErrors) {
  struct Case {
    const char* name;
    std::string input;
    int exit_status;
    std::vector<std::pair<int, int>> errors = {};  // (request id, error code); -1: id null
    std::vector<int> answered = {};                // request ids with a result
  };
  // Sent in two places with different outcomes: before shutdown the unopened document makes its
  // params invalid (-32602), after shutdown any request is refused as such (-32600).
  const std::string formatting_unknown =
      Frame(Request(5, "textDocument/formatting", {{"textDocument", {{"uri", "file:///x.src"}}}}));
  // The codes are those of JSON-RPC: -32700 for what cannot be parsed, -32600 for what is no valid
  // request, -32601 for an unknown method, -32602 for params that do not fit, and the protocol's
  // own -32002 for a request before initialize. Most inputs put something valid after the bad
  // message, to show that the server goes on. In the garbage header case, reading resumes at
  // "Content-Length: 2", whose body {} is JSON but no request, hence the second error.
  const Case cases[] = {
      {"shutdown, then exit: status 0", kInitialize + kShutdownExit, 0, {}, {1, 999}},
      {"exit without shutdown: status 1", kInitialize + Frame(Notice("exit")), 1, {}, {1}},
      {"the client dies without a word: status 1", kInitialize, 1, {}, {1}},
      {"the client dies inside a message",
       kInitialize + "Content-Length: 50\r\n\r\n{\"jsonr",
       1,
       {},
       {1}},
      {"a request before initialize",
       Frame(Request(3, "shutdown")) + kInitialize + kShutdownExit,
       0,
       {{3, -32002}},
       {1, 999}},
      {"an unknown request; an unknown notification gets no answer",
       kInitialize + Frame(Notice("$/unknown")) + Frame(Request(4, "textDocument/hover")) +
           kShutdownExit,
       0,
       {{4, -32601}},
       {1, 999}},
      {"no Content-Length, then a request that is served",
       kInitialize + "Content-Type: x\r\n\r\n{}" + Frame(Request(6, "no/such")) + kShutdownExit,
       0,
       {{-1, -32700}, {6, -32601}}},
      {"a Content-Length that is no number",
       kInitialize + "Content-Length: 12a\r\n\r\n{}" + Frame(Request(6, "no/such")) + kShutdownExit,
       0,
       {{-1, -32700}, {6, -32601}}},
      {"a header line without a colon",
       kInitialize + "garbage\r\nContent-Length: 2\r\n\r\n{}" + Frame(Request(6, "no/such")) +
           kShutdownExit,
       0,
       {{-1, -32700}, {-1, -32600}, {6, -32601}}},  // on at the next Content-Length
      {"a body that is no JSON, and one that is no UTF-8",
       kInitialize + FrameBytes(std::string_view("{\"jsonrpc\":")) +
           FrameBytes(std::string_view("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"\xFF\"}")) +
           kShutdownExit,
       0,
       {{-1, -32700}, {-1, -32700}}},
      {"JSON that is no request",
       kInitialize + FrameBytes(std::string_view("[1,2]")) +
           FrameBytes(std::string_view("{\"jsonrpc\":\"2.0\",\"id\":8}")) +
           FrameBytes(std::string_view("{\"jsonrpc\":\"1.0\",\"id\":9,\"method\":\"shutdown\"}")) +
           FrameBytes(
               std::string_view("{\"jsonrpc\":\"2.0\",\"id\":[1],\"method\":\"shutdown\"}")) +
           kShutdownExit,
       0,
       {{-1, -32600}, {8, -32600}, {9, -32600}, {-1, -32600}}},
      {"formatting a document that is not open; params that do not fit",
       kInitialize + formatting_unknown +
           Frame(Request(10, "textDocument/formatting", {{"textDocument", 3}})) + kShutdownExit,
       0,
       {{5, -32602}, {10, -32602}}},
      {"requests after shutdown",
       kInitialize + Frame(Request(2, "shutdown")) + Frame(Request(11, "shutdown")) +
           formatting_unknown + Frame(Notice("exit")),
       0,
       {{11, -32600}, {5, -32600}},
       {1, 2}},
      {"initialize twice",
       kInitialize + Frame(Request(12, "initialize")) + kShutdownExit,
       0,
       {{12, -32600}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Conversation talk = Talk(c.input);
    EXPECT_EQ(c.exit_status, talk.exit_status) << talk.errors;
    // Errors and results go into separate lists, each in the order sent. How errors and results
    // interleave is not checked.
    std::vector<std::pair<int, int>> errors;
    std::vector<int> answered;
    for (const json& message : talk.messages) {
      if (message.contains("error")) {
        // An error for a message whose id could not be read carries a null id. -1 can stand for it
        // because no case uses a negative id.
        errors.emplace_back(message["id"].is_null() ? -1 : message["id"].get<int>(),
                            message["error"]["code"].get<int>());
      } else if (message.contains("result")) {
        answered.push_back(message["id"].get<int>());
      }
    }
    EXPECT_EQ(c.errors, errors);
    // An empty list means the answered ids are not compared for this case, not that no results are
    // expected.
    if (!c.answered.empty()) {
      EXPECT_EQ(c.answered, answered);
    }
  }
}

// IncrementalChangesAddUpToTheText rests on the announced sync kind: it sends each change as a
// range with its new text and never the whole document.
TEST(LanguageServer, Capabilities) {
  const Conversation talk = Talk(kInitialize + kShutdownExit);
  const json& capabilities = talk.Answer(1)["result"]["capabilities"];
  EXPECT_EQ(2, capabilities["textDocumentSync"]["change"]);  // incremental
  EXPECT_EQ(true, capabilities["documentFormattingProvider"]);
  EXPECT_EQ(true, capabilities["documentRangeFormattingProvider"]);
}

// ---- Formatting ----------------------------------------------------------------------------

// A scratch folder with settings of its own, and a program file in it.
struct Project {
  // Declared first because `path` and `uri` are initialised from it, and members are initialised
  // in the order of their declaration.
  ScopedTempDir dir;
  std::string path = dir / "prog.src";
  std::string uri = Uri(path);
  // Writes only the settings file, with three blanks a level. The program file is left out, as
  // most tests open its text through the protocol. The three differs on purpose from the tab sizes
  // the requests carry, so a server following the client's options would be noticed.
  Project() { test::WriteBytes(dir / ".brenvik.ini", test::IniText(test::IndentOnly(3))); }
};

// A client that can watch files is asked to tell of changed .brenvik.ini files; when it does,
// the settings are looked up anew (here the same) and the documents checked again.
TEST(LanguageServer, WatchesTheSettingsFiles) {
  Project project;
  // Replaces the empty capabilities of kInitialize. With dynamicRegistration set, the server may
  // ask for file watching through client/registerCapability.
  const json capabilities = {
      {"workspace", {{"didChangeWatchedFiles", {{"dynamicRegistration", true}}}}}};
  // Type 2 means "changed" in the protocol. The settings file itself is not rewritten, so the
  // second check has to come to the same diagnostics.
  const json changed = {
      {"changes", json::array({{{"uri", Uri(project.dir / ".brenvik.ini")}, {"type", 2}}})}};
  const Conversation talk =
      Talk(Frame(Request(1, "initialize", {{"capabilities", capabilities}})) +
               Frame(Notice("initialized")) + Open(project.uri, "DEF a()\nENDIF\nEND\n") +
               Frame(Notice("workspace/didChangeWatchedFiles", changed)) + kShutdownExit,
           project.dir.path().string());
  // Reduces the conversation to its order: the answer to initialize, the request to watch,
  // diagnostics for the opened text, diagnostics again after the notice, the answer to shutdown.
  // The watch request is never answered here, and the server has to carry on regardless.
  std::vector<std::string> sent;
  for (const json& message : talk.messages) sent.push_back(message.value("method", "(answer)"));
  EXPECT_EQ((std::vector<std::string>{"(answer)", "client/registerCapability",
                                      "textDocument/publishDiagnostics",
                                      "textDocument/publishDiagnostics", "(answer)"}),
            sent);
  // Stops the test if the count is off, because the lines below index the messages directly.
  ASSERT_EQ(5u, talk.messages.size());
  EXPECT_EQ("**/.brenvik.ini", talk.messages[1]["params"]["registrations"][0]["registerOptions"]
                                            ["watchers"][0]["globPattern"]);
  // Compares whole messages, so the URI and everything else sent with the diagnostics has to be
  // the same too. The ENDIF without an IF is there so that the check has something to report.
  EXPECT_EQ(talk.messages[2], talk.messages[3]);
}

TEST(LanguageServer, FormattingGivesBrenviksTextInLineEdits) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"LF", "def demo()\nif $in[1] then\nhalt\n  ;fold move\nptp home\n;endfold\nendif\nEND\n"},
      {"CR LF, no line end at the end", "DEF demo()\r\n   loop\r\nx=1\r\n      endloop\r\nEND"},
      {"already formatted: no edits", "DEF demo()\n   HALT\nEND\n"},
      {"UTF-8 in comments, names and literals",
       "def d\xC3\xBC()\n\xF0\x9F\x98\x80=1 ; \xE2\x82\xAC \xF0\x9F\x98\x80\nif a==\"\xC3\xA4\" "
       "then\nx=\xC3\xA4+1\nendif\nend\n"},
      {"an empty document", ""},
      {"a broken file", "DEF a()\nIF x THEN\nFOR i=1 TO 3\nENDIF\nEND\nDEF b()\nx=1\nEND\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project;
    // Other bytes on the disk than in the editor: a server that read the file instead of the
    // opened text would give the wrong lines, and the last check of the loop shows that it did not
    // write the file either.
    test::WriteBytes(project.path, "on the disk");
    const Conversation talk =
        Talk(kInitialize + Open(project.uri, c.text) +
                 Frame(Request(2, "textDocument/formatting",
                               {{"textDocument", {{"uri", project.uri}}},
                                {"options", {{"tabSize", 8}, {"insertSpaces", true}}}})) +
                 kShutdownExit,
             project.dir.path().string());
    // A reference into `talk`. The assertion below prints the whole answer, so an error sent in
    // place of a result can be read in the failure.
    const json& edits = talk.Answer(2)["result"];
    ASSERT_TRUE(edits.is_array()) << talk.Answer(2);
    const std::string formatted = ApplyEdits(c.text, edits);
    // The lines are brenvik's; the line ends stay the document's.
    EXPECT_EQ(SplitLines(BrenvikOutput(c.text, project.path)), SplitLines(formatted));
    // Compares line i before with line i after, which makes sense only because formatting neither
    // adds nor removes lines. Each difference adds 1, and the total has to equal the number of
    // edits, so unchanged lines may not be sent along.
    const std::vector<std::string> lines = SplitLines(c.text);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) changed += lines[i] != SplitLines(formatted)[i];
    EXPECT_EQ(changed, edits.size()) << "one edit for each changed line, none for the others";
    // An edit that starts and ends on the same line and brings no LF cannot join or split lines,
    // so the client's line count stays the same.
    for (const json& edit : edits) {
      EXPECT_EQ(edit["range"]["start"]["line"], edit["range"]["end"]["line"]) << edit;
      EXPECT_EQ(std::string::npos, edit["newText"].get<std::string>().find('\n')) << edit;
    }
    // Collects just the CR and LF bytes of each text in order. The CR LF case gives four pairs
    // before and has to give four after, with none added behind its last line.
    std::string ends_before, ends_after;
    for (char ch : c.text) ends_before += (ch == '\r' || ch == '\n') ? std::string(1, ch) : "";
    for (char ch : formatted) ends_after += (ch == '\r' || ch == '\n') ? std::string(1, ch) : "";
    EXPECT_EQ(ends_before, ends_after);
    EXPECT_EQ("on the disk", test::ReadBytes(project.path)) << "the server wrote the file";
  }
}

TEST(LanguageServer, AnIndentedLineGetsOnlyItsIndentation) {
  Project project;
  const Conversation talk = Talk(
      kInitialize + Open(project.uri, "DEF a()\nHALT ; \xC3\xA4\nEND\n") +
          Frame(Request(2, "textDocument/formatting", {{"textDocument", {{"uri", project.uri}}}})) +
          kShutdownExit,
      project.dir.path().string());
  const json expected = json::parse(R"([{"range":{"start":{"line":1,"character":0},
      "end":{"line":1,"character":0}},"newText":"   "}])");
  EXPECT_EQ(expected, talk.Answer(2)["result"]);
}

TEST(LanguageServer, RangeFormattingKeepsTheDepthOfTheWholeText) {
  const std::string text = "DEF a()\nloop\nswitch x\ncase 1\nhalt\ny=1\nendswitch\nendloop\nEND\n";
  struct Case {
    const char* name;
    json range;
    std::size_t first, last;  // the lines that get brenvik's text, 0-based
  };
  const auto range = [](int l1, int c1, int l2, int c2) {
    return json{{"start", {{"line", l1}, {"character", c1}}},
                {"end", {{"line", l2}, {"character", c2}}}};
  };
  const Case cases[] = {
      {"one line inside the SWITCH", range(4, 0, 4, 2), 4, 4},
      {"two lines, the range ending at the start of a third", range(3, 2, 5, 0), 3, 4},
      {"the range ending inside the third", range(3, 2, 5, 1), 3, 5},
      {"an empty range", range(6, 3, 6, 3), 6, 6},
      {"past the end of the text", range(7, 0, 40, 0), 7, 8},
  };
  Project project;
  const std::vector<std::string> before = SplitLines(text);
  const std::vector<std::string> whole = SplitLines(BrenvikOutput(text, project.path));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Conversation talk =
        Talk(kInitialize + Open(project.uri, text) +
                 Frame(Request(2, "textDocument/rangeFormatting",
                               {{"textDocument", {{"uri", project.uri}}}, {"range", c.range}})) +
                 kShutdownExit,
             project.dir.path().string());
    // Starts from the unformatted lines and takes over only those from `first` to `last`. An edit
    // outside them makes the comparison fail just as a missing one does.
    std::vector<std::string> expected = before;
    for (std::size_t i = c.first; i <= c.last; ++i) expected[i] = whole[i];
    EXPECT_EQ(expected, SplitLines(ApplyEdits(text, talk.Answer(2)["result"])));
  }
}

// A change finds the lines anew only around itself: after every change the lines are those of
// the text read whole, whatever line ends it joins or splits (a CR before an inserted LF, an LF
// after an inserted CR, a CR LF cut in two).
TEST(LanguageServer, LinesAfterChangesAreThoseOfTheTextReadWhole) {
  const std::string_view pieces[] = {"", "\r", "\n", "\r\n", "a", "bc\r", "\nd", "e\rf\ng"};
  // A fixed seed, and the generator's sequence is laid down by the C++ standard, so a failure at
  // some step comes back at the same step on the next run.
  std::mt19937 random(7);
  lsp::DocumentText document("x\r\ny\rz\n\nw");
  for (int step = 0; step < 3000; ++step) {
    const auto place = [&] {
      // The + 1 lets the line be one past the last, and columns up to 3 are often beyond the end
      // of these short lines, so places outside the text are tried as well.
      const std::size_t line = random() % (document.LineCount() + 1);
      return lsp::Position{line, random() % 4};
    };
    lsp::Position start = place();
    // About one step in three draws a second place and replaces what lies between; the others
    // insert at a single place.
    lsp::Position end = random() % 3 == 0 ? place() : start;
    // The two places are drawn independently, so they are put in order before they are used as a
    // range.
    if (end.line < start.line || (end.line == start.line && end.character < start.character)) {
      std::swap(start, end);
    }
    document.Replace({start, end}, pieces[random() % std::size(pieces)]);
    // Cuts the first three lines off when the text grows, which keeps it short over 3000 steps and
    // the line ends close together. This goes through Replace too, so the comparison below covers
    // it as well.
    if (document.text().size() > 200) document.Replace({{0, 0}, {3, 0}}, "");
    // The reference: the same bytes read from scratch. Both the content of every line and the
    // offset of its start have to agree, since a wrong offset would misplace the next change.
    const lsp::DocumentText whole(document.text());
    ASSERT_EQ(whole.LineCount(), document.LineCount()) << step;
    for (std::size_t i = 0; i < whole.LineCount(); ++i) {
      ASSERT_EQ(whole.Line(i), document.Line(i)) << step << " line " << i;
      ASSERT_EQ(whole.Offset({i, 0}), document.Offset({i, 0})) << step << " line " << i;
    }
  }
}

// A document's text of 64 KiB and more is read apart from the rest of its message: every escape
// of JSON and raw UTF-8 give the text json gives, so do the messages read as they came (a long key
// beside it, the text of a long string's stand-in elsewhere), and what json refuses is refused.
TEST(LanguageServer, LongTextsAreReadAsJsonReadsThem) {
  Project project;
  std::string text;     // a long program
  std::string written;  // its text in JSON, with every kind of escape
  // Appends the same piece to both strings, once as the program holds it and once as JSON writes
  // it. Adding to only one of them would make the expected text and the sent text drift apart.
  const auto put = [&](std::string_view plain, std::string_view escaped) {
    text += plain;
    written += escaped;
  };
  // Runs until the plain text has 70000 bytes, above the 65536 from which texts are read apart.
  // The escaped form is at least as long.
  for (int i = 0; text.size() < 70000; ++i) {
    put("if a/b==\"x\" then", "if a\\/b==\\\"x\\\" then");
    put("\n", i % 2 != 0 ? "\\n" : "\\u000A");
    put("\tx=1 ; \xC3\xA4\xE2\x82\xAC\b\f", "\\tx=1 ; \\u00e4\xE2\x82\xAC\\b\\f");
    put("\r\n", "\\r\\n");
    // The emoji U+1F600 is sent as a surrogate pair: D83D and DE00 together make the one character
    // of four UTF-8 bytes on the left. Upper and lower case hex digits are mixed on purpose.
    put("y=\\ ; \xF0\x9F\x98\x80", "y=\\\\ ; \\ud83d\\uDE00");
    put("\nendif\n", "\\nendif\\u000a");
  }
  // Builds the message by hand, since json's writer would choose its own escapes. `beside` goes in
  // front of "textDocument" within params, and has to end with a comma unless it is empty.
  const auto open = [&](const std::string& text_json, const std::string& beside = "") {
    return FrameBytes(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{)" + beside +
                      R"("textDocument":{"uri":")" + project.uri +
                      R"(","languageId":"krl","version":1,"text":")" + text_json + R"("}}})");
  };
  const std::string format =
      Frame(Request(2, "textDocument/formatting", {{"textDocument", {{"uri", project.uri}}}}));
  const std::vector<std::string> expected = SplitLines(BrenvikOutput(text, project.path));
  struct Case {
    const char* name;
    std::string input;
    bool read;
  };
  const Case cases[] = {
      {"every escape", open(written), true},
      {"a long key beside it", open(written, "\"" + std::string(70000, 'k') + "\":1,"), true},
      {"the text of a stand-in in a short string",
       open(written, R"("note":"\u0000brenvik long string 0",)"), true},
      {"a control byte", open(written + "\x01"), false},
      {"a lone low surrogate", open(written + "\\udc00"), false},
      {"a high surrogate without its low half", open(written + "\\ud83dx"), false},
      {"an overlong UTF-8 form", open(written + "\xC0\xAF"), false},
      {"a surrogate in UTF-8", open(written + "\xED\xA0\x80"), false},
      {"an unknown escape", open(written + "\\x"), false},
      {"a short \\u escape", open(written + "\\u12"), false},
  };
  for (const Case& c : cases) {
    const Conversation talk =
        Talk(kInitialize + c.input + format + kShutdownExit, project.dir.path().string());
    if (c.read) {
      EXPECT_EQ(expected, SplitLines(ApplyEdits(text, talk.Answer(2)["result"]))) << c.name;
      continue;
    }
    bool refused = false;
    for (const json& message : talk.messages) {
      // The default 0 covers messages that carry no error, so the search can run over everything
      // the server sent.
      refused = refused || message.value("/error/code"_json_pointer, 0) == -32700;
    }
    EXPECT_TRUE(refused) << c.name;
    // The refused message never opened the document, so the formatting request after it fails with
    // invalid params. That it is answered at all shows that the server found the start of the next
    // message.
    EXPECT_EQ(-32602, talk.Answer(2)["error"]["code"]) << c.name << ": not open";
  }
}

// A message with long strings reads as json reads it, valid or not: random long strings of every
// escape, of well-formed and broken UTF-8 and of control bytes, as values and as keys, and beside
// the text of a stand-in.
TEST(LanguageServer, MessagesWithLongStringsReadAsJsonReadsThem) {
  // These are pieces as written inside a JSON string, escapes included, so any sequence of them is
  // a valid string.
  const std::string_view good[] = {"a",
                                   "\\\"",
                                   "\\\\",
                                   "\\/",
                                   "\\b",
                                   "\\f",
                                   "\\n",
                                   "\\r",
                                   "\\t",
                                   "\\u00e4",
                                   "\\u000A",
                                   "\\uD83D\\ude00",
                                   "\xC3\xA4",
                                   "\xE2\x82\xAC",
                                   "\xF0\x9F\x98\x80",
                                   "\xEF\xBF\xBF",
                                   " x=1;"};
  const std::string_view bad[] = {
      "\x01",     "\x7F\x1F", "\\udc00",      "\\ud83dx",         "\\ud83d\\u0041",
      "\xC0\xAF", "\xC2",     "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x80\x80",
      "\xFF",     "\\x",      "\\u12",        "\\u12g4",          "\\"};
  std::mt19937 random(64);
  // Good pieces, with the bad piece `broken` (when given) between two of them.
  const auto long_string = [&](std::optional<std::string_view> broken) {
    std::string text;
    while (text.size() < 70000) {
      text += good[random() % std::size(good)];
      if (broken && random() % 1000 == 0) {
        text += *broken;
        broken.reset();
      }
    }
    // Reached when chance never placed the bad piece; it then ends the string, directly before the
    // closing quote.
    if (broken) text += *broken;
    return text;
  };
  std::vector<std::string> bodies;
  // There are 15 bad pieces, so i from 0 to 29 uses each twice through i / 2, and the 30 rounds
  // after that use good pieces only. Every round adds two bodies, one with the long string as a
  // value and one with it as a key.
  for (std::size_t i = 0; i < 2 * std::size(bad) + 30; ++i) {
    const std::string text = long_string(
        i < 2 * std::size(bad) ? std::optional<std::string_view>(bad[i / 2]) : std::nullopt);
    bodies.push_back(R"({"method":"m","params":{"text":")" + text + R"(","n":[1,2.5,"x"]}})");
    bodies.push_back(R"({"")" + text + R"(":1})");  // a long key
  }
  const std::string text = long_string(std::nullopt);
  bodies.push_back(R"({"a":")" + text + R"(","b":"\u0000brenvik long string 0"})");
  bodies.push_back(R"({"a":")" + text + R"(","b":")" + text + R"("})");  // two long strings
  bodies.push_back(R"({"a":")" + text);                                  // not closed
  bodies.push_back(R"({"a":")" + text + R"(",})");                       // a comma too many
  bodies.push_back(R"([")" + text + R"("] x)");                          // more after the end
  for (const std::string& body : bodies) {
    // With exceptions off, json returns a discarded value for invalid input, which serves as the
    // reference for refusing.
    const json expected = json::parse(body, nullptr, /*allow_exceptions=*/false);
    // Calls the reader directly, without starting a server, so many large bodies can be tried in
    // one test.
    const json read = lsp::ParseMessage(body);
    // Both have to refuse or both accept. Contents are compared only for accepted bodies, as a
    // discarded value has none.
    ASSERT_EQ(expected.is_discarded(), read.is_discarded()) << body.substr(0, 40);
    if (!expected.is_discarded()) {
      ASSERT_EQ(expected, read) << body.substr(0, 40);
    }
  }
}

// ---- Folds, outlines and typing --------------------------------------------------------------

// What the outline requests answer on small fixtures: folds with their titles and code blocks
// (an ELSE ends the block before it), routines with their ranges, a data file's declarations
// inside its DEFDAT, and the indentation of a closer as it is typed.
TEST(LanguageServer, FoldsOutlinesAndTyping) {
  Project project;
  const std::string program =
      "DEF main()\n;FOLD INI;%{PE}%V3.2\nBAS(#INITMOV,0)\n;ENDFOLD\nIF a THEN\nx=1\nELSE\nx=2\n"
      "ENDIF\nEND\n\nGLOBAL DEFFCT INT twice(n:IN)\nINT n\nRETURN 2*n\nENDFCT\n";
  const std::string data =
      "DEFDAT main PUBLIC\nDECL INT counter=0\nGLOBAL E6POS XHOME={A1 0}\nSIGNAL go $IN[3]\n"
      "x=3\nENDDAT\n";
  // The text stops without an END, as it would in the middle of typing, and its "endif" stands at
  // four blanks, which fits no level of three.
  const std::string typed = "DEF a()\nIF b THEN\nc=1\n    endif\n\n";
  const std::string src = Uri(project.dir / "a.src");
  const std::string dat = Uri(project.dir / "a.dat");
  const std::string typing = Uri(project.dir / "t.src");
  const auto on_type = [&](int id, int line, int character, std::string_view ch) {
    return Frame(Request(id, "textDocument/onTypeFormatting",
                         {{"textDocument", {{"uri", typing}}},
                          {"position", {{"line", line}, {"character", character}}},
                          {"ch", ch},
                          {"options", {{"tabSize", 2}, {"insertSpaces", true}}}}));
  };
  // One server holds all three documents at once, so the answers also show that it keeps them
  // apart by their URI.
  const Conversation talk = Talk(
      kInitialize + Open(src, program) + Open(dat, data) + Open(typing, typed) +
          Frame(Request(2, "textDocument/foldingRange", {{"textDocument", {{"uri", src}}}})) +
          Frame(Request(3, "textDocument/documentSymbol", {{"textDocument", {{"uri", src}}}})) +
          Frame(Request(4, "textDocument/documentSymbol", {{"textDocument", {{"uri", dat}}}})) +
          on_type(5, 3, 9, "f") + on_type(6, 4, 0, "\n") + on_type(7, 2, 1, "1") + kShutdownExit,
      project.dir.path().string());
  EXPECT_EQ(json::parse(R"([{"startLine":1,"endLine":3,"kind":"region","collapsedText":"INI"},
      {"startLine":4,"endLine":5},{"startLine":6,"endLine":8},{"startLine":0,"endLine":9},
      {"startLine":11,"endLine":14}])"),
            talk.Answer(2)["result"]);
  const auto range = [](int l1, int c1, int l2, int c2) {
    return json{{"start", {{"line", l1}, {"character", c1}}},
                {"end", {{"line", l2}, {"character", c2}}}};
  };
  const json symbols = talk.Answer(3)["result"];
  // Stops the test before the symbols are indexed, and prints them when there are too many or too
  // few.
  ASSERT_EQ(2u, symbols.size()) << symbols;
  EXPECT_EQ("main", symbols[0]["name"]);
  // Kind 12 is "Function" among the protocol's symbol kinds.
  EXPECT_EQ(12, symbols[0]["kind"]);
  EXPECT_EQ(range(0, 0, 9, 3), symbols[0]["range"]);
  EXPECT_EQ("twice", symbols[1]["name"]);
  EXPECT_EQ("GLOBAL DEFFCT", symbols[1]["detail"]);
  EXPECT_EQ(range(11, 0, 14, 6), symbols[1]["range"]);
  const json data_symbols = talk.Answer(4)["result"];
  ASSERT_EQ(1u, data_symbols.size()) << data_symbols;
  EXPECT_EQ("main", data_symbols[0]["name"]);
  // The source says PUBLIC behind the name, which the outline shows as GLOBAL in front of DEFDAT.
  EXPECT_EQ("GLOBAL DEFDAT", data_symbols[0]["detail"]);
  std::vector<std::string> declared;
  // Joins name and detail into one string per child, so the list checks order, names and types
  // together. The assignment x=3 is no declaration and must not appear, and DECL is left out of
  // the detail.
  for (const json& child : data_symbols[0]["children"]) {
    declared.push_back(child["name"].get<std::string>() + ":" + child["detail"].get<std::string>());
  }
  EXPECT_EQ((std::vector<std::string>{"counter:INT", "XHOME:GLOBAL E6POS", "go:SIGNAL"}), declared);
  // "endif" typed at 4 columns moves to the IF's level (3 blanks a level here); its letters wait
  // for formatting.
  EXPECT_EQ(json::parse(R"([{"range":{"start":{"line":3,"character":0},
      "end":{"line":3,"character":4}},"newText":"   "}])"),
            talk.Answer(5)["result"]);
  EXPECT_EQ(talk.Answer(5)["result"], talk.Answer(6)["result"]) << "the line end after it";
  // Any character moves its line: "c=1" inside the IF.
  EXPECT_EQ(json::parse(R"([{"range":{"start":{"line":2,"character":0},
      "end":{"line":2,"character":0}},"newText":"      "}])"),
            talk.Answer(7)["result"]);
}

// A call leads to its DEF in another file of the workspace folder: GLOBAL routines, the first
// routine of a file (the file's name calls it) and GLOBAL declarations, read from the disk, or
// from the editor's text for an open file; a file's other routines only from that file.
TEST(LanguageServer, DefinitionsAcrossTheWorkspace) {
  Project project;
  const std::string dir = project.dir.path().string();
  std::filesystem::create_directories(dir + "/R1/Program");
  std::filesystem::create_directories(dir + "/.hidden");
  test::WriteBytes(dir + "/R1/Program/lib.src", "DEF lib()\nEND\n\nGLOBAL DEF P00(n:IN)\nEND\n");
  test::WriteBytes(dir + "/R1/Program/util.src", "DEF util()\nEND\nDEF helper()\nEND\n");
  test::WriteBytes(dir + "/R1/Program/data.dat",
                   "DEFDAT data PUBLIC\nGLOBAL INT count=0\nINT mine=1\nENDDAT\n");
  // A second P00 in a hidden folder. If it were read, the definition could lead there and the
  // symbol search would find two.
  test::WriteBytes(dir + "/.hidden/other.src", "GLOBAL DEF P00()\nEND\n");
  // This file is never written to the disk, so everything found in it comes from the text opened
  // in the editor.
  const std::string main_uri = Uri(dir + "/R1/main.src");
  const std::string main_text =
      "DEF main()\nP00(1)\nutil()\nhelper()\ncount=2\nsub()\nEND\n"
      "DEF sub()\nEND\n";
  const auto definition = [&](int id, int line, int character) {
    return Frame(Request(id, "textDocument/definition",
                         {{"textDocument", {{"uri", main_uri}}},
                          {"position", {{"line", line}, {"character", character}}}}));
  };
  // Sends its own initialize request, because the server has to learn the workspace folder from
  // rootUri. The column 5 asked for in "count=2" lies just behind the name, where an editor's
  // cursor stands at the end of a word, and has to find it all the same.
  const Conversation talk = Talk(
      Frame(Request(1, "initialize", {{"rootUri", Uri(dir)}, {"capabilities", json::object()}})) +
          Open(main_uri, main_text) + definition(2, 1, 2) + definition(3, 2, 0) +
          definition(4, 3, 3) + definition(5, 4, 5) + definition(6, 5, 1) +
          Frame(Request(7, "workspace/symbol", {{"query", "p0"}})) + kShutdownExit,
      dir);
  // A definition is reported as an empty range at the start of its line, not as the range of the
  // name.
  const auto at = [](const std::string& uri, int line) {
    const json place = {{"line", line}, {"character", 0}};
    json location = {{"uri", uri}, {"range", {{"start", place}, {"end", place}}}};
    return json::array({location});
  };
  EXPECT_EQ(at(Uri(dir + "/R1/Program/lib.src"), 3), talk.Answer(2)["result"]) << "GLOBAL DEF";
  EXPECT_EQ(at(Uri(dir + "/R1/Program/util.src"), 0), talk.Answer(3)["result"]) << "a file's own";
  // A name that cannot be reached gives an empty list as its result, not an error.
  EXPECT_EQ(json::array(), talk.Answer(4)["result"]) << "a local routine of another file";
  EXPECT_EQ(at(Uri(dir + "/R1/Program/data.dat"), 1), talk.Answer(5)["result"]) << "GLOBAL INT";
  EXPECT_EQ(at(main_uri, 7), talk.Answer(6)["result"]) << "a routine of the open file";
  // The query "p0" is in lower case and only the beginning of the name, so the search has to
  // ignore case and accept a part.
  const json& symbols = talk.Answer(7)["result"];
  ASSERT_EQ(1u, symbols.size()) << symbols << " (hidden folders are passed over)";
  EXPECT_EQ("P00", symbols[0]["name"]);
  EXPECT_EQ("GLOBAL DEF", symbols[0]["containerName"]);
}

// ---- Changes and diagnostics ----------------------------------------------------------------

// A text typed and edited in many small steps, as an editor sends it (random places, deletions
// across lines, characters of one to four UTF-8 bytes), ends up as the server's text: formatting
// it gives brenvik's lines, and its diagnostics are those of the whole text opened afresh.
TEST(LanguageServer, IncrementalChangesAddUpToTheText) {
  // The model: lines of code points.
  std::vector<std::u32string> model = {U""};
  // The model counts code points while the protocol counts UTF-16 units, so a character above
  // U+FFFF before the place adds 2. The two columns differ as soon as the emoji from `words` is in
  // the line.
  const auto utf16_column = [](const std::u32string& line, std::size_t points) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < points; ++i) units += line[i] > 0xFFFF ? 2 : 1;
    return units;
  };
  // Encodes one code point by its size. U+20AC takes the third branch: 0xE0 | 2, 0x80 | 0x02 and
  // 0x80 | 0x2C give E2 82 AC.
  const auto utf8 = [](char32_t c) {
    std::string out;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
  };
  // Puts an LF between the lines and none behind the last, so the model's single empty line at the
  // start equals the empty text that is opened.
  const auto text_of = [&] {
    std::string text;
    for (std::size_t i = 0; i < model.size(); ++i) {
      if (i > 0) text += '\n';
      for (char32_t c : model[i]) text += utf8(c);
    }
    return text;
  };
  const std::u32string_view words[] = {
      U"def p()", U"if a then",       U"x=1",        U"endif", U"for i=1 to 3", U"endfor",
      U"end",     U" ; \u00E4\u20AC", U"\U0001F600", U"loop",  U";fold t",      U";endfold"};
  Project project;
  std::mt19937 random(34);
  // The whole conversation is written first, with the model taking the server's place in deciding
  // which positions exist. The server runs only after the last step, so an error in any change
  // shows in the final text.
  std::string input = kInitialize + Open(project.uri, "");
  int version = 1;
  for (int step = 0; step < 600; ++step) {
    // A place in the model, and a second one after it.
    const std::size_t line = random() % model.size();
    // The + 1 makes the end of the line a possible place.
    const std::size_t point = random() % (model[line].size() + 1);
    std::size_t end_line = line;
    std::size_t end_point = point;
    if (random() % 4 == 0) {  // a deletion, sometimes across lines
      // Reaches at most into the next line and stays on the last line when there is none.
      end_line = std::min(model.size() - 1, line + random() % 2);
      end_point = random() % (model[end_line].size() + 1);
      // Within one line the drawn end may lie before the start; the deletion then becomes empty.
      if (end_line == line && end_point < point) end_point = point;
    }
    std::u32string insert;
    // A line break may come together with a deletion, which makes a replacement, while a word is
    // inserted only where nothing is deleted. A step can therefore also be a deletion alone.
    if (random() % 5 == 0) {
      insert.push_back(U'\n');
    } else if (end_line == line && end_point == point) {
      insert = std::u32string(words[random() % std::size(words)]);
    }
    // Has to be worked out before the model changes below, because the range describes the text as
    // the server still has it.
    const json range = {
        {"start", {{"line", line}, {"character", utf16_column(model[line], point)}}},
        {"end", {{"line", end_line}, {"character", utf16_column(model[end_line], end_point)}}}};
    std::string insert_utf8;
    for (char32_t c : insert) insert_utf8 += utf8(c);
    // The same change on the model.
    const std::u32string tail = model[end_line].substr(end_point);
    model[line] = model[line].substr(0, point);
    // Removes the lines after the first up to the last one touched; with both places on one line
    // the span is empty.
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(line) + 1,
                model.begin() + static_cast<std::ptrdiff_t>(end_line) + 1);
    std::vector<std::u32string> pieces = {U""};
    for (char32_t c : insert) {
      if (c == U'\n') {
        pieces.emplace_back();
      } else {
        pieces.back() += c;
      }
    }
    // The first piece takes what stood before the change, the last one what stood after it.
    // Without a line break both are the same piece and become head, insertion, tail. Breaking
    // "abcd" at 2 gives "ab" and "cd".
    pieces.front() = model[line] + pieces.front();
    pieces.back() += tail;
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(line));
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(line), pieces.begin(), pieces.end());
    input += Frame(
        Notice("textDocument/didChange",
               {{"textDocument", {{"uri", project.uri}, {"version", ++version}}},
                {"contentChanges", json::array({{{"range", range}, {"text", insert_utf8}}})}}));
  }
  const std::string text = text_of();
  const std::string fresh_uri = Uri(project.dir / "fresh.src");
  // The finished text is opened under a second name in the same folder, so one server gives both
  // the diagnostics that grew with the changes and those of a text read whole.
  input +=
      Frame(Request(2, "textDocument/formatting", {{"textDocument", {{"uri", project.uri}}}})) +
      Open(fresh_uri, text) + kShutdownExit;
  const Conversation talk = Talk(input, project.dir.path().string());
  ASSERT_EQ(0, talk.exit_status) << talk.errors;
  EXPECT_EQ(SplitLines(BrenvikOutput(text, project.path)),
            SplitLines(ApplyEdits(text, talk.Answer(2)["result"])));
  const json diagnostics = talk.LastDiagnostics(project.uri);
  EXPECT_FALSE(diagnostics.empty()) << "a text of random block words is broken";
  json fresh = talk.LastDiagnostics(fresh_uri);
  for (json& diagnostic : fresh) {
    // The related places name the document they are in, so the second document's URI is replaced
    // by the first's before the comparison.
    for (json& related : diagnostic["relatedInformation"]) related["location"]["uri"] = project.uri;
    // Reading a missing key on a mutable json object inserts it as null. It is taken out again
    // here, or diagnostics without related information would no longer compare equal.
    if (diagnostic["relatedInformation"].is_null()) diagnostic.erase("relatedInformation");
  }
  EXPECT_EQ(fresh, diagnostics);
}

TEST(LanguageServer, DiagnosticsFollowTheText) {
  Project project;
  const std::string broken = "DEF t()\nIF a THEN\nb=1\nFOR i=1 TO 3\nc=2\nENDIF\nEND\n";
  const json fix = {{"textDocument", {{"uri", project.uri}, {"version", 2}}},
                    {"contentChanges", json::array({{{"range",
                                                      {{"start", {{"line", 5}, {"character", 0}}},
                                                       {"end", {{"line", 5}, {"character", 5}}}}},
                                                     {"text", "ENDFOR\nENDIF"}}})}};
  // Left without an ending, because each of the three conversations below adds its own step and
  // then shutdown and exit.
  std::string input = kInitialize + Open(project.uri, broken);
  const Conversation opened = Talk(input + kShutdownExit, project.dir.path().string());
  const json expected = json::parse(R"([
    {"range":{"start":{"line":5,"character":0},"end":{"line":5,"character":5}},"severity":2,
     "code":"block-mismatch","source":"brenvik","message":"ENDIF closes the FOR of line 4",
     "relatedInformation":[{"location":{"uri":"URI","range":{"start":{"line":3,"character":0},
       "end":{"line":3,"character":12}}},"message":"the other end"}]},
    {"range":{"start":{"line":6,"character":0},"end":{"line":6,"character":3}},"severity":2,
     "code":"block-mismatch","source":"brenvik","message":"END closes the IF of line 2",
     "relatedInformation":[{"location":{"uri":"URI","range":{"start":{"line":1,"character":0},
       "end":{"line":1,"character":9}}},"message":"the other end"}]},
    {"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":7}},"severity":2,
     "code":"unclosed-block","source":"brenvik","message":"DEF is not closed at the end of the file"}
  ])");
  // The literal cannot know the scratch folder, so its URI entries are replaced in a copy.
  json with_uri = expected;
  for (json& diagnostic : with_uri) {
    for (json& related : diagnostic["relatedInformation"]) related["location"]["uri"] = project.uri;
    if (diagnostic["relatedInformation"].is_null()) diagnostic.erase("relatedInformation");
  }
  EXPECT_EQ(with_uri, opened.LastDiagnostics(project.uri));

  const Conversation fixed =
      Talk(input + Frame(Notice("textDocument/didChange", fix)) + kShutdownExit,
           project.dir.path().string());
  // The server has to send an empty list once the text is in order, since a client keeps showing
  // the old diagnostics until a new list replaces them.
  EXPECT_EQ(json::array(), fixed.LastDiagnostics(project.uri));

  const Conversation closed = Talk(
      input + Frame(Notice("textDocument/didClose", {{"textDocument", {{"uri", project.uri}}}})) +
          kShutdownExit,
      project.dir.path().string());
  EXPECT_EQ(json::array(), closed.LastDiagnostics(project.uri)) << "cleared when closed";
}

// ---- In Neovim --------------------------------------------------------------------------------

// Neovim's own client (Debian's neovim, headless), set up by the README's lines, talks to the
// server through tests/data/lsp-neovim.lua: a real program formatted whole equals what brenvik
// writes, the cursor stays on its word, a broken file shows its diagnostics, a range selected in
// visual mode is formatted alone, and the outline lists the routines.
TEST(LanguageServerNeovim, FormatsChecksAndOutlines) {
  const std::string corpus_file = BRENVIK_CORPUS_DIR
      "/ros-industrial__kuka_experimental/kuka_kss_hw_interface/krl/KSS_85/Program/KukaUtils/"
      "ProgramControl.src";
  // The corpus is not part of the checkout, so its absence skips the test and does not fail it.
  if (!test::Exists(corpus_file)) GTEST_SKIP() << "no corpus beside the checkout";
  ScopedTempDir home;
  ScopedTempDir work;
  const std::string dir = work.path().string();
  const std::string program = test::ReadBytes(corpus_file);
  const std::string settings = "[Files]\r\nLineEnd=Keep\r\nBackup=0\r\n";
  test::WriteBytes(work / ".brenvik.ini", settings);
  test::WriteBytes(work / "prog.src", program);
  const std::string expected = BrenvikOutput(program, work / "prog.src");
  // If the program were already formatted, the comparison at the end would pass without the server
  // doing anything.
  ASSERT_NE(program, expected);
  test::WriteBytes(work / "expected.src", expected);
  test::WriteBytes(work / "broken.src", "DEF t()\nIF a THEN\nb=1\nFOR i=1 TO 3\nc=2\nENDIF\nEND\n");
  const std::string range = "DEF a()\nloop\nif go then\nhalt\nendif\nendloop\nEND\n";
  test::WriteBytes(work / "range.src", range);

  // The README's lines for Neovim, and brenvik on the PATH as they expect it.
  const std::string readme = test::ReadBytes(BRENVIK_SOURCE_DIR "/README.md");
  // Cuts the first lua block under the heading out of the README, so the lines a user copies are
  // the ones tested. The opening fence with its line end is 7 characters long, hence the 7 in each
  // step. Renaming the heading breaks this test.
  const std::size_t section = readme.find("### As a language server");
  const std::size_t start = readme.find("```lua\n", section);
  const std::size_t end = readme.find("```\n", start + 7);
  ASSERT_NE(std::string::npos, end) << "no ```lua block under \"As a language server\"";
  test::WriteBytes(home / "init.lua", readme.substr(start + 7, end - start - 7));
  std::filesystem::create_directory(home / "bin");
  // The README's setup starts the server by its plain name, so the built program is linked under
  // that name into a folder that comes first on the PATH.
  std::filesystem::create_symlink(BRENVIK_PATH, home / "bin/brenvik");
  const char* path = std::getenv("PATH");

  test::RunOptions options;
  options.working_dir = dir;
  options.time_limit_seconds = 120;
  // All of Neovim's folders point into the scratch home, so a configuration, plugins or state of
  // the user running the tests play no part. An unset PATH falls back to the usual system folders.
  options.environment = {
      "HOME=" + home.path().string(),
      "XDG_CONFIG_HOME=" + (home / ".config"),
      "XDG_DATA_HOME=" + (home / ".local/share"),
      "XDG_STATE_HOME=" + (home / ".local/state"),
      "XDG_CACHE_HOME=" + (home / ".cache"),
      "PATH=" + (home / "bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
      "TERM=dumb"};
  // The options keep the run self-contained: -u takes the init file from the README, -i NONE does
  // without the saved history file, -n without swap files. The script runs with the scratch folder
  // as its working directory.
  const test::ProgramResult nvim =
      test::RunProgram(test::InstalledProgram("nvim"),
                       {"--headless", "-u", home / "init.lua", "-i", "NONE", "-n", "-c",
                        "luafile " BRENVIK_SOURCE_DIR "/tests/data/lsp-neovim.lua"},
                       options);
  ASSERT_EQ(0, nvim.exit_status) << nvim.output << nvim.errors;
  std::map<std::string, std::string> results;
  // Each line is a name and a value, split at the first "=", so a value may hold further ones. A
  // line without "=" becomes both name and value, because npos + 1 wraps round to 0.
  for (const std::string& line : SplitLines(test::ReadBytes(work / "result.txt"))) {
    const std::size_t equals = line.find('=');
    results[line.substr(0, equals)] = line.substr(equals + 1);
  }
  // Checked before the other results, so a failure inside the script shows its own message. It
  // asks with count, since indexing would create the entry.
  ASSERT_EQ(0u, results.count("error")) << results["error"];
  EXPECT_EQ(expected, test::ReadBytes(work / "formatted.src"));
  EXPECT_EQ(program, test::ReadBytes(work / "prog.src")) << "the server wrote the file";
  EXPECT_EQ("true", results["cursor_row_kept"]);
  EXPECT_EQ("true", results["cursor_word_kept"]);
  // The same broken text as in DiagnosticsFollowTheText, now as an editor shows it: lines counted
  // from 1 and sorted by line, so the unclosed DEF comes first although the server sends it last.
  EXPECT_EQ("1:unclosed-block:2 6:block-mismatch:2 7:block-mismatch:2", results["diagnostics"]);
  std::vector<std::string> range_lines = SplitLines(range);
  const std::vector<std::string> range_formatted =
      SplitLines(BrenvikOutput(range, work / "range.src"));
  range_lines[2] = range_formatted[2];
  range_lines[3] = range_formatted[3];
  // Joined with "|" because the result file holds one result on each line.
  std::string joined;
  for (const std::string& line : range_lines) joined += (joined.empty() ? "" : "|") + line;
  EXPECT_EQ(joined, results["range"]);
  // Order, names and numbers are compared as one string. They belong to this one corpus file, so
  // another state of that file needs a new expectation here.
  EXPECT_EQ(
      "ProgramControl@5-45 WaitForState@47-127 WaitForProgramRunning@129-153 "
      "WaitForProgramCanceled@155-179 WaitForProgramDone@181-205 WaitForProgramReset@207-231 "
      "WaitForProgramStopped@233-257 SelectProg@259-415 CancelProg@417-496 ResetProg@498-586 "
      "StopProg@588-624",
      results["symbols"]);
}

}  // namespace
}  // namespace brenvik
