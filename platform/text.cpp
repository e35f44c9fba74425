// Text work on top of the case mapping, the same on every system.
#include "platform/Platform.h"

namespace brenvik::platform {

bool IsEqualText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(static_cast<unsigned char>(a[i])) != UpperChar(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace brenvik::platform
