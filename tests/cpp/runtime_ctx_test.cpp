// tests/cpp/runtime_ctx_test.cpp: the twelve series of RuntimeCtx, times in milliseconds, and the collect loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/cpp/expect.h"
#include "indicators/runtime/ctx.h"

using zelto_core::ArcOhlcv;
using zelto_core::CtxCell;
using zelto_core::DateTime;
using zelto_core::OhlcvBar;
using zelto_core::OptTime;
using zelto_core::indicators::OptI64;
using zelto_core::indicators::RuntimeCtx;
using zelto_core::indicators::Series;

namespace {

// Builds a bar in OhlcvBar's field order, open and close times first, with both times absent
// unless given.
OhlcvBar bar(double open, double high, double low, double close, double volume, OptTime t0 = {}, OptTime t1 = {}) {
    return {t0, t1, open, high, low, close, volume};
}

/// Bar i: open i, high i + 2, low i - 1, close i + 1, volume 10 i, no times.
std::vector<OhlcvBar> rising(size_t n) {
    // Close is i + 1, so bar 0 closes at 1, which later tests expect after updates on bar 0.
    std::vector<OhlcvBar> out;
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<double>(i);
        out.push_back(bar(x, x + 2, x - 1, x + 1, 10 * x));
    }
    return out;
}

/// A fresh cursor on a new store holding the bars.
zelto_core::CtxHandle cursor_on(std::vector<OhlcvBar> bars) {
    // Each call makes its own store and cell, so tests that shrink or grow the store touch nothing
    // else.
    return zelto_core::new_ctx(ArcOhlcv::from_bars(std::move(bars)), {});
}

// Lists the twelve series lengths in one order, so one comparison with twelve equal counts shows
// whether every series grew together or none did.
std::vector<size_t> lengths(const RuntimeCtx& r) {
    return {r.open.len(), r.high.len(), r.low.len(), r.close.len(), r.volume.len(), r.hl2.len(),
            r.hlc3.len(), r.hlcc4.len(), r.bar_index.len(), r.last_bar_index.len(), r.open_time.len(),
            r.close_time.len()};
}

template <class T>
std::vector<T> as_vector(const Series<T>& s) {
    // Copied into a std::vector so the result can be compared with a vector literal.
    auto v = s.values();
    return std::vector<T>(v.begin(), v.end());
}

DateTime at(int64_t year, unsigned month, unsigned day, unsigned h, unsigned m, unsigned s, uint32_t ns) {
    // from_civil's result is dereferenced without a check, so each call here passes a real
    // calendar date.
    return *DateTime::from_civil(year, month, day, h, m, s, ns);
}

}  // namespace

TEST(RuntimeCtx, UpdateStoresTheBarAndItsDerivedPrices) {
    auto c = cursor_on({bar(1, 4, 2, 3.5, 7), bar(9, 9, 9, 9, 9)});
    RuntimeCtx r(c.cell);
    r.update();  // never advanced: bar 0
    EXPECT_EQ(r.open.get(0), 1.0);
    EXPECT_EQ(r.high.get(0), 4.0);
    EXPECT_EQ(r.low.get(0), 2.0);
    EXPECT_EQ(r.close.get(0), 3.5);
    EXPECT_EQ(r.volume.get(0), 7.0);
    // From high 4, low 2, close 3.5: (4 + 2) / 2 = 3, (4 + 2 + 3.5) / 3 = 9.5 / 3, and (4 + 2 +
    // 3.5 + 3.5) * 0.25 = 13 * 0.25; last_bar_index is 1 because the store holds two bars.
    EXPECT_EQ(r.hl2.get(0), 3.0);
    EXPECT_EQ(r.hlc3.get(0), 9.5 / 3.0);
    EXPECT_EQ(r.hlcc4.get(0), 13.0 * 0.25);
    EXPECT_EQ(r.bar_index.get(0), OptI64(0));
    EXPECT_EQ(r.last_bar_index.get(0), OptI64(1));
    EXPECT_EQ(r.open_time.get(0), std::nullopt);
    EXPECT_EQ(r.close_time.get(0), std::nullopt);
    EXPECT_FALSE(c.cell.borrow_shared()->is_initialized);  // the cursor is read, never moved
}

TEST(RuntimeCtx, SumsRunInTheirWrittenOrder) {
    // high + low cancels exactly first; summing low + close first would lose the close in rounding.
    auto c = cursor_on({bar(0, 1e16, -1e16, 1, 0)});
    RuntimeCtx r(c.cell);
    r.update();
    // 1e16 + -1e16 is exactly 0, so hlc3 is (0 + 1) / 3 and hlcc4 is (0 + 1 + 1) / 4 = 0.5.
    EXPECT_EQ(r.hl2.get(0), 0.0);
    EXPECT_EQ(r.hlc3.get(0), 1.0 / 3.0);
    EXPECT_EQ(r.hlcc4.get(0), 0.5);
}

TEST(RuntimeCtx, NanPricesPropagateIntoTheDerivedSeries) {
    // Only high is NaN; low is stored as given, while hl2, hlc3 and hlcc4 all read high and so
    // come out NaN.
    auto c = cursor_on({bar(1, NAN, 0, 2, 5)});
    RuntimeCtx r(c.cell);
    r.update();
    EXPECT_EQ(r.low.get(0), 0.0);
    EXPECT_TRUE(std::isnan(r.hl2.get(0)) && std::isnan(r.hlc3.get(0)) && std::isnan(r.hlcc4.get(0)));
}

struct TimeCase {
    DateTime time;
    int64_t millis;
};

class EpochMillis : public testing::TestWithParam<TimeCase> {};

TEST_P(EpochMillis, RoundsDown) {
    const TimeCase tc = GetParam();
    // One time serves as both open and close, so both series must round it the same way.
    auto c = cursor_on({bar(1, 1, 1, 1, 1, tc.time, tc.time)});
    RuntimeCtx r(c.cell);
    r.update();
    EXPECT_EQ(r.open_time.get(0), OptI64(tc.millis));
    EXPECT_EQ(r.close_time.get(0), OptI64(tc.millis));
}

// Each expectation is the offset from 1970 in nanoseconds divided by 1,000,000 and rounded toward
// negative infinity: 23:59:59.999999999 on the last day of 1969 is -1 ns, giving -1 ms rather than
// 0.
INSTANTIATE_TEST_SUITE_P(Times, EpochMillis, testing::Values(
    TimeCase{at(1970, 1, 1, 0, 0, 0, 0), 0},
    TimeCase{at(1970, 1, 1, 0, 0, 0, 999'000), 0},                 // under a millisecond: down to 0
    TimeCase{at(1970, 1, 1, 0, 0, 0, 1'999'999), 1},
    TimeCase{at(1969, 12, 31, 23, 59, 59, 500'000'000), -500},     // before 1970: down, away from zero
    TimeCase{at(1969, 12, 31, 23, 59, 59, 999'999'999), -1},
    TimeCase{at(2024, 1, 2, 3, 4, 5, 678'000'000), 1'704'164'645'678},
    TimeCase{at(1, 1, 1, 0, 0, 0, 0), -62'135'596'800'000},        // Python's earliest datetime
    TimeCase{at(9999, 12, 31, 23, 59, 59, 999'999'000), 253'402'300'799'999}));

TEST(RuntimeCtx, AbsentTimesAreStoredAbsentBesideTheOthers) {
    const DateTime t = at(2024, 1, 1, 0, 0, 0, 0);
    auto c = cursor_on({bar(1, 2, 0, 1, 1, std::nullopt, t), bar(1, 2, 0, 1, 1, t, std::nullopt)});
    RuntimeCtx r(c.cell);
    r.update();
    // On a fresh cursor the first advance only places it on bar 0; the second moves it to bar 1.
    c.cell.borrow_mut()->advance();
    c.cell.borrow_mut()->advance();
    r.update();
    EXPECT_EQ(r.open_time.values(), (std::vector<OptI64>{std::nullopt, t.epoch_millis()}));
    EXPECT_EQ(r.close_time.values(), (std::vector<OptI64>{t.epoch_millis(), std::nullopt}));
    EXPECT_EQ(as_vector(r.close), (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(r.bar_index.values(), (std::vector<OptI64>{0, 1}));
}

TEST(RuntimeCtx, LastBarIndexIsTheCountLessOneWhereverTheCursorStands) {
    auto one = cursor_on(rising(1));
    RuntimeCtx r1(one.cell);
    r1.update();
    EXPECT_EQ(r1.last_bar_index.get(0), OptI64(0));

    auto five = cursor_on(rising(5));
    RuntimeCtx r5(five.cell);
    for (int i = 0; i < 3; ++i) {
        // Three advances put the cursor on bars 0, 1 and 2; last_bar_index stays at the store's
        // count of five less one on every step.
        five.cell.borrow_mut()->advance();
        r5.update();
    }
    EXPECT_EQ(r5.last_bar_index.values(), (std::vector<OptI64>{4, 4, 4}));
    EXPECT_EQ(r5.bar_index.values(), (std::vector<OptI64>{0, 1, 2}));
}

TEST(RuntimeCtx, TwoUpdatesOnOneBarAreTwoSteps) {
    auto c = cursor_on(rising(3));
    RuntimeCtx r(c.cell);
    // Update does not look at whether the cursor moved, so each call appends one entry to all
    // twelve series, here both from bar 0.
    r.update();
    r.update();
    EXPECT_EQ(lengths(r), std::vector<size_t>(12, 2));
    EXPECT_EQ(as_vector(r.close), (std::vector<double>{1.0, 1.0}));
}

TEST(RuntimeCtx, MissingBarFailsWithEverySeriesUnchanged) {
    auto c = cursor_on(rising(3));
    RuntimeCtx r(c.cell);
    for (int i = 0; i < 3; ++i) {
        c.cell.borrow_mut()->advance();
        r.update();
    }
    // The store shrinks behind the cursor, which stands on bar 2.
    c.ohlcv.write([](std::vector<OhlcvBar>& bars, auto&) { bars.resize(2); });
    EXPECT_FATAL_CONTAINS(r.update(), "bar_index 2");
    EXPECT_EQ(lengths(r), std::vector<size_t>(12, 3));
    EXPECT_EQ(c.ohlcv.len(), 2u);  // the series itself is left as it is

    // A store with no bars fails on the first update, before any series grows.
    auto empty = cursor_on({});
    RuntimeCtx none(empty.cell);
    EXPECT_FATAL_CONTAINS(none.update(), "No bar at the cursor");
    EXPECT_EQ(lengths(none), std::vector<size_t>(12, 0));
}

TEST(RuntimeCtx, ExclusivelyHeldCellIsRefused) {
    auto c = cursor_on(rising(2));
    RuntimeCtx r(c.cell);
    {
        // While an exclusive borrow is held, update is refused and appends nothing; a shared
        // borrow, as below, lets it read the bar.
        auto held = c.cell.borrow_mut();
        EXPECT_REFUSED(r.update(), "Already mutably borrowed");
    }
    EXPECT_EQ(lengths(r), std::vector<size_t>(12, 0));
    auto shared = c.cell.borrow_shared();  // a shared holder does not stand in the way
    r.update();
    EXPECT_EQ(r.close.len(), 1u);
}

TEST(RuntimeCtx, HoldsTheCellAlive) {
    std::optional<RuntimeCtx> r;
    {
        auto c = cursor_on(rising(2));
        r.emplace(c.cell);
        // Two holders: the handle's cell and the copy kept by r, which is the only one left after
        // the block.
        EXPECT_EQ(c.cell.use_count(), 2u);
    }
    r->update();  // the cursor and its store outlive every other holder
    EXPECT_EQ(r->close.get(0), 1.0);
}

// ---- the collect loop ---------------------------------------------------------------------------

/// Runs the collect loop with a step that checks the bar recorded against the cursor's view of it and
/// gives the bar index.
std::vector<double> collect_indexes(const CtxCell& cell, uint64_t* reserved = nullptr) {
    RuntimeCtx r(cell);
    // The first callback gets the number of bars ahead, once, before stepping; the second is
    // called once per bar with its index, and its results form the returned vector.
    return r.collect(
        [&](uint64_t n) { if (reserved) *reserved = n; },
        [&](uint64_t index) {
            // The cell is free while a step runs, the cursor already stands on the bar, and the bar is
            // recorded as update() would.
            auto ctx = cell.borrow_mut();
            EXPECT_EQ(ctx->bar_index, index);
            // get(0) is the newest entry, so these check what was recorded for the bar being
            // stepped, and that the cell can be borrowed mutably inside the step.
            EXPECT_EQ(r.bar_index.get(0), static_cast<int64_t>(index));
            EXPECT_EQ(r.last_bar_index.get(0), static_cast<int64_t>(ctx->len() - 1));
            EXPECT_EQ(r.open.get(0), ctx->current_bar().open);
            return static_cast<double>(index);
        });
}

struct LoopCase {
    size_t bars;
    std::optional<uint64_t> advanced_to;  ///< none: never advanced
    std::vector<double> visited;
};

class CollectLoop : public testing::TestWithParam<LoopCase> {};

TEST_P(CollectLoop, VisitsTheBarsCtxNextWouldAndStopsOnTheLast) {
    const LoopCase lc = GetParam();
    auto c = cursor_on(rising(lc.bars));
    if (lc.advanced_to)
        for (uint64_t i = 0; i <= *lc.advanced_to; ++i) c.cell.borrow_mut()->advance();
    // Starts at 99 so that a reserve callback that was never called fails the check.
    uint64_t reserved = 99;
    EXPECT_EQ(c.cell.borrow_shared()->bars_ahead(), lc.visited.size());
    EXPECT_EQ(collect_indexes(c.cell, &reserved), lc.visited);
    EXPECT_EQ(reserved, lc.visited.size());
    const auto ctx = c.cell.borrow_shared();
    // A collect ends with the cursor on the last bar; an empty store never initializes it.
    if (lc.bars > 0) {
        EXPECT_EQ(ctx->bar_index, lc.bars - 1);
        EXPECT_TRUE(ctx->is_initialized);
    } else {
        EXPECT_FALSE(ctx->is_initialized);
    }
}

INSTANTIATE_TEST_SUITE_P(Cursors, CollectLoop, testing::Values(
    LoopCase{4, std::nullopt, {0, 1, 2, 3}},  // a fresh cursor starts at bar 0
    LoopCase{4, 1, {2, 3}},                   // an advanced one after its current bar
    LoopCase{4, 3, {}},                       // already on the last bar
    LoopCase{0, std::nullopt, {}}));

TEST(CollectLoopCursor, SkippedButNeverAdvancedStartsAtBarZero) {
    auto c = cursor_on(rising(5));
    // A skip before the first advance does not move where collect begins: all five bars are
    // visited from 0.
    c.cell.borrow_mut()->skip(zelto_core::CtxSkip::bar_index(3));
    EXPECT_EQ(collect_indexes(c.cell), (std::vector<double>{0, 1, 2, 3, 4}));
}

TEST(CollectLoopCursor, SecondCollectIsEmptyUntilBarsArrive) {
    auto c = cursor_on(rising(2));
    EXPECT_EQ(collect_indexes(c.cell).size(), 2u);
    EXPECT_TRUE(collect_indexes(c.cell).empty());
    // The cursor already stands on bar 1; the appended bar makes exactly one bar ahead, index 2.
    c.ohlcv.write([](std::vector<OhlcvBar>& bars, auto&) { bars.push_back(bars.back()); });
    EXPECT_EQ(collect_indexes(c.cell), (std::vector<double>{2}));
}

TEST(CollectLoopCursor, CursorPastTheEndOfAShortenedStoreVisitsNothing) {
    auto c = cursor_on(rising(4));
    collect_indexes(c.cell);
    // The cursor stays on bar 3 while the store holds one bar, so there are no bars ahead.
    c.ohlcv.write([](std::vector<OhlcvBar>& bars, auto&) { bars.resize(1); });
    EXPECT_EQ(c.cell.borrow_shared()->bars_ahead(), 0u);
    EXPECT_TRUE(collect_indexes(c.cell).empty());
    EXPECT_EQ(c.cell.borrow_shared()->bar_index, 3u);
}

TEST(CollectLoopCursor, HeldCellIsRefusedAndKeepsTheCursorWhereTheLastAdvancePutIt) {
    auto c = cursor_on(rising(5));
    std::optional<CtxCell::SharedGuard> held;
    auto step = [&](uint64_t index) {
        // The shared guard taken during step 2 is still held when collect advances to bar 3, so
        // that advance is refused and the cursor stays on 2.
        if (index == 2) held.emplace(c.cell.borrow_shared());  // still held at the next advance
        return 0.0;
    };
    RuntimeCtx r(c.cell);
    EXPECT_REFUSED(r.collect([](uint64_t) {}, step), "Already borrowed");
    held.reset();
    EXPECT_EQ(c.cell.borrow_shared()->bar_index, 2u);
}
