// core/text.h: the debug texts of values shared by the records: floats, quoted texts, optional times.
#pragma once

#include <string>
#include <string_view>

#include "base/number_text.h"
#include "core/calendar.h"

namespace zelto_core {

/* One name for the debug text of a value: records and DateTime have a member debug_text(); the
   values below have these overloads. */

/// "None" or "Some(<time text>)".
std::string debug_text(const OptTime& t);
/// A DateTime would convert to an OptTime and read "Some(...)": use its member.
std::string debug_text(const DateTime&) = delete;

/// Debug text of a float (zelto_base::debug_float_text): NaN, inf, 0.5, 1e16, 1.5e-7.
inline std::string debug_text(double v) { return zelto_base::debug_float_text(v); }
inline void append_debug_text(std::string& out, double v) { zelto_base::append_debug_float(out, v); }

/// A text quoted with escapes: \" \\ \t \r \n \0, and \u{hex} for unprintable characters and
/// combining marks.
std::string debug_text(std::string_view utf8);

}  // namespace zelto_core
