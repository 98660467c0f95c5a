// base/number_text.h: the texts of a double, one per contract: the display forms of printouts and
// exports, the debug form of records, and Python's repr() for the defaults of text signatures.
#pragma once

#include <string>

namespace zelto_base {

// ---- Display forms: the printout and the Pine export ---------------------------------------------

/// `decimals` fixed decimals, correctly rounded with ties to even; a minus sign for every negative
/// value, -0.0 included; "NaN", "inf" and "-inf" whatever the decimals.
void append_fixed(std::string& out, double v, int decimals);
std::string fixed_text(double v, int decimals);

/// The shortest decimal that reads back to v, never in exponent notation and without a fraction
/// when v is integral (1000.0 is "1000", -2.0 is "-2", -0.0 is "-0"); "NaN", "inf" and "-inf".
void append_plain_number(std::string& out, double v);
std::string plain_number_text(double v);

// ---- Debug form: the debug texts of records --------------------------------------------------------

/// NaN, inf, -inf; plain decimal with at least one fraction digit for zero and magnitudes in
/// [1e-4, 1e16); otherwise the shortest scientific form (1e16, 1.5e-7).
void append_debug_float(std::string& out, double v);
std::string debug_float_text(double v);

// ---- repr(float) --------------------------------------------------------------------------------

/// As repr() shows a float in Python: the shortest text that reads back, in fixed notation for
/// decimal exponents from -4 to 15 (with ".0" when integral), otherwise scientific with a signed
/// exponent of two digits or more; "nan", "inf", "-inf".
std::string repr_float_text(double v);

}  // namespace zelto_base
