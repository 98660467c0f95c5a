// tests/cpp/chart_test.cpp: the Braille chart: dots, frame, axis, labels and points it cannot draw.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "backtest/chart.h"
#include "tests/cpp/expect.h"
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

TEST(Chart, SizeBelowTheSmallestIsFatal) {
    EXPECT_FATAL(render({}, Size{31, 3}), "chart size 31x3 is below the smallest, 32x3");
    EXPECT_FATAL(render({}, Size{32, 2}), "chart size 32x2 is below the smallest, 32x3");
}
