// tests/cpp/ctx_test.cpp: the shared cell and its borrow rules, the cursor's advance and skip rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/cpp/expect.h"
#include "core/ctx.h"

using zelto_core::ArcOhlcv;
using zelto_core::CtxCell;
using zelto_core::CtxSkip;
using zelto_core::DateTime;
using zelto_core::FatalError;
using zelto_core::OhlcvBar;
using zelto_core::OptTime;
using zelto_core::RcCell;
using zelto_core::Sym;

namespace {

DateTime hour(unsigned h) { return *DateTime::from_civil(2024, 1, 1, h); }

/// Bars whose close is their position; open_time at the given hours (none where the hour is -1).
std::vector<OhlcvBar> bars_at(std::vector<int> hours) {
    std::vector<OhlcvBar> out;
    for (size_t i = 0; i < hours.size(); ++i) {
        OhlcvBar b;
        if (hours[i] >= 0) b.open_time = hour(static_cast<unsigned>(hours[i]));
        b.close = static_cast<double>(i);
        out.push_back(b);
    }
    return out;
}

std::vector<OhlcvBar> plain_bars(size_t n) { return bars_at(std::vector<int>(n, -1)); }

void push(const ArcOhlcv& store, size_t n) {
    store.write([&](std::vector<OhlcvBar>& bars, auto&) {
        for (size_t i = 0; i < n; ++i) bars.push_back(OhlcvBar{});
    });
}

CtxCell cursor_on(std::vector<OhlcvBar> bars) { return zelto_core::new_ctx(ArcOhlcv::from_bars(std::move(bars)), {}).cell; }

struct Counted {
    explicit Counted(int* d) : drops(d) {}
    Counted(const Counted&) = delete;
    ~Counted() { ++*drops; }
    int* drops;
};

}  // namespace

// ---- the cell -----------------------------------------------------------------------------------

TEST(RcCell, ManySharedBorrowsOrOneExclusive) {
    auto cell = RcCell<int>::make(7);
    {
        auto a = cell.borrow_shared();
        auto b = cell.borrow_shared();  // shared borrows stack
        EXPECT_EQ(*a + *b, 14);
        EXPECT_REFUSED(cell.borrow_mut(), "Already borrowed");
    }
    {
        auto w = cell.borrow_mut();
        *w = 8;
        EXPECT_REFUSED(cell.borrow_shared(), "Already mutably borrowed");
        EXPECT_REFUSED(cell.borrow_mut(), "Already borrowed");
    }
    // Every guard gave its borrow back, including the refused ones.
    { auto w = cell.borrow_mut(); EXPECT_EQ(*w, 8); }
    EXPECT_EQ(*cell.borrow_shared(), 8);
}

TEST(RcCell, ConflictSeenThroughEveryHolder) {
    auto a = RcCell<int>::make(1);
    auto b = a;  // a second holder of the same cell
    EXPECT_TRUE(a.same_cell(b));
    auto w = a.borrow_mut();
    EXPECT_REFUSED(b.borrow_shared(), "Already mutably borrowed");
    *w = 2;
    EXPECT_FALSE(a.same_cell(RcCell<int>::make(2)));
}

TEST(RcCell, ValueGoesWithTheLastHolderOrGuard) {
    int drops = 0;
    {
        auto a = RcCell<Counted>::make(&drops);
        {
            auto b = a;
            EXPECT_EQ(a.use_count(), 2u);
        }
        EXPECT_EQ(a.use_count(), 1u);
        EXPECT_EQ(drops, 0);
    }
    EXPECT_EQ(drops, 1);

    // A guard keeps the value alive after its last holder let go.
    drops = 0;
    auto* cell = new RcCell<Counted>(RcCell<Counted>::make(&drops));
    {
        auto g = cell->borrow_shared();
        delete cell;
        EXPECT_EQ(drops, 0);
        EXPECT_EQ(g->drops, &drops);
    }
    EXPECT_EQ(drops, 1);

    // Assignment lets go of the old cell.
    drops = 0;
    auto x = RcCell<Counted>::make(&drops);
    int other = 0;
    x = RcCell<Counted>::make(&other);
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(other, 0);
}

// ---- creating and copying -----------------------------------------------------------------------

TEST(Ctx, NewWithoutArguments) {
    auto made = zelto_core::new_ctx({}, {});
    auto r = made.cell.borrow_shared();
    EXPECT_EQ(r->len(), 0u);
    EXPECT_EQ(r->bar_index, 0u);
    EXPECT_FALSE(r->is_initialized);
    EXPECT_EQ(r->sym.debug_text(), Sym().debug_text());
    EXPECT_EQ(made.ohlcv.timeframe().kind, zelto_core::Timeframe::Kind::Unknown);
    EXPECT_FATAL(r->current_bar(), "No bar at the cursor: bar_index 0 is past the last bar");
}

TEST(Ctx, NewSharesTheStoreAndCopiesTheSym) {
    ArcOhlcv store = ArcOhlcv::from_bars(plain_bars(2));
    Sym sym = Sym::btc_usd();
    auto made = zelto_core::new_ctx(store, sym);
    EXPECT_TRUE(made.ohlcv.same_store(store));
    sym.min_tick = 0.5;
    push(store, 1);  // a change through another handle is seen by the cursor
    auto r = made.cell.borrow_shared();
    EXPECT_EQ(r->len(), 3u);
    EXPECT_EQ(r->sym.min_tick, 1.0);
}

TEST(Ctx, CopyIsASeparateCursorOnTheSameStore) {
    auto made = zelto_core::new_ctx(ArcOhlcv::from_bars(plain_bars(4)), Sym::eth_usd());
    for (int i = 0; i < 3; ++i) made.cell.borrow_mut()->advance();
    CtxCell copy = zelto_core::copy_ctx(made.cell);
    EXPECT_FALSE(copy.same_cell(made.cell));
    {
        auto c = copy.borrow_mut();
        EXPECT_EQ(c->bar_index, 2u);
        EXPECT_TRUE(c->is_initialized);
        EXPECT_EQ(c->advance(), 3u);
        c->sym.min_tick = 9;
    }
    {
        auto orig = made.cell.borrow_shared();
        EXPECT_EQ(orig->bar_index, 2u);
        EXPECT_EQ(orig->sym.min_tick, 0.1);
    }
    push(made.ohlcv, 1);
    EXPECT_EQ(copy.borrow_shared()->len(), 5u);
    // Copying reads the cell, so it cannot happen while the cell is written.
    auto w = made.cell.borrow_mut();
    EXPECT_REFUSED(zelto_core::copy_ctx(made.cell), "Already mutably borrowed");
}

// ---- advance ------------------------------------------------------------------------------------

TEST(Ctx, AdvanceWalksThenStaysAtTheEnd) {
    auto made = zelto_core::new_ctx(ArcOhlcv::from_bars(plain_bars(3)), {});
    auto c = made.cell.borrow_mut();
    EXPECT_EQ(c->current_bar().close, 0.0);  // bar 0 before the first advance
    EXPECT_EQ(c->advance(), 0u);
    EXPECT_EQ(c->advance(), 1u);
    EXPECT_EQ(c->advance(), 2u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c->advance(), std::nullopt);
        EXPECT_EQ(c->bar_index, 2u);
        EXPECT_TRUE(c->is_initialized);
    }
    push(made.ohlcv, 1);  // appended bars count at the next advance
    EXPECT_EQ(c->advance(), 3u);
    c->reset();
    EXPECT_EQ(c->bar_index, 0u);
    EXPECT_FALSE(c->is_initialized);
    EXPECT_EQ(c->advance(), 0u);
}

TEST(Ctx, BarsRemovedBehindTheCursor) {
    auto made = zelto_core::new_ctx(ArcOhlcv::from_bars(plain_bars(5)), {});
    auto c = made.cell.borrow_mut();
    for (int i = 0; i < 4; ++i) c->advance();
    made.ohlcv.write([](std::vector<OhlcvBar>& bars, auto&) { bars.resize(2); });
    EXPECT_EQ(c->bar_index, 3u);  // left past the last bar
    EXPECT_FATAL(c->current_bar(), "No bar at the cursor: bar_index 3 is past the last bar");
    EXPECT_EQ(c->advance(), std::nullopt);
    EXPECT_EQ(c->bar_index, 3u);
    made.ohlcv.write([](std::vector<OhlcvBar>& bars, auto&) { bars.clear(); });
    EXPECT_EQ(c->len(), 0u);
}

// ---- skip ---------------------------------------------------------------------------------------

TEST(Ctx, SkipFromAnAdvancedCursor) {
    struct Case {
        CtxSkip skip;
        uint64_t expected;
    };
    const Case cases[] = {
        {CtxSkip::bars(0), 1},           // no move
        {CtxSkip::bars(2), 3},           // counted from the current bar
        {CtxSkip::bars(100), 4},         // past the end: the last bar
        {CtxSkip::bars(UINT64_MAX), 4},  // bar_index + k overflows: still the last bar
        {CtxSkip::bar_index(0), 0},      // backwards
        {CtxSkip::bar_index(10), 4},     // past the end: the last bar
        {CtxSkip::bar_index(UINT64_MAX), 4},
        {CtxSkip::end(), 4},
    };
    for (const Case& k : cases) {
        CtxCell cell = cursor_on(plain_bars(5));
        auto c = cell.borrow_mut();
        c->advance();
        c->advance();
        c->skip(k.skip);
        EXPECT_EQ(c->bar_index, k.expected) << static_cast<int>(k.skip.kind) << " " << k.skip.count;
        EXPECT_TRUE(c->is_initialized);
        EXPECT_EQ(c->current_bar().close, static_cast<double>(k.expected));
    }
}

TEST(Ctx, SkipByOpenTime) {
    // Open times 09, none, 11, 10, 11 (unsorted, one missing, one repeated).
    struct Case {
        CtxSkip skip;
        uint64_t expected;
    };
    const Case cases[] = {
        {CtxSkip::open_time_eq(hour(11)), 2},   // the first of two equal times
        {CtxSkip::open_time_eq(hour(10)), 3},
        {CtxSkip::open_time_eq(hour(12)), 4},   // no match: the last bar
        {CtxSkip::open_time_eq(*hour(10).add(*zelto_core::TimeSpan::make(0, 1))), 4},  // equal means equal to the nanosecond
        {CtxSkip::open_time_geq(hour(0)), 0},   // before the first bar
        {CtxSkip::open_time_geq(hour(10)), 2},  // the first in stored order, not the earliest time
        {CtxSkip::open_time_geq(hour(23)), 4},  // after the last bar: the last bar
    };
    for (const Case& k : cases) {
        CtxCell cell = cursor_on(bars_at({9, -1, 11, 10, 11}));
        auto c = cell.borrow_mut();
        c->skip(k.skip);
        EXPECT_EQ(c->bar_index, k.expected);
        EXPECT_FALSE(c->is_initialized);
    }
    // A bar without open_time never matches, not even a time at the epoch.
    CtxCell cell = cursor_on(bars_at({-1, -1, 5}));
    auto c = cell.borrow_mut();
    c->skip(CtxSkip::open_time_geq(*DateTime::from_days(-719162)));
    EXPECT_EQ(c->bar_index, 2u);
}

TEST(Ctx, SkipOnANeverAdvancedCursorRestartsAtZero) {
    CtxCell cell = cursor_on(plain_bars(5));
    auto c = cell.borrow_mut();
    c->skip(CtxSkip::bar_index(3));
    EXPECT_EQ(c->bar_index, 3u);
    EXPECT_FALSE(c->is_initialized);
    EXPECT_EQ(c->current_bar().close, 3.0);
    EXPECT_EQ(c->advance(), 0u);
    c->skip(CtxSkip::bars(2));  // counted from bar_index, initialized or not
    EXPECT_EQ(c->bar_index, 2u);
}

TEST(Ctx, SkipOnAnEmptySourceGoesToZero) {
    const CtxSkip skips[] = {CtxSkip::end(), CtxSkip::bars(3), CtxSkip::bar_index(7), CtxSkip::bars(UINT64_MAX),
                             CtxSkip::open_time_eq(hour(1)), CtxSkip::open_time_geq(hour(1))};
    for (const CtxSkip& s : skips) {
        auto made = zelto_core::new_ctx(ArcOhlcv::from_bars(plain_bars(4)), {});
        auto c = made.cell.borrow_mut();
        c->advance();
        c->advance();
        c->advance();
        made.ohlcv.write([](std::vector<OhlcvBar>& bars, auto&) { bars.clear(); });
        c->skip(s);
        EXPECT_EQ(c->bar_index, 0u);
        EXPECT_TRUE(c->is_initialized);
        EXPECT_FATAL(c->current_bar(), "No bar at the cursor: bar_index 0 is past the last bar");
        EXPECT_EQ(c->advance(), std::nullopt);
        push(made.ohlcv, 3);
        EXPECT_EQ(c->advance(), 1u);  // as after a skip to bar 0 of a non-empty source
    }
    for (const CtxSkip& s : skips) {
        CtxCell fresh = cursor_on({});
        auto c = fresh.borrow_mut();
        c->skip(s);
        EXPECT_EQ(c->bar_index, 0u);
        EXPECT_FALSE(c->is_initialized);
    }
}
