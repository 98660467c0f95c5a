// render/style.cpp: ANSI codes, the NO_COLOR setting and display widths.
#include "render/style.h"

#include <cstdlib>
#include <utf8proc.h>

#include "base/utf8.h"

namespace zelto_core::style {

namespace {

std::string_view color_code(Color c) {
    switch (c) {
    case Color::green: return "\x1b[38;5;10m";
    case Color::red: return "\x1b[38;5;9m";
    case Color::white: return "\x1b[38;5;15m";
    case Color::none: break;
    }
    return {};
}

constexpr std::string_view bold_code = "\x1b[1m";
constexpr std::string_view reset_code = "\x1b[0m";

}  // namespace

bool no_color() {
    static const bool set = [] {
        const char* v = std::getenv("NO_COLOR");
        return v && *v;
    }();
    return set;
}

void append_styled(std::string& out, std::string_view text, Style s) {
    const bool colored = s.color != Color::none && !no_color();
    // With NO_COLOR set and bold off, a coloured style falls back to the bare text, with no reset
    // code after it.
    if (!colored && !s.bold) return void(out += text);
    if (colored) out += color_code(s.color);
    if (s.bold) out += bold_code;
    out += text;
    // One reset code ends both the colour and the bold, so every styled piece leaves the terminal
    // back in its default state.
    out += reset_code;
}

size_t display_width(std::string_view utf8) {
    size_t width = 0;
    for (const zelto_base::Utf8Sequence s : zelto_base::utf8_sequences(utf8)) {
        if (!s.valid) {  // not reachable from Python text, which is valid UTF-8
            ++width;
            continue;
        }
        // The code point is passed as utf8proc's signed type; any width at or below zero counts as
        // no columns.
        const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(s.code_point));
        width += w > 0 ? static_cast<size_t>(w) : 0;
    }
    return width;
}

}  // namespace zelto_core::style
