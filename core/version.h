// core/version.h: the version text both modules report.
#pragma once

namespace zelto_core {
inline constexpr const char* core_version = "0.0.1-dev.29";
}
