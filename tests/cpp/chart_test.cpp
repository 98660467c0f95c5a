// tests/cpp/chart_test.cpp: the Braille chart: dots, frame, axis, labels and points it cannot draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "render/chart.h"
#include "tests/cpp/text_lines.h"

using zelto_core::chart::render;
using zelto_core::chart::Size;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

/// The Braille part of the chart: every line up to its first blank, without the x labels.
std::string dots(const std::string& chart) {
    std::string out;
    const std::vector<std::string> ls = lines(chart);
    for (size_t i = 0; i + 2 < ls.size(); ++i) out += ls[i].substr(0, ls[i].find(' ')) + '\n';
    return out;
}

size_t braille_count(const std::string& line) { return line.substr(0, line.find(' ')).size() / 3; }

/// Whether the chart sets the dot in column x, row y (a character is 2 dots wide, 4 high, 3 bytes long).
bool dot_set(const std::string& chart, uint32_t x, uint32_t y) {
    static constexpr uint8_t bit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
    const std::string ch = lines(chart).at(y / 4).substr(size_t{x / 2} * 3, 3);
    const uint32_t cp = (uint32_t(uint8_t(ch[0])) & 0x0F) << 12 | (uint32_t(uint8_t(ch[1])) & 0x3F) << 6 |
                        (uint32_t(uint8_t(ch[2])) & 0x3F);
    return (cp - 0x2800u) & bit[y % 4][x % 2];
}

}  // namespace

TEST(Chart, SmallestSizeDrawnDotByDot) {
    // Two points (1, 0) and (2, 1) on a 32 x 3 grid: one line of 17 characters. The run from dot
    // (0, 3) to (32, 0) climbs a row after dots 10, 21 and 31 (3k / 32 truncated); the frame dots
    // lie every third column on rows 0 and 3 and in the corners.
    EXPECT_EQ(render(std::vector<double>{0, 1}, Size{32, 3}),
              "⣁⣈⣀⣁⣈⡠⡥⢬⠤⡥⢬⠒⡓⢚⠒⡓⡁ 1.0 0.0\n"
              "1.0          2.0\n");
}

TEST(Chart, DefaultSizeHasSixteenLinesOfSixtyOneCharacters) {
    const std::string chart = render(std::vector<double>{1000, 1010.25, 990, 1005});
    const std::vector<std::string> ls = lines(chart);
    ASSERT_EQ(ls.size(), 18u);  // 16 Braille lines, the x labels, and the empty rest after the last break
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(braille_count(ls[i]), 61u) << "line " << i;
    EXPECT_EQ(ls[0].substr(ls[0].find(' ')), " 1010.2");  // a 32-bit float, one decimal, ties to even
    EXPECT_EQ(ls[15].substr(ls[15].find(' ')), " 990.0");
    EXPECT_EQ(ls[16], "1.0" + std::string(54, ' ') + "4.0");  // padded to 60 - 3
    EXPECT_EQ(ls[17], "");
}

TEST(Chart, EmptyAndConstantSeries) {
    const std::string empty = render({});
    const std::vector<std::string> ls = lines(empty);
    EXPECT_EQ(ls[0].substr(ls[0].find(' ')), " 0.0");
    EXPECT_EQ(ls[15].substr(ls[15].find(' ')), " 0.0");
    EXPECT_EQ(ls[16], "1.0" + std::string(54, ' ') + "0.0");
    // Only the dotted frame: its top line is a corner dot, then dots every third column.
    EXPECT_EQ(ls[1].substr(0, 3 * 3), "⠄⠀⠀");  // dot row 6 of column 0
    // A constant curve lies on the bottom edge: only the last line differs from the bare frame, and
    // there every dot of the bottom row is set. Both labels show the constant.
    const std::vector<std::string> flat = lines(render(std::vector<double>(50, 1000.0)));
    for (size_t i = 0; i < 15; ++i) EXPECT_EQ(braille_count(flat[i]), 61u);
    for (size_t i = 0; i < 15; ++i) EXPECT_EQ(flat[i].substr(0, flat[i].find(' ')), ls[i].substr(0, ls[i].find(' '))) << i;
    EXPECT_EQ(flat[15].substr(0, 3 * 3), "⠉⠉⠉");  // dot row 60 is the top row of the last line
    EXPECT_EQ(flat[0].substr(flat[0].find(' ')), " 1000.0");
    EXPECT_EQ(flat[15].substr(flat[15].find(' ')), " 1000.0");
}

TEST(Chart, PointsItCannotDrawBreakTheCurve) {
    const struct {
        const char* what;
        std::vector<double> values;
        const char *ymax, *ymin;
    } cases[] = {
        {"NaN between two points", {2, NaN, 3}, " 3.0", " 2.0"},
        {"infinities", {inf, 5, NaN, 6, -inf}, " 6.0", " 5.0"},
        {"beyond the 32-bit float range", {1e300, 2, NaN, 3, -1e39}, " 3.0", " 2.0"},
        {"nothing drawable: the range of no points", {NaN, inf}, " 0.0", " 0.0"},
    };
    // Every finite point has a gap beside it, so no dot is drawn beyond the frame's: the Braille part
    // equals that of a chart whose curve lies entirely inside the frame dots (a constant on the edge).
    const std::string frame = dots(render(std::vector<double>{1, NaN, 1}));
    for (const auto& c : cases) {
        const std::string chart = render(c.values);
        const std::vector<std::string> ls = lines(chart);
        EXPECT_EQ(ls[0].substr(ls[0].find(' ')), c.ymax) << c.what;
        EXPECT_EQ(ls[15].substr(ls[15].find(' ')), c.ymin) << c.what;
        EXPECT_EQ(dots(chart), frame) << c.what;
    }
    // Points joined on both sides of a gap still draw their runs.
    EXPECT_NE(dots(render(std::vector<double>{1, 2, NaN, 3, 4})), frame);
}

TEST(Chart, EveryRunReachesItsLastPoint) {
    // Each point is the last of its run and misses the frame's dots (on the edge column 120 they fall
    // on every third row) and the x axis (row 60, as the minimum is 0): only the run's last step can
    // set it. Default size, 120 x 60 dots.
    const struct {
        const char* what;
        std::vector<double> values;
        uint32_t x, y;
    } cases[] = {
        // x 1..3 on columns 0, 60, 120; the last y, 1 of 0..6, on row 60 - 10
        {"the curve ends mid-range", {0, 6, 1}, 120, 50},
        // x 1..6 on columns 0, 24, .., 120; the third point, 1 of 0..6, on row 50 just before the break
        {"the last point before a NaN", {0, 6, 1, NaN, 2, 0}, 48, 50},
        {"the last point before an infinity", {0, 6, 1, inf, 2, 0}, 48, 50},
    };
    for (const auto& c : cases) EXPECT_TRUE(dot_set(render(c.values), c.x, c.y)) << c.what;
    EXPECT_FALSE(dot_set(render(std::vector<double>{0, 6, 1}), 100, 20));  // far from curve and frame
}
