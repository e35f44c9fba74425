// Must not compile: the formatter sees no header of the file job (tests/layers/CMakeLists.txt).
#include "engine/FileJob.h"
