// core/text.h: the debug texts of values shared by the records: floats, quoted texts, optional times.
#pragma once

#include <string>
#include <string_view>

#include "core/calendar.h"

namespace zelto_core {

/// "None" or "Some(<time text>)".
std::string opt_time_text(const OptTime& t);

/// Debug text of a float: NaN, inf, -inf; plain decimal with at least one fraction digit for zero and
/// magnitudes in [1e-4, 1e16); otherwise the shortest scientific form (1e16, 1.5e-7).
std::string float_text(double v);
void append_float_text(std::string& out, double v);

/// A text quoted with escapes: \" \\ \t \r \n \0, and \u{hex} for unprintable characters and
/// combining marks.
std::string quoted_text(std::string_view utf8);

}  // namespace zelto_core
