// Must not compile: the settings layer sees no engine header (tests/layers/CMakeLists.txt).
#include "engine/U_Brenvik_KRL.h"
