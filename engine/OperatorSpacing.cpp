// Operator spacing: SpaceOperators.
#include "engine/U_Brenvik_KRL.h"

namespace brenvik {

// TODO(pipeline): not written yet.
std::string SpaceOperators(std::string_view line) { return std::string(line); }

}  // namespace brenvik
