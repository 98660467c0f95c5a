// base/number_text.h: the number texts of the printout and the Pine export.
#pragma once

#include <string>

namespace zelto_core {

/// `decimals` fixed decimals, correctly rounded with ties to even; a minus sign for every negative
/// value, -0.0 included; "NaN", "inf" and "-inf" whatever the decimals.
void append_fixed(std::string& out, double v, int decimals);
std::string fixed_text(double v, int decimals);

/// The shortest decimal that reads back to v, never in exponent notation and without a fraction
/// when v is integral (1000.0 is "1000", -2.0 is "-2", -0.0 is "-0"); "NaN", "inf" and "-inf".
void append_plain_number(std::string& out, double v);
std::string plain_number_text(double v);

}  // namespace zelto_core
