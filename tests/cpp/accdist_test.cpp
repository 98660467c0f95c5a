// tests/cpp/accdist_test.cpp: the accumulation/distribution step, its NaN and infinity rules, and collect.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/cpp/expect.h"
#include "indicators/accdist.h"

using zelto_core::ArcOhlcv;
using zelto_core::OhlcvBar;
using zelto_core::indicators::Incr_fn_accdist_648dad;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

/// high, low, close, volume (open is not used)
OhlcvBar hlcv(double high, double low, double close, double volume) { return {{}, {}, 1.0, high, low, close, volume}; }

/// A fresh cursor on a new store holding the bars.
zelto_core::CtxHandle cursor_on(std::vector<OhlcvBar> bars) {
    return zelto_core::new_ctx(ArcOhlcv::from_bars(std::move(bars)), {});
}

/// The totals of one next() per bar, after moving the cursor onto it.
std::vector<double> stepped(const std::vector<OhlcvBar>& bars) {
    auto c = cursor_on(bars);
    Incr_fn_accdist_648dad ad(c.cell);
    std::vector<double> out;
    for (size_t i = 0; i < bars.size(); ++i) {
        c.cell.borrow_mut()->advance();
        out.push_back(ad.step());
    }
    return out;
}

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

struct AdCase {
    const char* name;
    std::vector<OhlcvBar> bars;
    std::vector<double> totals;
};

class AccDist : public testing::TestWithParam<AdCase> {};

TEST_P(AccDist, RunningTotals) {
    const std::vector<double> got = stepped(GetParam().bars);
    ASSERT_EQ(got.size(), GetParam().totals.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same(got[i], GetParam().totals[i])) << "step " << i << ": " << got[i];
}

INSTANTIATE_TEST_SUITE_P(Cases, AccDist, testing::Values(
    AdCase{"first_bar_at_its_high", {hlcv(2, 0, 2, 10)}, {10}},
    AdCase{"high_low_midway", {hlcv(4, 2, 4, 5), hlcv(4, 2, 2, 3), hlcv(4, 2, 3, 100)}, {5, 2, 2}},
    AdCase{"quarter_way", {hlcv(4, 0, 1, 8)}, {-4}},  // (1 - 0) - (4 - 1) = -2, over 4, times 8
    // NaN in any field, or high = low = close (0 / 0), adds nothing; 0.0 on the first step
    AdCase{"nan_first_step", {hlcv(NaN, 0, 1, 1)}, {0}},
    AdCase{"nan_fields", {hlcv(2, 0, 2, 1), hlcv(NaN, 0, 1, 1), hlcv(2, NaN, 1, 1), hlcv(2, 0, NaN, 1),
                          hlcv(2, 0, 1.5, NaN), hlcv(3, 3, 3, 7)}, {1, 1, 1, 1, 1, 1}},
    // high = low with another close: an infinity that stays until one of the other sign arrives;
    // that step is NaN, and the next starts again from 0
    AdCase{"infinities", {hlcv(1, 1, 2, 5), hlcv(2, 0, 2, 1), hlcv(1, 1, 0, 5), hlcv(2, 0, 2, 3)},
           {inf, inf, NaN, 3}},
    AdCase{"infinity_times_zero_volume", {hlcv(1, 1, 2, 0), hlcv(2, 0, 2, 4)}, {0, 4}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(AccDist, TotalStartsNan) {
    auto c = cursor_on({hlcv(2, 0, 2, 10)});
    Incr_fn_accdist_648dad ad(c.cell);
    EXPECT_TRUE(std::isnan(ad.total()));
    EXPECT_EQ(ad.step(), 10.0);
    EXPECT_EQ(ad.step(), 20.0);  // a second step on the same bar adds it again
    EXPECT_EQ(ad.runtime().close.len(), 2u);
}

TEST(AccDist, MissingBarChangesNothing) {
    auto c = cursor_on({hlcv(2, 0, 2, 10)});
    Incr_fn_accdist_648dad ad(c.cell);
    ad.step();
    c.ohlcv.write([](std::vector<OhlcvBar>& bars, auto&) { bars.clear(); });
    EXPECT_FATAL_CONTAINS(ad.step(), "No bar at the cursor");
    EXPECT_EQ(ad.total(), 10.0);
    EXPECT_EQ(ad.runtime().close.len(), 1u);
}

TEST(AccDistCollect, RunningTotalsOverTheRestThenNextAddsTheLastBarAgain) {
    const std::vector<OhlcvBar> bars{hlcv(4, 2, 4, 5), hlcv(4, 2, 2, 3), hlcv(NaN, 2, 2, 3), hlcv(4, 0, 3, 2)};
    auto c = cursor_on(bars);
    Incr_fn_accdist_648dad ad(c.cell);
    EXPECT_EQ(ad.collect_remaining(), stepped(bars));
    EXPECT_EQ(ad.total(), 5.0 - 3.0 + 1.0);
    EXPECT_TRUE(ad.collect_remaining().empty());
    EXPECT_EQ(ad.step(), 3.0 + 1.0);
    EXPECT_EQ(c.cell.borrow_shared()->bar_index, 3u);
}

TEST(AccDistCollect, TwoIndicatorsOnOneCursorShareItsPosition) {
    auto c = cursor_on({hlcv(2, 0, 2, 1), hlcv(2, 0, 2, 2), hlcv(2, 0, 2, 4)});
    Incr_fn_accdist_648dad first(c.cell), second(c.cell);
    c.cell.borrow_mut()->advance();
    EXPECT_EQ(first.collect_remaining(), (std::vector<double>{2, 6}));  // from bar 1
    EXPECT_TRUE(second.collect_remaining().empty());                    // the shared cursor is at the end
    EXPECT_EQ(second.step(), 4.0);
}
