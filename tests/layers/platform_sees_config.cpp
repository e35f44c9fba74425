// Must not compile: the platform layer sees no settings header (tests/layers/CMakeLists.txt).
#include "config/U_Config.h"
