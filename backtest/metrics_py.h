// backtest/metrics_py.h: the metric functions as rows of the module zelto_core.
#pragma once

#include <span>

#include "bind/type.h"

namespace zelto_core::metrics_py {

/// The 22 functions, in the module's order.
std::span<const bind::Method> functions();

}  // namespace zelto_core::metrics_py
