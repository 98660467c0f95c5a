// bind/signature.h: text signatures from parameter declarations, with defaults as Python shows them; Python-free.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/number_text.h"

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

/// repr(float); see zelto_base::repr_float_text.
template <>
struct DefaultText<double> {
    static std::string text(double v) { return zelto_base::repr_float_text(v); }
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
