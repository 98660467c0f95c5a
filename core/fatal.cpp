// core/fatal.cpp: out of line, as every raise of a fatal error is a cold path.
#include "core/fatal.h"

namespace zelto_core {

void fatal(const std::string& message) { throw FatalError(message); }

}  // namespace zelto_core
