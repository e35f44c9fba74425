// Text work of the platform layer beside Platform.h, the same on every system. Internal to
// platform/.
#pragma once

#include <string>
#include <string_view>

namespace brenvik::platform {

// A text escaped for an output line, see EscapeForDisplay in Platform.h. `utf8` chooses the POSIX
// rules (backslash, C1 controls and bytes outside valid UTF-8 sequences escaped too).
std::string EscapeText(std::string_view text, bool utf8);

}  // namespace brenvik::platform
