// tests/cpp/rsi_test.cpp: the smoothed average's seeding and smoothing, and the RSI step and collect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <vector>

#include "tests/cpp/expect.h"
#include "indicators/rsi.h"
#include "tests/cpp/allocation_count.h"

using zelto_core::ArcOhlcv;
using zelto_core::CtxCell;
using zelto_core::OhlcvBar;
using zelto_core::indicators::Incr_fn_rsi_085b61;
using zelto_core::indicators::RmaState;
using zelto_core::indicators::Series;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Cursor {
    ArcOhlcv store;
    CtxCell cell;
};
Cursor cursor_over(size_t bars) {
    auto h = zelto_core::new_ctx(ArcOhlcv::from_bars(std::vector<OhlcvBar>(bars)), {});
    return {h.ohlcv, h.cell};
}

/// Equal as numbers, or both NaN.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

#define EXPECT_SAME_VALUES(actual, expected)                                                   \
    do {                                                                                       \
        const std::vector<double> a_ = (actual), e_ = (expected);                               \
        ASSERT_EQ(a_.size(), e_.size());                                                       \
        for (size_t i_ = 0; i_ < a_.size(); ++i_)                                              \
            EXPECT_TRUE(same(a_[i_], e_[i_])) << "step " << i_ << ": " << a_[i_] << " vs " << e_[i_]; \
    } while (0)

/// The RSI of `src`, one next() per bar after moving the cursor onto it, as the caller's loop does.
std::vector<double> stepped(const std::vector<double>& src, std::optional<int64_t> length) {
    auto c = cursor_over(src.size());
    Incr_fn_rsi_085b61 rsi(c.cell);
    std::vector<double> out;
    for (double s : src) {
        c.cell.borrow_mut()->advance();
        out.push_back(rsi.step(s, length));
    }
    return out;
}

/// Textbook Wilder RSI: the first average is the mean of the first `length` changes, later ones
/// smooth with 1/length. An oracle independent of the state machine, for finite inputs only.
std::vector<double> wilder(const std::vector<double>& src, int length) {
    std::vector<double> out(src.size(), NaN);
    double up = 0, down = 0;
    for (size_t i = 1; i < src.size(); ++i) {
        const double change = src[i] - src[i - 1];
        const double gain = change > 0 ? change : 0, loss = change < 0 ? -change : 0;
        if (i <= static_cast<size_t>(length)) {
            up += gain / length;
            down += loss / length;
            if (i < static_cast<size_t>(length)) continue;
        } else {
            up = (up * (length - 1) + gain) / length;
            down = (down * (length - 1) + loss) / length;
        }
        out[i] = 100.0 - 100.0 / (1.0 + up / down);
    }
    return out;
}

std::vector<double> random_walk(size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> step(0.0, 1.0);
    std::vector<double> out;
    double x = 100;
    for (size_t i = 0; i < n; ++i) out.push_back(x += step(rng));
    return out;
}

}  // namespace

// ---- RmaState -----------------------------------------------------------------------------------

/// RmaState fed one value per step, through a series as the RSI feeds it.
std::vector<double> rma(const std::vector<double>& src, int64_t length) {
    RmaState state;
    Series<double> s;
    std::vector<double> out;
    for (double v : src) {
        s.advance();
        s.set(v);
        out.push_back(state.step(s, length));
    }
    return out;
}

struct RmaCase {
    const char* name;
    std::vector<double> src;
    int64_t length;
    std::vector<double> expect;
};

class Rma : public testing::TestWithParam<RmaCase> {};

TEST_P(Rma, SeedsThenSmooths) { EXPECT_SAME_VALUES(rma(GetParam().src, GetParam().length), GetParam().expect); }

INSTANTIATE_TEST_SUITE_P(Cases, Rma, testing::Values(
    // the first number is the plain mean of the window, then prev * 2/3 + src / 3
    RmaCase{"seed_then_smooth", {3, 6, 9, 12}, 3, {NaN, NaN, 6, 8}},
    // NaNs count as 0 in the window sum, and the first number waits for `length` real values
    RmaCase{"nan_in_window", {NaN, 4, 8, 6}, 2, {NaN, NaN, 6, 6}},
    // a NaN after seeding gives NaN; the next step seeds again from the sum after the last seeding
    // step (4 + 8 = 12), less the value `length` steps back (10), the NaN counting as 0: (12 + 0 - 10) / 2
    RmaCase{"reseed_after_nan", {4, 8, 10, NaN, NaN}, 2, {NaN, 6, 8, NaN, 1}},
    RmaCase{"length_zero", {1, 2, 3}, 0, {NaN, NaN, NaN}},
    // a negative length looks back nowhere and never waits: -sum, then alpha = -1 smoothing
    RmaCase{"length_negative", {1, 2, 3}, -1, {-1, -4, -11}}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- the RSI step -------------------------------------------------------------------------------

struct RsiCase {
    const char* name;
    std::vector<double> src;
    std::optional<int64_t> length;
    std::vector<double> expect;
};

class Rsi : public testing::TestWithParam<RsiCase> {};

TEST_P(Rsi, Values) { EXPECT_SAME_VALUES(stepped(GetParam().src, GetParam().length), GetParam().expect); }

INSTANTIATE_TEST_SUITE_P(Cases, Rsi, testing::Values(
    RsiCase{"rising_gives_100", {1, 2, 4, 7, 8}, 3, {NaN, NaN, NaN, 100, 100}},
    RsiCase{"falling_gives_0", {9, 8, 6, 3, 2}, 3, {NaN, NaN, NaN, 0, 0}},
    RsiCase{"constant_gives_nan", {5, 5, 5, 5, 5}, 3, {NaN, NaN, NaN, NaN, NaN}},  // 0 / 0
    RsiCase{"length_zero", {1, 2, 1, 2}, 0, {NaN, NaN, NaN, NaN}},
    RsiCase{"length_one", {1, 2, 1, 1}, 1, {NaN, 100, 0, NaN}},
    // averages -1 and -0 (rs = +inf), then -2 and -1
    RsiCase{"length_negative", {1, 2, 1}, -1, {NaN, 100, 100.0 - 100.0 / 3.0}},
    // first number at step 3 (averages 1.5 and 0), then 0.75 and 0.5; the NaN source gives NaN, and
    // the step after re-seeds from the window sums 3 and 0: gain (3 - 0) / 2, loss (0 - 1) / 2, so
    // rs = -3 and the value 150 lies outside 0..100; smoothing goes on from there
    RsiCase{"nan_source_reseeds", {1, 2, 4, 3, NaN, 5, 6}, 2, {NaN, NaN, 100, 60, NaN, 150, 125}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Rsi, DefaultLengthFirstNumberIsTheMeanOfFourteenChanges) {
    // Changes +1, -2, +3, ... for 14 steps: gains 1+3+...+13 = 49, losses 2+4+...+14 = 56.
    std::vector<double> src{100};
    for (int i = 1; i <= 15; ++i) src.push_back(src.back() + (i % 2 ? i : -i));
    const std::vector<double> values = stepped(src, std::nullopt);
    for (size_t i = 0; i < 14; ++i) EXPECT_TRUE(std::isnan(values[i])) << i;
    EXPECT_DOUBLE_EQ(values[14], 100.0 - 100.0 / (1.0 + (49.0 / 14) / (56.0 / 14)));
    EXPECT_FALSE(std::isnan(values[15]));
}

TEST(Rsi, MatchesTheTextbookWilderRsiOnARandomWalk) {
    for (int length : {2, 14, 50}) {
        const std::vector<double> src = random_walk(3000, static_cast<unsigned>(length));
        const std::vector<double> ours = stepped(src, length), ref = wilder(src, length);
        for (size_t i = 0; i < src.size(); ++i) {
            if (i < static_cast<size_t>(length)) EXPECT_TRUE(std::isnan(ours[i])) << i;
            else EXPECT_NEAR(ours[i], ref[i], 1e-9) << "length " << length << " step " << i;
        }
    }
}

TEST(Rsi, LengthIsTakenPerStep) {
    // Seeded with length 2 (averages 1.5 and 0, see above), then smoothed with alpha 1/4.
    auto c = cursor_over(4);
    Incr_fn_rsi_085b61 rsi(c.cell);
    for (double s : {1.0, 2.0, 4.0}) rsi.step(s, 2);
    EXPECT_DOUBLE_EQ(rsi.step(3.0, 4), 100.0 - 100.0 / (1.0 + (0.75 * 1.5) / 0.25));
}

TEST(Rsi, EachStepAppendsToEveryHistory) {
    auto c = cursor_over(2);
    Incr_fn_rsi_085b61 rsi(c.cell);
    rsi.step(1.0, std::nullopt);
    rsi.step(NaN, std::nullopt);  // two steps on bar 0, the second without a source
    rsi.step(3.0, std::nullopt);
    for (const Series<double>* s : {&rsi.src_series(), &rsi.gains(), &rsi.losses(), &rsi.runtime().close})
        EXPECT_EQ(s->len(), 3u);
    // the missing source makes this step's change and the next one's NaN
    EXPECT_TRUE(std::isnan(rsi.gains().get(0)) && std::isnan(rsi.gains().get(1)));
    EXPECT_EQ(rsi.rma_gain().bar_count, 3);
}

TEST(Rsi, MissingBarKeepsOnlyTheRecordedSource) {
    auto c = cursor_over(3);
    Incr_fn_rsi_085b61 rsi(c.cell);
    for (double s : {1.0, 2.0}) {
        c.cell.borrow_mut()->advance();
        rsi.step(s, 2);
    }
    c.store.write([](std::vector<OhlcvBar>& bars, auto&) { bars.clear(); });
    EXPECT_FATAL_CONTAINS(rsi.step(5.0, 2), "No bar at the cursor");
    EXPECT_EQ(rsi.src_series().len(), 3u);
    EXPECT_EQ(rsi.gains().len(), 2u);
    EXPECT_EQ(rsi.losses().len(), 2u);
    EXPECT_EQ(rsi.runtime().close.len(), 2u);
    EXPECT_EQ(rsi.rma_gain().bar_count, 2);
    EXPECT_EQ(rsi.rma_loss().bar_count, 2);
    // The next step's change is taken against the recorded 5, not against 2.
    c.store.write([](std::vector<OhlcvBar>& bars, auto&) { bars.resize(3); });
    rsi.step(4.0, 2);
    EXPECT_EQ(rsi.losses().get(0), 1.0);
    EXPECT_EQ(rsi.gains().get(0), 0.0);
}

// ---- collect ------------------------------------------------------------------------------------

TEST(RsiCollect, EqualsRepeatedNextAfterMovingTheCursor) {
    std::vector<double> src = random_walk(400, 7);
    src[50] = src[51] = src[300] = NaN;
    auto c = cursor_over(src.size());
    Incr_fn_rsi_085b61 rsi(c.cell);
    EXPECT_SAME_VALUES(rsi.collect_remaining(src, std::nullopt), stepped(src, std::nullopt));
    const auto ctx = c.cell.borrow_shared();
    EXPECT_EQ(ctx->bar_index, src.size() - 1);
    EXPECT_TRUE(ctx->is_initialized);
}

TEST(RsiCollect, SourceIsIndexedByBarIndexAndMissingValuesAreNan) {
    const std::vector<double> src{10, 11, 13, 12, 15, 14};
    auto c = cursor_over(8);
    Incr_fn_rsi_085b61 rsi(c.cell);
    for (int i = 0; i < 2; ++i) {
        c.cell.borrow_mut()->advance();
        rsi.step(src[static_cast<size_t>(i)], 2);
    }
    // From bar 2 on, src[2] first; bars 6 and 7 have no source value.
    const std::vector<double> rest = rsi.collect_remaining(src, 2);
    std::vector<double> padded = src;
    padded.resize(8, NaN);
    const std::vector<double> all = stepped(padded, 2);
    EXPECT_SAME_VALUES(rest, std::vector<double>(all.begin() + 2, all.end()));
    EXPECT_TRUE(rsi.collect_remaining(src, 2).empty());  // already on the last bar
    EXPECT_EQ(rsi.src_series().len(), 8u);
}

TEST(RsiCollect, NextContinuesTheHistoryThatCollectBuilt) {
    const std::vector<double> src{1, 2, 4, 3};
    auto c = cursor_over(3);
    Incr_fn_rsi_085b61 rsi(c.cell);
    std::vector<double> values = rsi.collect_remaining({1, 2, 4}, 2);
    values.push_back(rsi.step(3, 2));  // on the last bar again, a fourth step
    EXPECT_SAME_VALUES(values, stepped(src, 2));
}

TEST(RsiCollect, HistoriesGrowOnceHoweverManyBarsAreStepped) {
    // The allocations of a collect do not depend on the number of bars: the histories are reserved
    // for the bars ahead, and a step allocates nothing.
    auto count = [](size_t bars) {
        auto c = cursor_over(bars);
        Incr_fn_rsi_085b61 rsi(c.cell);
        std::vector<double> src = random_walk(bars, 3);
        const size_t before = allocations;
        const std::vector<double> out = rsi.collect_remaining(std::move(src), std::nullopt);
        EXPECT_EQ(out.size(), bars);
        return allocations - before;
    };
    EXPECT_EQ(count(10), count(5000));
    EXPECT_GT(count(10), 0u);
}
