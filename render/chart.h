// render/chart.h: a line chart of one series drawn with Braille characters.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zelto_core::chart {

/// Counted in Braille dots: a character is 2 dots wide and 4 high.
struct Size {
    uint32_t width = 120;
    uint32_t height = 60;
};
/// The smallest size a chart is drawn at; the caller refuses a smaller one.
inline constexpr uint32_t min_width = 32, min_height = 3;

/// The chart of the points (i + 1, values[i]) with its y labels beside the first and last lines and a
/// line of x labels; the text ends with a line break. A value that is NaN, infinite or beyond the range
/// of a 32-bit float is left out of the y range and not drawn: the curve breaks there.
/// The size is at least min_width x min_height.
std::string render(std::span<const double> values, Size size = {});

}  // namespace zelto_core::chart
