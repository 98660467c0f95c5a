// render/chart.cpp: mapping points to dots, the frame, the axis and the curve, and the labels.
#include "render/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "base/number_text.h"

namespace zelto_core::chart {

namespace {

/// A grid of (width + 1) x (height + 1) dots.
class Canvas {
public:
    Canvas(uint32_t w, uint32_t h) : cols_(w / 2 + 1), lines_(h / 4 + 1), cells_(size_t{cols_} * lines_, 0) {}

    void set(int64_t x, int64_t y) {
        // The standard Braille numbering: dots 1-3 and 7 down the left column, 4-6 and 8 down the right.
        static constexpr uint8_t bit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
        cells_[static_cast<size_t>(y / 4) * cols_ + static_cast<size_t>(x / 2)] |= bit[y % 4][x % 2];
    }

    uint32_t lines() const { return lines_; }
    void append_line(std::string& out, uint32_t r) const {
        for (uint32_t c = 0; c < cols_; ++c) {
            const uint32_t cp = 0x2800u + cells_[size_t{r} * cols_ + c];  // U+2800..U+28FF: three bytes
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

private:
    uint32_t cols_, lines_;
    std::vector<uint8_t> cells_;
};

/// round(clamp(q * span, 0, span)) with half away from zero; a NaN quotient counts as 0. The value is
/// an integer in [0, span] before any conversion, so no float-to-integer conversion is undefined.
int64_t scaled(float q, uint32_t span) {
    const float s = static_cast<float>(span);
    float v = q * s;
    if (std::isnan(v)) v = 0;
    return static_cast<int64_t>(std::round(std::clamp(v, 0.0f, s)));
}

/// The y of a point as a 32-bit float, or none for NaN, an infinity, or a magnitude beyond the float range.
std::optional<float> drawable(double v) {
    if (!(std::fabs(v) <= std::numeric_limits<float>::max())) return std::nullopt;
    return static_cast<float>(v);
}

void append_label(std::string& out, float v) { zelto_base::append_fixed(out, static_cast<double>(v), 1); }

}  // namespace

std::string render(std::span<const double> values, Size size) {
    const uint32_t W = size.width, H = size.height;
    const float xmin = 1.0f, xmax = static_cast<float>(values.size());
    // The y range of the drawable points; with none both ends are 0.0.
    bool any = false;
    float ymin = 0.0f, ymax = 0.0f;
    for (double v : values) {
        const std::optional<float> p = drawable(v);
        if (!p) continue;
        const float y = *p;
        if (!any) ymin = ymax = y, any = true;
        else ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    }

    Canvas canvas(W, H);
    // (a) the dotted frame
    for (uint32_t y = 0; y <= H; y += 3) canvas.set(0, y), canvas.set(W, y);
    for (uint32_t x = 0; x <= W; x += 3) canvas.set(x, H), canvas.set(x, 0);
    // (b) the x axis, where 0 lies in the y range; (c) the y axis never shows, as x starts at 1
    if (ymin <= 0 && 0 <= ymax) {
        float e = (0 - ymin) / (ymax - ymin) * static_cast<float>(H);
        if (std::isnan(e)) e = 0;
        const auto row = H - static_cast<uint32_t>(std::clamp(e, 0.0f, static_cast<float>(H)));  // truncated
        for (uint32_t x = 0; x <= W; x += 3) canvas.set(x, row);
    }
    // (d) the curve: consecutive drawable points joined by straight runs of dots
    std::optional<std::pair<int64_t, int64_t>> prev;
    for (size_t i = 0; i < values.size(); ++i) {
        const std::optional<float> p = drawable(values[i]);
        if (!p) {
            prev.reset();  // the curve breaks at a point it cannot draw
            continue;
        }
        const float y = *p;
        const float x = static_cast<float>(i + 1);
        const int64_t px = scaled((x - xmin) / (xmax - xmin), W);
        const int64_t py = int64_t{H} - scaled((y - ymin) / (ymax - ymin), H);
        if (prev) {
            const auto [x1, y1] = *prev;
            const int64_t dx = px - x1, dy = py - y1, steps = std::max(std::abs(dx), std::abs(dy));
            if (steps == 0) canvas.set(x1, y1);
            for (int64_t k = 0; steps > 0 && k <= steps; ++k) canvas.set(x1 + dx * k / steps, y1 + dy * k / steps);
        }
        prev.emplace(px, py);
    }

    std::string out;
    const uint32_t lines = canvas.lines();
    out.reserve(size_t{lines} * ((W / 2 + 1) * 3 + 1) + 64);
    for (uint32_t r = 0; r < lines; ++r) {
        canvas.append_line(out, r);
        if (r == 0) out += ' ', append_label(out, ymax);
        if (r == lines - 1) out += ' ', append_label(out, ymin);
        out += '\n';
    }
    std::string left, right;
    append_label(left, xmin);
    append_label(right, xmax);
    const size_t field = W / 2 > right.size() ? W / 2 - right.size() : 0;
    out += left;
    if (left.size() < field) out.append(field - left.size(), ' ');
    out += right;
    out += '\n';
    return out;
}

}  // namespace zelto_core::chart
