// base/number_text.cpp: fixed and shortest decimal texts over std::to_chars.
#include "base/number_text.h"

#include <charconv>
#include <cmath>

namespace zelto_core {

namespace {

// DBL_MAX has 309 integral digits; a sign, a point and the decimals come on top.
constexpr size_t integral_digits_max = 310;

bool append_special(std::string& out, double v) {
    if (std::isnan(v)) return out += "NaN", true;
    if (std::isinf(v)) return out += v > 0 ? "inf" : "-inf", true;
    return false;
}

template <class... F>
void append_chars(std::string& out, size_t room, double v, F... format) {
    const size_t at = out.size();
    out.resize(at + room);
    const auto r = std::to_chars(out.data() + at, out.data() + out.size(), v, format...);
    out.resize(static_cast<size_t>(r.ptr - out.data()));
}

}  // namespace

void append_fixed(std::string& out, double v, int decimals) {
    if (append_special(out, v)) return;
    // to_chars with a precision rounds the exact binary value, so an exact tie goes to even.
    append_chars(out, integral_digits_max + 2 + static_cast<size_t>(decimals), v, std::chars_format::fixed, decimals);
}

std::string fixed_text(double v, int decimals) {
    std::string out;
    append_fixed(out, v, decimals);
    return out;
}

void append_plain_number(std::string& out, double v) {
    if (append_special(out, v)) return;
    // Fixed notation without a precision is the shortest round-trip form; 5e-324 has 327 digits.
    append_chars(out, 2 * integral_digits_max + 8, v, std::chars_format::fixed);
}

std::string plain_number_text(double v) {
    std::string out;
    append_plain_number(out, v);
    return out;
}

}  // namespace zelto_core
