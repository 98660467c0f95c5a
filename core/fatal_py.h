// core/fatal_py.h: FatalError as the binding layer's fatal error, for both module entries.
#pragma once

#include "bind/error.h"
#include "core/fatal.h"

namespace zelto_core::fatal_py {

/// Names the fatal-error class and gives it FatalError; each module entry calls this before it adds
/// anything, so that whichever module is imported first, the class is the same.
inline void register_fatal_error() noexcept { bind::set_fatal_error<FatalError>("zelto_core.FatalError"); }

}  // namespace zelto_core::fatal_py
