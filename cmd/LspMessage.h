// The JSON of a language server's message, read as json (nlohmann) reads it, but without the
// copies its reader makes of a long string.
//
// json's reader holds a string it reads twice over while reading it, in buffers that grow by
// doubling: a document's text of 2 MB took 10 MB. So the strings of a message of 64 KiB and more
// (a document's text) are read here, each into a string of its own, and json reads the message
// with a short stand-in for each; the strings then take the stand-ins' places. Where anything is
// unusual (a string json would refuse, a long string as a key, a stand-in's text met elsewhere),
// json reads the message as it came.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace brenvik::lsp {

// The message in `body` as json::parse reads it (discarded when it is no valid JSON).
nlohmann::json ParseMessage(std::string_view body);

}  // namespace brenvik::lsp
