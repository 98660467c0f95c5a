// tests/cpp/ctx_test.cpp: the shared cell and its borrow rules, the cursor's advance and skip rules.
#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <memory>
#include <span>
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

// ---- the window of bars ahead -------------------------------------------------------------------

namespace {

/// A store's reader that counts the reads of a window (copy_bars), to tell a refill from a hit.
class CountingReader final : public zelto_core::OhlcvReader {
public:
    CountingReader(ArcOhlcv store, int* refills) : store_(std::move(store)), refills_(refills) {}

    zelto_core::BarRange copy_bars(uint64_t start, std::span<OhlcvBar> out) const override {
        ++*refills_;
        return store_.copy_bars(start, out);
    }
    uint64_t len() const override { return store_.len(); }
    std::optional<OhlcvBar> bar(uint64_t i) const override { return store_.bar(i); }
    std::optional<uint64_t> find_open_time_eq(DateTime t) const override { return store_.find_open_time_eq(t); }
    std::optional<uint64_t> find_open_time_geq(DateTime t) const override { return store_.find_open_time_geq(t); }
    // Nothing else is read through a cursor here.
    std::string debug_fmt() const override { return store_.debug_fmt(); }
    std::optional<OhlcvBar> at(int32_t i) const override { return store_.at(i); }
    std::vector<OhlcvBar> slice(uint64_t a, uint64_t b) const override { return store_.slice(a, b); }
    std::vector<OhlcvBar> bars() const override { return store_.bars(); }
    std::unique_ptr<OhlcvReader> clone_box() const override { return std::make_unique<CountingReader>(*this); }
    std::any as_any() const override { return {}; }
    std::vector<OptTime> open_time() const override { return store_.open_time(); }
    std::vector<OptTime> close_time() const override { return store_.close_time(); }
    std::vector<double> open() const override { return store_.open(); }
    std::vector<double> high() const override { return store_.high(); }
    std::vector<double> low() const override { return store_.low(); }
    std::vector<double> close() const override { return store_.close(); }
    std::vector<double> volume() const override { return store_.volume(); }
    std::optional<zelto_core::SanityReport> sanity_check() const override { return store_.sanity_check(); }

private:
    ArcOhlcv store_;
    int* refills_;
};

struct Watched {
    ArcOhlcv store;
    CtxCell cell;
    int refills = 0;

    explicit Watched(size_t n, ArcOhlcv shared = ArcOhlcv::from_bars({}))
        : store(n ? ArcOhlcv::from_bars(plain_bars(n)) : std::move(shared)),
          cell(CtxCell::make(zelto_core::CtxRecord{Sym(), std::make_unique<CountingReader>(store, &refills), 0, false})) {}

    /// The close of each bar reached by advancing to the end.
    std::vector<double> walk() {
        std::vector<double> closes;
        auto c = cell.borrow_mut();
        while (c->advance()) closes.push_back(c->current_bar().close);
        return closes;
    }
};

constexpr size_t window = zelto_core::BarWindow::capacity;

std::vector<double> iota(size_t from, size_t to) {
    std::vector<double> out;
    for (size_t i = from; i < to; ++i) out.push_back(static_cast<double>(i));
    return out;
}

}  // namespace

TEST(BarWindow, OneReadServesAWindowOfBars) {
    Watched w(2 * window + 3);
    EXPECT_EQ(w.walk(), iota(0, 2 * window + 3));
    // Three windows, and one more read that finds nothing past the last bar.
    EXPECT_EQ(w.refills, 4);
    EXPECT_EQ(w.walk(), std::vector<double>{});  // at the end every advance looks again
    EXPECT_EQ(w.refills, 5);
}

TEST(BarWindow, AWriteShowsAtTheNextRead) {
    Watched w(10);
    auto c = w.cell.borrow_mut();
    c->advance();
    c->advance();
    const int before = w.refills;
    w.store.write([](std::vector<OhlcvBar>& bars, auto&) { bars[1].close = 100.0; });
    EXPECT_EQ(c->current_bar().close, 100.0);
    EXPECT_EQ(w.refills, before + 1);
    EXPECT_EQ(c->current_bar().close, 100.0);  // and then serves from the new copy
    EXPECT_EQ(w.refills, before + 1);
    push(w.store, 1);  // an append is a write too
    c->current();
    EXPECT_EQ(c->window.count(), 11u);
}

TEST(BarWindow, SkipAndResetReadWhereTheCursorLands) {
    Watched w(3 * window);
    auto c = w.cell.borrow_mut();
    c->advance();
    c->skip(CtxSkip::bar_index(2 * window + 1));  // outside the window: refilled there
    const int before = w.refills;
    EXPECT_EQ(c->current_bar().close, 2.0 * window + 1);
    EXPECT_EQ(w.refills, before + 1);
    c->reset();
    EXPECT_EQ(c->advance(), 0u);
    EXPECT_EQ(c->current_bar().close, 0.0);
    EXPECT_EQ(w.refills, before + 2);
}

TEST(BarWindow, AStoreShrunkBehindTheCursorHasNoBarThere) {
    Watched w(window);
    auto c = w.cell.borrow_mut();
    for (int i = 0; i < 5; ++i) c->advance();
    w.store.write([](std::vector<OhlcvBar>& bars, auto&) { bars.resize(3); });
    EXPECT_FATAL(c->current_bar(), "No bar at the cursor: bar_index 4 is past the last bar");
    EXPECT_EQ(c->advance(), std::nullopt);
    EXPECT_EQ(c->bar_index, 4u);
}

TEST(BarWindow, APoisonedStoreServesNothing) {
    Watched w(10);
    auto c = w.cell.borrow_mut();
    c->advance();
    EXPECT_THROW(w.store.write([](auto&, auto&) -> int { zelto_core::fatal("boom"); }), FatalError);
    // The bars ahead were copied before the failed write: none of them may be served now.
    EXPECT_FATAL_CONTAINS(c->current_bar(), "poisoned");
    EXPECT_FATAL_CONTAINS(c->advance(), "poisoned");
    EXPECT_EQ(c->bar_index, 0u);
}

TEST(BarWindow, TwoCursorsOnOneStoreEachSeeEveryWrite) {
    Watched a(window + 4);
    Watched b(0, a.store);
    auto first = a.cell.borrow_mut();
    auto second = b.cell.borrow_mut();
    first->advance();
    second->advance();
    second->advance();
    a.store.write([](std::vector<OhlcvBar>& bars, auto&) {
        bars[0].close = -1.0;
        bars[1].close = -2.0;
    });
    EXPECT_EQ(first->current_bar().close, -1.0);
    EXPECT_EQ(second->current_bar().close, -2.0);
    EXPECT_EQ(a.refills, 2);
    EXPECT_EQ(b.refills, 2);
}
