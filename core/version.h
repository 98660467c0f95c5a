// core/version.h: the version text both modules report.
#pragma once

#include <string_view>

namespace zelto_core {

inline constexpr const char* core_version = "0.0.1-dev.29";

/// The body of each module's version function.
inline std::string_view get_core_version() noexcept { return core_version; }

}  // namespace zelto_core
