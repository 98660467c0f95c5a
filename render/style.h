// render/style.h: terminal styling by ANSI select-graphic-rendition codes, and display widths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelto_core::style {

/// Foreground colours, as entries of the 256-colour palette.
enum class Color : uint8_t { none, green, red, white };

struct Style {
    bool bold = false;
    Color color = Color::none;
    bool plain() const { return !bold && color == Color::none; }
};

/// True when NO_COLOR is set to a non-empty value; read once per process, on the first call.
bool no_color();

/// Appends text wrapped in the style's codes: colour (unless NO_COLOR), then bold, then the text,
/// then the reset. A plain style appends the text alone.
void append_styled(std::string& out, std::string_view text, Style s);

/// Terminal columns of UTF-8 text by the Unicode width rules (utf8proc): wide characters count 2,
/// combining marks and controls 0; an invalid byte counts 1.
size_t display_width(std::string_view utf8);

}  // namespace zelto_core::style
