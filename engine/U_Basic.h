// The engine's text comparison: IsEqualText ignores letter case by the ANSI code page's
// upper-case mapping (Windows-1252). It is the platform layer's, which holds the case tables, so
// that the settings below the engine compare by the same rule.
#pragma once

#include "platform/Platform.h"

namespace brenvik {

using platform::IsEqualText;

}  // namespace brenvik
