// bind/signature.h: text signatures from parameter declarations, with defaults as Python shows them; Python-free.
#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace bind {

/// The text of a default value in a signature, as repr() shows it in Python. Specialise it for a
/// default of another type, or give the member its exact text signature.
template <class T>
struct DefaultText;

template <>
struct DefaultText<bool> {
    static std::string text(bool v) { return v ? "True" : "False"; }
};

template <std::integral T>
struct DefaultText<T> {
    static std::string text(T v) { return std::to_string(v); }
};

/// repr(float): the shortest text that reads back, in fixed notation for decimal exponents from -4 to
/// 15 (with ".0" when integral), otherwise scientific with a signed exponent of two digits or more.
template <>
struct DefaultText<double> {
    static std::string text(double v) {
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
};

/// repr(str) for texts without quotes of both kinds or control characters: 'text'.
template <>
struct DefaultText<std::string> {
    static std::string text(std::string_view v) {
        const char quote = v.find('\'') != std::string_view::npos && v.find('"') == std::string_view::npos ? '"' : '\'';
        std::string out(1, quote);
        for (const char c : v) {
            if (c == '\\' || c == quote) out += '\\';
            if (c == '\n') out += "\\n";
            else if (c == '\t') out += "\\t";
            else if (c == '\r') out += "\\r";
            else out += c;
        }
        out += quote;
        return out;
    }
};
template <>
struct DefaultText<std::string_view> : DefaultText<std::string> {};
template <>
struct DefaultText<const char*> : DefaultText<std::string> {};

template <>
struct DefaultText<std::nullopt_t> {
    static std::string text(std::nullopt_t) { return "None"; }
};

template <class T>
struct DefaultText<std::optional<T>> {
    static std::string text(const std::optional<T>& v) { return v ? DefaultText<T>::text(*v) : "None"; }
};

/// One entry of a signature: the name, and the default's text when it has one.
struct SignatureEntry {
    const char* name;
    const char* default_text = nullptr;
};

/// "($self, a, b=1.0)" for an instance method, "(a, b=1.0)" for the others.
template <class Entries>
std::string signature_text(bool with_self, const Entries& entries) {
    std::string out = with_self ? "($self" : "(";
    bool first = !with_self;
    for (const auto& e : entries) {
        if (!first) out += ", ";
        first = false;
        out += e.name;
        if (e.default_text) {
            out += '=';
            out += e.default_text;
        }
    }
    out += ')';
    return out;
}

}  // namespace bind
