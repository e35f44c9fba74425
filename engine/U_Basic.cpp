#include "engine/U_Basic.h"

#include "platform/Platform.h"

namespace brenvik {

bool IsEqualText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (platform::UpperChar(static_cast<unsigned char>(a[i])) !=
        platform::UpperChar(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace brenvik
