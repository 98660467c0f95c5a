// base/number_text.cpp: the fixed, shortest, debug and repr texts of a double, over std::to_chars.
#include "base/number_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace zelto_base {

namespace {

// DBL_MAX has 309 integral digits; a sign, a point and the decimals come on top.
constexpr size_t integral_digits_max = 310;

/// "NaN", "inf" or "-inf" for the values that have no digits; false, appending nothing, for the others.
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

void append_debug_float(std::string& out, double v) {
    if (append_special(out, v)) return;
    char buf[64];
    const double a = std::fabs(v);
    if (v == 0 || (a >= 1e-4 && a < 1e16)) {
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        const std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
        out += s;
        if (s.find('.') == std::string_view::npos) out += ".0";
        return;
    }
    // Shortest scientific form, written as 1.5e-7: no plus sign and no leading zeros in the exponent.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    const size_t e = s.find('e');
    out += s.substr(0, e);
    out += 'e';
    std::string_view exp = s.substr(e + 1);
    if (exp.front() == '-') out += '-';
    if (exp.front() == '-' || exp.front() == '+') exp.remove_prefix(1);
    while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
    out += exp;
}

std::string debug_float_text(double v) {
    std::string out;
    append_debug_float(out, v);
    return out;
}

std::string repr_float_text(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
    const char* exp = sci.data() + sci.find('e') + 1;
    int exponent = 0;
    std::from_chars(exp + (*exp == '+'), sci.data() + sci.size(), exponent);
    if (exponent < -4 || exponent >= 16) return std::string(sci);  // to_chars writes e+16, e-05
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string out(buf, static_cast<size_t>(r.ptr - buf));
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

}  // namespace zelto_base
