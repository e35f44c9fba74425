// Must not compile: the formatter sees none of the platform's files and output, only its case
// mapping (tests/layers/CMakeLists.txt).
#include "platform/Platform.h"
