// tests/cpp/backtest_test.cpp: the engine record after each step, fills against the open lots, the
// mark to market, signal sizing, the batch replay and the skip loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "backtest/backtest.h"
#include "tests/cpp/expect.h"
#include "tests/cpp/allocation_count.h"

using namespace zelto_core;

namespace zelto_core {
/// Plants lots that no operation makes, to reach the engine's guards against them.
struct BacktestTestAccess {
    // Pushes straight onto open_trades_, so no fill, id or entry check runs; the lot is exactly
    // what the test builds, including one with no entry or one that already has an exit.
    static void plant_open_lot(Backtest& bt, Trade lot) { bt.open_trades_.push_back(std::move(lot)); }
};
}  // namespace zelto_core

namespace {

constexpr double NaN = zelto_core::nan;

/// Bars with the given open and close prices.
std::vector<OhlcvBar> bars_of(const std::vector<std::pair<double, double>>& open_close) {
    std::vector<OhlcvBar> out;
    for (auto [o, c] : open_close) {
        // Only open and close are set; high, low and volume keep whatever OhlcvBar defaults to,
        // since the engine here prices fills and marks from open and close only.
        OhlcvBar b;
        b.open = o;
        b.close = c;
        out.push_back(b);
    }
    return out;
}

Backtest backtest_on(const std::vector<std::pair<double, double>>& open_close, Sym sym = {}, bool on_close = false,
                     double capital = 1000.0) {
    // Only the cursor's cell is kept, so the engine's ctx() is the sole way back to it; the last
    // argument is the debug flag, off for every engine this helper builds.
    return Backtest(new_ctx(ArcOhlcv::from_bars(bars_of(open_close)), std::move(sym)).cell, capital, on_close, false);
}

/// One bar as a Python loop drives it: advance and open, the signal if any, close.
void step(Backtest& bt, std::optional<Signal> s = std::nullopt) {
    // next() advances the cursor and runs the open step; a failed ASSERT returns from this helper
    // alone, so the calling test carries on.
    ASSERT_TRUE(bt.next());
    if (s) bt.signal(std::move(*s));
    bt.on_bar_close();
}

Sym sym_with(double min_tick, double min_qty, double price_scale) {
    Sym s;
    s.min_tick = min_tick;
    s.min_qty = min_qty;
    s.price_scale = price_scale;
    return s;
}

void expect_event(const TradeEvent& e, std::optional<std::string> id, uint64_t order_bar, uint64_t fill_bar,
                  double price) {
    // Every event in these tests carries no comment, so that field is checked against nullopt each
    // time.
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.comment, std::nullopt);
    EXPECT_EQ(e.order_bar_index, order_bar);
    EXPECT_EQ(e.fill_bar_index, fill_bar);
    EXPECT_EQ(e.price, price);
}

uint64_t bar_index(const Backtest& bt) { return bt.ctx().borrow_shared()->bar_index; }

const std::vector<std::pair<double, double>> worked_bars = {{10, 11}, {12, 13}, {14, 15}, {16, 15}};

// ---- construction -----------------------------------------------------------------------------

TEST(Backtest, StartsFlatWithAnEmptyBookOnTheSameCursor) {
    auto handle = new_ctx(ArcOhlcv::from_bars(bars_of(worked_bars)), sym_with(0.5, 0.01, 2.0));
    // The handle is kept so the test can check the engine shares its cell and then change the
    // symbol behind the book's back.
    Backtest bt(handle.cell, 500.0, true, true);
    EXPECT_TRUE(bt.ctx().same_cell(handle.cell));
    EXPECT_EQ(bt.initial_capital(), 500.0);
    EXPECT_TRUE(bt.process_orders_on_close());
    EXPECT_TRUE(bt.debug());
    EXPECT_EQ(bt.equity(), 500.0);
    EXPECT_EQ(bt.net_equity(), 500.0);
    EXPECT_TRUE(std::isnan(bt.current_price()));
    EXPECT_EQ(bt.position_size(), 0.0);
    EXPECT_EQ(bt.last_equity_pct(), 0.0);
    auto book = bt.order_book().borrow_shared();
    EXPECT_EQ(book->min_qty, 0.01);
    EXPECT_TRUE(book->debug);
    EXPECT_TRUE(std::isnan(book->fill_price));

    // The book keeps the min_qty it was built with.
    handle.cell.borrow_mut()->sym.min_qty = 5.0;
    EXPECT_EQ(book->min_qty, 0.01);
}

// ---- the worked example -----------------------------------------------------------------------

TEST(Backtest, WorkedExampleAtTheOpen) {
    Backtest bt = backtest_on(worked_bars);
    // A Size order given on bar 0 fills at bar 1's open of 12; bar 0's slot is written before any
    // fill, so it holds the initial capital.
    step(bt, Signal::Size(2));
    EXPECT_EQ(bt.equity_list(), (std::vector<double>{1000}));
    step(bt, Signal::Size(-3));
    EXPECT_EQ(bt.open_trades().size(), 1u);
    EXPECT_EQ(bt.open_trades()[0].pnl, 2.0);  // (13 - 12) * 2
    step(bt, Signal::Close_all());
    step(bt);

    // Marked at each close: bar 1 is 1000 + (13 - 12) * 2; bar 2 is 1000 + 4 closed - 1 open on
    // the short from 14 to 15; bar 3 is 1000 + 4 - 2 once the short closes at 16.
    EXPECT_EQ(bt.equity_list(), (std::vector<double>{1000, 1002, 1003, 1002}));
    // Net equity counts closed results only: 1000, then 1004 after the long closes at 14, then
    // 1002 after the short closes at 16.
    EXPECT_EQ(bt.net_equity_list(), (std::vector<double>{1000, 1000, 1004, 1002}));
    EXPECT_EQ(bt.net_profit(), 2.0);
    EXPECT_EQ(bt.gross_profit(), 4.0);
    EXPECT_EQ(bt.gross_loss(), 2.0);
    EXPECT_EQ(bt.winning_trades(), 1u);
    EXPECT_EQ(bt.losing_trades(), 1u);
    EXPECT_EQ(bt.position_size(), 0.0);
    EXPECT_EQ(bt.open_profit(), 0.0);
    EXPECT_TRUE(bt.open_trades().empty());

    ASSERT_EQ(bt.closed_trades().size(), 2u);
    const Trade& a = bt.closed_trades()[0];
    EXPECT_EQ(a.size, 2.0);
    EXPECT_EQ(a.pnl, 4.0);
    expect_event(*a.entry, std::nullopt, 0, 1, 12);
    expect_event(*a.exit, std::nullopt, 1, 2, 14);
    const Trade& b = bt.closed_trades()[1];
    EXPECT_EQ(b.size, -1.0);
    EXPECT_EQ(b.pnl, -2.0);
    expect_event(*b.entry, std::nullopt, 1, 2, 14);
    expect_event(*b.exit, std::nullopt, 2, 3, 16);

    EXPECT_EQ(bt.pnl_list(), (std::vector<double>{4, -2}));
    auto book = bt.order_book().borrow_shared();
    // One id per signal: 0 for Size(2), 1 for Size(-3), 2 for Close_all, which sizes itself to the
    // open short.
    EXPECT_EQ(book->next_id, 3u);
    EXPECT_EQ(book->find(2)->size, 1.0);  // Close_all of the short lot
    EXPECT_TRUE(book->pending.empty());
}

TEST(Backtest, RecordAfterEachStepAtTheOpen) {
    Backtest bt = backtest_on(worked_bars);
    step(bt, Signal::Size(2));
    // At the open step the fill price is the bar's open, while current_price already shows the
    // bar's close used for the mark.
    ASSERT_TRUE(bt.next());  // bar 1 opens: the order fills at 12 and the slots are written at once
    EXPECT_EQ(bt.current_price(), 13.0);
    EXPECT_EQ(bt.order_book().borrow_shared()->fill_price, 12.0);
    EXPECT_EQ(bt.equity_list().back(), 1002.0);
    EXPECT_EQ(bt.net_equity_list().back(), 1000.0);
    EXPECT_EQ(bt.open_profit(), 2.0);
    EXPECT_EQ(bt.position_size(), 2.0);
    bt.on_bar_close();  // nothing pending: the close step only takes prices again
    EXPECT_EQ(bt.equity_list(), (std::vector<double>{1000, 1002}));
    EXPECT_EQ(bt.open_trades().size(), 1u);
}

TEST(Backtest, RecordAfterEachStepOnClose) {
    // With orders processed on close, an order given on a bar fills at that same bar's close, and
    // the bar's equity slot stays NaN until on_bar_close runs.
    Backtest bt = backtest_on(worked_bars, {}, true);
    ASSERT_TRUE(bt.next());
    ASSERT_EQ(bt.equity_list().size(), 1u);
    EXPECT_TRUE(std::isnan(bt.equity_list()[0]));  // open until the close step
    EXPECT_TRUE(std::isnan(bt.net_equity_list()[0]));
    EXPECT_EQ(bt.order_book().borrow_shared()->fill_price, 11.0);  // the close
    bt.signal(Signal::Size(2));
    bt.on_bar_close();
    ASSERT_EQ(bt.open_trades().size(), 1u);
    expect_event(*bt.open_trades()[0].entry, std::nullopt, 0, 0, 11);  // given and filled on bar 0
    EXPECT_EQ(bt.equity_list(), (std::vector<double>{1000}));
    EXPECT_EQ(bt.open_trades()[0].pnl, 0.0);

    step(bt, Signal::Size(-2));
    ASSERT_EQ(bt.closed_trades().size(), 1u);
    EXPECT_EQ(bt.closed_trades()[0].pnl, 4.0);  // (13 - 11) * 2
    expect_event(*bt.closed_trades()[0].exit, std::nullopt, 1, 1, 13);
    EXPECT_EQ(bt.equity_list(), (std::vector<double>{1000, 1004}));
}

TEST(Backtest, AnOrderQueuedBeforeTheFirstBarCountsAsGivenOnBarZero) {
    Backtest bt = backtest_on(worked_bars);
    // No bar is open yet; the fill at the first open still records bar 0 as the order bar.
    bt.signal(Signal::Size(1));
    ASSERT_TRUE(bt.next());
    ASSERT_EQ(bt.open_trades().size(), 1u);
    expect_event(*bt.open_trades()[0].entry, std::nullopt, 0, 0, 10);
}

// ---- matching ---------------------------------------------------------------------------------

TEST(Backtest, PartialCloseKeepsTheLotAndItsEntry) {
    Backtest bt = backtest_on({{9, 9}, {10, 10}, {12, 12}, {12, 12}});
    // The lot of 3 fills at 10 on bar 1; the order of -1 fills at 12 on bar 2 and takes 1 off it,
    // for (12 - 10) * 1 = 2.
    step(bt, Signal::Size(3));
    step(bt, Signal::Size(-1));
    step(bt);
    ASSERT_EQ(bt.open_trades().size(), 1u);
    EXPECT_EQ(bt.open_trades()[0].size, 2.0);
    EXPECT_EQ(bt.open_trades()[0].entry->price, 10.0);
    ASSERT_EQ(bt.closed_trades().size(), 1u);
    const Trade& part = bt.closed_trades()[0];
    EXPECT_EQ(part.size, 1.0);
    EXPECT_EQ(part.pnl, 2.0);
    EXPECT_EQ(part.entry->price, 10.0);
    EXPECT_EQ(part.entry->fill_bar_index, 1u);
    EXPECT_EQ(part.exit->price, 12.0);
    EXPECT_EQ(bt.position_size(), 2.0);
    EXPECT_EQ(bt.winning_trades(), 1u);
}

TEST(Backtest, APartlyClosedShortLotKeepsItsSign) {
    // The short of -3 enters at 10; the +2 fills at 8 and closes two of its units, leaving -1 with
    // its original entry.
    Backtest bt = backtest_on({{10, 10}, {10, 10}, {8, 8}, {8, 8}});
    step(bt, Signal::Size(-3));
    step(bt, Signal::Size(2));
    step(bt);
    ASSERT_EQ(bt.open_trades().size(), 1u);
    EXPECT_EQ(bt.open_trades()[0].size, -1.0);
    EXPECT_EQ(bt.closed_trades()[0].size, -2.0);
    EXPECT_EQ(bt.closed_trades()[0].pnl, 4.0);  // (8 - 10) * -2
    EXPECT_EQ(bt.position_size(), -1.0);
}

TEST(Backtest, OppositeOrdersConsumeTheOldestLotsFirst) {
    Backtest bt = backtest_on({{10, 10}, {10, 10}, {11, 11}, {12, 12}, {13, 13}});
    step(bt, Signal::Size(1));
    step(bt, Signal::Size(2));  // pyramiding: a second lot
    step(bt, Signal::Size(-4));  // closes 1, then 2, and opens -1 with the rest
    step(bt);
    ASSERT_EQ(bt.closed_trades().size(), 2u);
    EXPECT_EQ(bt.closed_trades()[0].size, 1.0);
    EXPECT_EQ(bt.closed_trades()[0].entry->price, 10.0);
    EXPECT_EQ(bt.closed_trades()[1].size, 2.0);
    EXPECT_EQ(bt.closed_trades()[1].entry->price, 11.0);
    ASSERT_EQ(bt.open_trades().size(), 1u);
    EXPECT_EQ(bt.open_trades()[0].size, -1.0);
    EXPECT_EQ(bt.open_trades()[0].entry->price, 12.0);
    EXPECT_EQ(bt.position_size(), -1.0);
}

TEST(Backtest, ATieClosesFullyAndOpensNothing) {
    // The long enters at 10 and exits at 10, so its result is 0; exactly opposite sizes leave no
    // remainder to open.
    Backtest bt = backtest_on({{10, 10}, {10, 10}, {10, 10}});
    step(bt, Signal::Size(2));
    step(bt, Signal::Size(-2));
    step(bt);
    EXPECT_TRUE(bt.open_trades().empty());
    ASSERT_EQ(bt.closed_trades().size(), 1u);
    EXPECT_EQ(bt.closed_trades()[0].pnl, 0.0);
    EXPECT_EQ(bt.losing_trades(), 1u);  // a zero result counts as losing
    EXPECT_EQ(bt.gross_loss(), 0.0);
    EXPECT_EQ(bt.winning_trades(), 0u);
}

TEST(Backtest, ZeroOrdersAndCloseAllWhileFlatUseIdsAndOpenNothing) {
    // Both signals take an id even though nothing is open: Close_all while flat gives order 0,
    // Size(0) gives order 1.
    Backtest bt = backtest_on({{10, 10}, {10, 10}, {10, 10}});
    step(bt, Signal::Close_all());
    step(bt, Signal::Size(0));
    step(bt);
    EXPECT_TRUE(bt.open_trades().empty());
    EXPECT_TRUE(bt.closed_trades().empty());
    auto book = bt.order_book().borrow_shared();
    EXPECT_EQ(book->next_id, 2u);
    EXPECT_TRUE(std::signbit(book->find(0)->size));  // -0.0 without a known min_qty
}

TEST(Backtest, CloseAllWhileFlatIsPlusZeroWithAKnownMinQty) {
    // The signal is given before any bar; with min_qty known the flat Close_all order is sized
    // +0.0 instead of -0.0.
    Backtest bt = backtest_on({{10, 10}}, sym_with(NaN, 1.0, 1.0));
    bt.signal(Signal::Close_all());
    EXPECT_FALSE(std::signbit(bt.order_book().borrow_shared()->find(0)->size));
}

TEST(Backtest, ARemainderBelowAKnownMinQtyIsDropped) {
    // The order of -1.5 closes the whole lot of 1; the -0.5 left over is below min_qty 1 and opens
    // nothing.
    Backtest bt = backtest_on({{10, 10}, {10, 10}, {11, 11}, {11, 11}}, sym_with(NaN, 1.0, 1.0));
    step(bt, Signal::Size(1));
    step(bt, Signal::Size(-1.5));
    step(bt);
    EXPECT_EQ(bt.closed_trades().size(), 1u);
    EXPECT_TRUE(bt.open_trades().empty());
    EXPECT_EQ(bt.position_size(), 0.0);
}

TEST(Backtest, MissingPricesBecomeZero) {
    // Bar 1's open is NaN, so the lot enters at 0; bar 2's close is NaN, so it marks at 0, for a
    // result of (0 - 0) * 1.
    Backtest bt = backtest_on({{10, 10}, {NaN, 12}, {11, NaN}});
    step(bt, Signal::Size(1));
    step(bt);
    EXPECT_EQ(bt.open_trades()[0].entry->price, 0.0);  // a NaN open fills at 0.0
    ASSERT_TRUE(bt.next());
    EXPECT_EQ(bt.current_price(), 0.0);  // a NaN close marks at 0.0
    EXPECT_EQ(bt.open_trades()[0].pnl, 0.0);
    EXPECT_EQ(bt.equity_list().back(), 1000.0);
}

TEST(Backtest, PricesRoundToTheMinTick) {
    // With min_tick 0.5 both 10.26 and 10.74 land on 10.5, for the fill as well as the mark.
    Backtest bt = backtest_on({{10.26, 10.74}, {10.26, 10.74}}, sym_with(0.5, NaN, NaN));
    step(bt, Signal::Size(1));
    ASSERT_TRUE(bt.next());
    EXPECT_EQ(bt.current_price(), 10.5);
    EXPECT_EQ(bt.open_trades()[0].entry->price, 10.5);
}

// ---- fatal cases ------------------------------------------------------------------------------

TEST(Backtest, ANaNOrderWhileFlatIsAnInvalidTradeSize) {
    // The NaN order given on bar 0 fails when it fills at bar 1's open; by then bar 1's slots
    // exist but are never filled in.
    Backtest bt = backtest_on({{10, 10}, {10, 10}});
    step(bt, Signal::Size(NaN));
    EXPECT_FATAL(bt.next(), "Back-test step failed: InvalidTradeSize(NaN)");
    EXPECT_EQ(bt.equity_list().size(), 2u);  // the bar was opened, its slots keep NaN
    EXPECT_TRUE(std::isnan(bt.equity_list().back()));
}

TEST(Backtest, ANaNOrderAgainstOpenLotsFailsInThePartialClose) {
    // With a lot of 1 open, the NaN order fails while closing part of it, and the lot is left as
    // it was.
    Backtest bt = backtest_on({{10, 10}, {10, 10}, {10, 10}});
    step(bt, Signal::Size(1));
    step(bt, Signal::Size(NaN));
    EXPECT_FATAL(bt.next(), "Back-test step failed: InvalidTradeSize(NaN)");
    EXPECT_EQ(bt.open_trades().size(), 1u);
    EXPECT_EQ(bt.open_trades()[0].size, 1.0);
}

TEST(Backtest, ANaNOrderIsDroppedWithAKnownMinQty) {
    // With min_qty 1 known, the NaN order is dropped, so nothing opens and equity stays at the
    // initial capital.
    Backtest bt = backtest_on({{10, 10}, {10, 10}}, sym_with(NaN, 1.0, 1.0));
    step(bt, Signal::Size(NaN));
    step(bt);
    EXPECT_TRUE(bt.open_trades().empty());
    EXPECT_EQ(bt.equity_list().back(), 1000.0);
}

TEST(Backtest, AnOnCloseFailureIsFatalToo) {
    // On close the failure surfaces in on_bar_close, since that is where the order fills.
    Backtest bt = backtest_on({{10, 10}}, {}, true);
    ASSERT_TRUE(bt.next());
    bt.signal(Signal::Size(NaN));
    EXPECT_FATAL(bt.on_bar_close(), "Back-test step failed: InvalidTradeSize(NaN)");
}

TEST(Backtest, AnInactiveOpenLotIsNotActive) {
    // The mark to market refuses a lot without an entry, in the fill at the open and at the close.
    for (bool on_close : {false, true}) {
        Backtest bt = backtest_on({{10, 10}}, {}, on_close);
        ASSERT_TRUE(bt.next());
        BacktestTestAccess::plant_open_lot(bt, Trade{});  // no entry
        if (on_close) EXPECT_FATAL(bt.on_bar_close(), "Back-test step failed: NotActive");
        else EXPECT_FATAL(bt.on_bar_open(), "Back-test step failed: NotActive");
        EXPECT_TRUE(std::isnan(bt.equity())) << on_close;  // stopped before the slots
    }

    // The fill refuses to close a lot that already has an exit.
    Backtest bt = backtest_on({{10, 10}});
    Trade closed;
    // Both events are set, so the lot counts as closed although it sits in the open list.
    closed.entry = TradeEvent{};
    closed.exit = TradeEvent{};
    closed.size = 1.0;
    BacktestTestAccess::plant_open_lot(bt, closed);
    bt.signal(Signal::Size(-1));
    EXPECT_FATAL(bt.next(), "Back-test step failed: NotActive");
    EXPECT_TRUE(bt.open_trades().empty());  // taken off for the close, which refused it
    EXPECT_TRUE(bt.closed_trades().empty());
}

TEST(Backtest, AQueuedIdMissingFromTheBookIsFatal) {
    Backtest bt = backtest_on({{10, 10}});
    // Id 42 is queued without any order of that id in the book, so the fill at the next open
    // cannot find it.
    bt.order_book().borrow_mut()->pending.push_back(42);
    EXPECT_FATAL(bt.next(), "Order should exist");
}

/// What Python may do between next() and on_bar_close().
enum class Between { nothing, rewrite_bar, rewrite_other_bar, move_cursor, append_bar };

struct CloseCase {
    Between between;
    double price;  ///< current_price and, on close, fill_price after the close step
};

class CloseStepReadsTheBarAsItIsNow : public testing::TestWithParam<CloseCase> {};

TEST_P(CloseStepReadsTheBarAsItIsNow, AfterWhateverRanSinceTheOpen) {
    const ArcOhlcv store = ArcOhlcv::from_bars(bars_of({{10, 11}, {12, 13}, {14, 15}}));
    // Orders on close, so on_bar_close both marks and sets the fill price from the bar it finds
    // then.
    Backtest bt(new_ctx(store, std::nullopt).cell, 1000.0, true, false);
    step(bt);
    ASSERT_TRUE(bt.next());  // bar 1
    switch (GetParam().between) {
    case Between::nothing: break;
    case Between::rewrite_bar: store.write([](std::vector<OhlcvBar>& bars, Timeframe&) { bars[1].close = 20; }); break;
    case Between::rewrite_other_bar:
        store.write([](std::vector<OhlcvBar>& bars, Timeframe&) { bars[2].close = 30; });
        break;
    // Another user of the same cell moves the cursor on to bar 2, so the close step reads bar 2's
    // close of 15.
    case Between::move_cursor: bt.ctx().borrow_mut()->advance(); break;
    case Between::append_bar:
        // Appending a bar leaves bar 1 in place, so the close step still reads 13.
        store.write([](std::vector<OhlcvBar>& bars, Timeframe&) { bars.push_back(bars.back()); });
        break;
    }
    bt.on_bar_close();
    EXPECT_EQ(bt.current_price(), GetParam().price);
    EXPECT_EQ(bt.order_book().borrow_shared()->fill_price, GetParam().price);
}

INSTANTIATE_TEST_SUITE_P(Changes, CloseStepReadsTheBarAsItIsNow, testing::Values(
    CloseCase{Between::nothing, 13},
    CloseCase{Between::rewrite_bar, 20},
    CloseCase{Between::rewrite_other_bar, 13},
    CloseCase{Between::move_cursor, 15},  // a Ctx on the same cell went on
    CloseCase{Between::append_bar, 13}));

TEST(Backtest, CloseStepAfterTheBarWasRemovedIsFatal) {
    const ArcOhlcv store = ArcOhlcv::from_bars(bars_of({{10, 11}, {12, 13}}));
    // Orders at the open, yet on_bar_close still reads the bar under the cursor, which pop_back
    // has just removed.
    Backtest bt(new_ctx(store, std::nullopt).cell, 1000.0, false, false);
    step(bt);
    ASSERT_TRUE(bt.next());
    store.write([](std::vector<OhlcvBar>& bars, Timeframe&) { bars.pop_back(); });
    EXPECT_FATAL_CONTAINS(bt.on_bar_close(), "No bar at the cursor");
}

TEST(Backtest, NoBarAtTheCursorIsFatal) {
    // An empty store gives next() false, and an explicit open step then finds no bar.
    Backtest bt = backtest_on({});
    EXPECT_FALSE(bt.next());
    EXPECT_FATAL_CONTAINS(bt.on_bar_open(), "No bar at the cursor");
}

TEST(Backtest, AStepWhileTheCursorIsBorrowedIsFatal) {
    Backtest bt = backtest_on(worked_bars);
    {
        auto held = bt.ctx().borrow_mut();
        // next() takes a mutable borrow, so it fails against the held one with "Already borrowed";
        // on_bar_close only needs a shared borrow, so it reports the mutable one instead.
        EXPECT_THROW_MSG(bt.next(), bind::BorrowError, "Already borrowed");
        EXPECT_THROW_MSG(bt.on_bar_close(), bind::BorrowError, "Already mutably borrowed");
    }
    auto shared = bt.ctx().borrow_shared();
    // Only a shared borrow is held now, and signal_list still fails, so it needs a mutable borrow.
    EXPECT_THROW_MSG(bt.signal_list({SignalSlot{}}), bind::BorrowError, "Already borrowed");
}

// ---- signals and sizing -----------------------------------------------------------------------

TEST(Backtest, EquityPctSizesATargetAndTagsTheBar) {
    Backtest bt = backtest_on({{100, 100}, {100, 100}, {100, 100}, {100, 100}});
    // Half of equity 1000 at price 100 is 5 contracts; the tag is the bar index the order was
    // sized on.
    step(bt, Signal::Equity_pct(0.5));
    step(bt, Signal::Equity_pct(0.5));  // no change: no order
    auto book = bt.order_book().borrow_shared();
    EXPECT_EQ(book->next_id, 1u);
    EXPECT_EQ(book->find(0)->size, 5.0);
    EXPECT_EQ(book->find(0)->tag, "0");
    EXPECT_EQ(bt.open_trades()[0].entry->id, "0");
    EXPECT_EQ(bt.last_equity_pct(), 0.5);
}

TEST(Backtest, LongThenShortReversesThePosition) {
    Backtest bt = backtest_on({{100, 100}, {100, 100}, {110, 110}, {110, 110}});
    // Long targets the full equity: 1000 / 100 is 10 contracts, filled on bar 1.
    step(bt, Signal::Long());
    step(bt);
    bt.next();
    EXPECT_EQ(bt.position_size(), 10.0);
    bt.signal(Signal::Short());
    bt.on_bar_close();
    // -(equity / price) - position: equity 1100 at 110 is 10 contracts the other way.
    EXPECT_EQ(bt.order_book().borrow_shared()->find(1)->size, -20.0);
    EXPECT_EQ(bt.order_book().borrow_shared()->find(1)->tag, "2");
    step(bt);
    EXPECT_EQ(bt.position_size(), -10.0);
    EXPECT_EQ(bt.closed_trades().size(), 1u);
}

TEST(Backtest, LongCloseAllLongPlacesNoSecondLong) {
    Backtest bt = backtest_on({{100, 100}, {100, 100}, {100, 100}, {100, 100}});
    step(bt, Signal::Long());
    step(bt, Signal::Close_all());
    // Close_all leaves the last fraction at 1.0, so this Long fails the change test and places
    // nothing; only ids 0 and 1 are used and the position stays flat.
    step(bt, Signal::Long());
    EXPECT_EQ(bt.order_book().borrow_shared()->next_id, 2u);
    EXPECT_EQ(bt.position_size(), 0.0);
}

TEST(Backtest, EquityPctZeroAfterALongClosesIt) {
    Backtest bt = backtest_on({{100, 100}, {100, 100}, {100, 100}});
    step(bt, Signal::Long());
    // The target moves from 1.0 to 0.0, so an order of -10 closes the long at the next open.
    step(bt, Signal::Equity_pct(0.0));
    step(bt);
    EXPECT_EQ(bt.position_size(), 0.0);
    EXPECT_TRUE(bt.open_trades().empty());
}

struct ChangeCase {
    double last, x;
    bool places;
};

class EquityPctChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(EquityPctChange, PlacesAnOrderOnlyForAChangeOfTheFraction) {
    const auto& c = GetParam();
    Backtest bt = backtest_on({{100, 100}});
    ASSERT_TRUE(bt.next());
    // A NaN c.last makes the last fraction NaN, which the check below accepts only through isnan.
    bt.signal(Signal::Equity_pct(c.last));  // from 0.0: passes the change test unless c.last is 0.0
    if (std::isnan(c.last)) ASSERT_TRUE(std::isnan(bt.last_equity_pct()));
    else ASSERT_EQ(bt.last_equity_pct(), c.last);
    const uint64_t before = bt.order_book().borrow_shared()->next_id;
    bt.signal(Signal::Equity_pct(c.x));
    EXPECT_EQ(bt.order_book().borrow_shared()->next_id - before, c.places ? 1u : 0u);
    // The fraction is kept whenever the change test passes.
    const double kept = c.places || std::abs(c.x - c.last) >= 0.00001 ? c.x : c.last;
    if (std::isnan(kept)) EXPECT_TRUE(std::isnan(bt.last_equity_pct()));
    else EXPECT_EQ(bt.last_equity_pct(), kept);
}

INSTANTIATE_TEST_SUITE_P(Table, EquityPctChange, ::testing::Values(
    ChangeCase{0.0, 0.0, false},        // flat to flat
    ChangeCase{0.0, 0.000009, false},   // below the threshold
    ChangeCase{0.0, 0.00001, true},     // exactly the threshold goes on
    ChangeCase{0.0, -0.00001, true},
    ChangeCase{1.0, 1.000001, false},
    ChangeCase{NaN, 1.0, true},         // a NaN last fraction goes on
    ChangeCase{0.0, NaN, true},         // a NaN fraction after a number: an order of NaN size
    ChangeCase{NaN, NaN, false}));      // NaN after NaN: nothing

TEST(Backtest, EquityPctBeforeTheFirstBarQueuesANaNOrderTaggedZero) {
    Backtest bt = backtest_on({{100, 100}});
    // No bar has been seen, so the price is unknown and the target size comes out NaN; the order
    // is still placed and tagged with bar 0.
    bt.signal(Signal::Long());
    auto book = bt.order_book().borrow_shared();
    ASSERT_EQ(book->next_id, 1u);
    EXPECT_TRUE(std::isnan(book->find(0)->size));
    EXPECT_EQ(book->find(0)->tag, "0");
}

TEST(Backtest, NoOrderWithoutPositiveEquity) {
    // Capital 0 stops sizing before the change test, so neither an order nor a new fraction is
    // recorded.
    Backtest bt = backtest_on({{100, 100}}, {}, false, 0.0);
    bt.next();
    bt.signal(Signal::Long());
    EXPECT_EQ(bt.order_book().borrow_shared()->next_id, 0u);
    EXPECT_EQ(bt.last_equity_pct(), 0.0);  // stopped before the change test
}

TEST(Backtest, HoldChangesNothing) {
    Backtest bt = backtest_on({{100, 100}});
    bt.next();
    bt.signal(Signal::Hold());
    EXPECT_EQ(bt.order_book().borrow_shared()->next_id, 0u);
}

TEST(Backtest, SizeSignalsRoundWithTheBooksCopyOfMinQty) {
    Backtest bt = backtest_on({{100, 100}}, sym_with(NaN, 0.001, 1000.0));
    // The expected size keeps six decimals, finer than both min_qty 0.001 and price_scale 1000.
    bt.signal(Signal::Size(0.1234567));
    EXPECT_EQ(bt.order_book().borrow_shared()->find(0)->size, 0.123457);
}

/* A preset symbol's price_scale is 1 / min_tick, not a quantity step: BTC_USD has min_tick 1 and
   price_scale 1, so rounding quantities with it would make a 0.025 BTC order nothing and a 0.5 lot
   a whole coin. Quantities round to the book's size scale. */
TEST(Backtest, PresetSymbolsTradeFractionalQuantities) {
    // Equity 1000 at price 40000 gives a target of 0.025 contracts, which survives rounding.
    Backtest bt = backtest_on({{40000, 40000}, {40000, 40000}, {40000, 40000}}, Sym::btc_usd());
    step(bt, Signal::Long());
    step(bt);
    ASSERT_EQ(bt.open_trades().size(), 1u);
    EXPECT_EQ(bt.open_trades()[0].size, 0.025);
    EXPECT_EQ(bt.position_size(), 0.025);

    Backtest lot = backtest_on({{40000, 40000}, {40000, 40000}, {40000, 40000}}, Sym::btc_usd());
    step(lot, Signal::Size(0.5));
    step(lot, Signal::Close_all());
    step(lot);
    EXPECT_EQ(lot.closed_trades().size(), 1u);
    EXPECT_EQ(lot.closed_trades()[0].size, 0.5);
    EXPECT_TRUE(lot.open_trades().empty());
    EXPECT_EQ(lot.position_size(), 0.0);
}

TEST(Backtest, PositionSizeRoundsToTheSizeScale) {
    Backtest bt = backtest_on({{3, 3}, {3, 3}, {3, 3}}, sym_with(NaN, 0.000001, 1.0));
    // 1000 / 3 is 333.333..., kept to six decimals both in the lot and in the position.
    step(bt, Signal::Long());  // 1000 / 3 contracts
    step(bt);
    EXPECT_EQ(bt.open_trades()[0].size, 333.333333);
    EXPECT_EQ(bt.position_size(), 333.333333);
}

/* With orders processed on close the bar's equity slot is NaN until its close step; Equity_pct
   signals given in between size from the bar before, or from the initial capital on the first bar. */
TEST(Backtest, EquityPctOnCloseSizesFromTheSlotBefore) {
    Backtest bt = backtest_on({{100, 100}, {100, 200}, {100, 200}}, {}, true);
    step(bt, Signal::Long());
    ASSERT_EQ(bt.open_trades().size(), 1u);
    // Sized and filled at bar 0's close of 100: 1000 / 100 = 10.
    EXPECT_EQ(bt.open_trades()[0].size, 10.0);  // 1000 / 100
    step(bt);
    // Bar 1 closes at 200: 1000 + (200 - 100) * 10 = 2000.
    EXPECT_EQ(bt.equity_list(), (std::vector<double>{1000, 2000}));
    ASSERT_TRUE(bt.next());
    EXPECT_TRUE(std::isnan(bt.equity()));  // still shown as NaN
    bt.signal(Signal::Short());  // -(2000 / 200) - 10
    EXPECT_EQ(bt.order_book().borrow_shared()->find(1)->size, -20.0);
    bt.on_bar_close();
    EXPECT_EQ(bt.position_size(), -10.0);
}

// ---- batch replay and skip --------------------------------------------------------------------

TEST(Backtest, SignalListMatchesTheBarByBarLoop) {
    const std::vector<std::optional<Signal>> signals = {Signal::Size(2), Signal::Size(-3), Signal::Close_all(),
                                                        std::nullopt};
    Backtest loop = backtest_on(worked_bars);
    for (const auto& s : signals) step(loop, s);

    Backtest batch = backtest_on(worked_bars);
    std::vector<SignalSlot> slots;
    for (const auto& s : signals) slots.push_back(s ? SignalSlot::of(*s) : SignalSlot{});
    batch.signal_list(slots);

    // The batch replay must produce the same records as driving the engine bar by bar through
    // step.
    EXPECT_EQ(batch.equity_list(), loop.equity_list());
    EXPECT_EQ(batch.net_equity_list(), loop.net_equity_list());
    EXPECT_EQ(batch.pnl_list(), loop.pnl_list());
    EXPECT_EQ(batch.net_profit(), loop.net_profit());
    EXPECT_EQ(bar_index(batch), 3u);
}

struct LongReplay {
    bool on_close;
    size_t bars;
    size_t slots;  ///< given to signal_list; the loop runs min(bars, slots) bars
};

class SignalListOverManyBars : public testing::TestWithParam<LongReplay> {};

TEST_P(SignalListOverManyBars, MatchesTheBarByBarLoop) {
    // Enough bars that the replay reads the store in several pieces, each bar with its own prices.
    const LongReplay c = GetParam();
    std::vector<std::pair<double, double>> prices;
    for (size_t i = 0; i < c.bars; ++i)
        prices.emplace_back(100.0 + static_cast<double>(i % 17), 101.0 + static_cast<double>(i % 13));
    std::vector<SignalSlot> slots(c.slots);
    // Every seventh slot carries a signal, alternating Long at multiples of 14 with Short in
    // between; all other slots stay empty.
    for (size_t i = 0; i < c.slots; i += 7) slots[i] = SignalSlot::of(i % 14 == 0 ? Signal::Long() : Signal::Short());

    Backtest loop = backtest_on(prices, {}, c.on_close);
    // The loop runs only as many bars as both the data and the slots allow, matching where the
    // batch stops.
    for (size_t i = 0; i < std::min(c.bars, c.slots); ++i) step(loop, slots[i].signal());
    Backtest batch = backtest_on(prices, {}, c.on_close);
    batch.signal_list(slots);

    EXPECT_EQ(batch.equity_list(), loop.equity_list());
    EXPECT_EQ(batch.net_equity_list(), loop.net_equity_list());
    EXPECT_EQ(batch.pnl_list(), loop.pnl_list());
    EXPECT_EQ(batch.position_size(), loop.position_size());
    EXPECT_EQ(bar_index(batch), bar_index(loop));
}

INSTANTIATE_TEST_SUITE_P(Replays, SignalListOverManyBars, testing::Values(
    LongReplay{false, 300, 300}, LongReplay{true, 300, 300},
    LongReplay{false, 300, 200},    // stops inside a piece
    LongReplay{true, 257, 400}));   // runs out of bars first

TEST(Backtest, SignalListDropsSlotsBeyondTheData) {
    Backtest bt = backtest_on({{10, 10}, {10, 10}});
    // Five slots over two bars: both bars run and place one order each, and the rest are dropped.
    bt.signal_list(std::vector<SignalSlot>(5, SignalSlot::of(Signal::Size(1))));
    EXPECT_EQ(bt.equity_list().size(), 2u);
    EXPECT_EQ(bt.order_book().borrow_shared()->next_id, 2u);
    // The cursor is already on the last bar, so a second replay opens nothing and places nothing.
    bt.signal_list(std::vector<SignalSlot>(3, SignalSlot::of(Signal::Size(1))));  // finished: nothing
    EXPECT_EQ(bt.equity_list().size(), 2u);
    EXPECT_EQ(bt.order_book().borrow_shared()->next_id, 2u);
}

TEST(Backtest, SignalListStartsAfterTheCursor) {
    Backtest bt = backtest_on(worked_bars);
    step(bt);
    // The cursor sits on bar 0, so the single slot runs on bar 1 and its order waits for bar 2.
    bt.signal_list({SignalSlot::of(Signal::Size(1))});
    EXPECT_EQ(bar_index(bt), 1u);
    EXPECT_EQ(bt.order_book().borrow_shared()->pending.size(), 1u);  // given on bar 1, fills at bar 2
}

TEST(SignalSlots, FromAMapKeepOnlyKeysInRange) {
    const std::unordered_map<uint64_t, Signal> map = {
        {0, Signal::Long()}, {2, Signal::Size(3)}, {99, Signal::Short()}};
    // Key 99 lies beyond the three slots and is dropped; key 1 has no signal, so its slot stays
    // empty.
    const auto slots = signal_slots_from_map(map, 3);
    ASSERT_EQ(slots.size(), 3u);
    // Long is stored as a full-equity target: Equity_pct with payload 1.0.
    EXPECT_EQ(slots[0].kind, Signal::Kind::Equity_pct);
    EXPECT_EQ(slots[0].payload, 1.0);
    EXPECT_FALSE(slots[1].kind);
    EXPECT_EQ(slots[2].kind, Signal::Kind::Size);
    EXPECT_EQ(slots[2].payload, 3.0);
    EXPECT_TRUE(signal_slots_from_map(map, 0).empty());
}

struct SkipCase {
    const char* name;
    int start;  ///< bar the cursor is on first; -1 for a fresh cursor
    CtxSkip skip;
    int end;        ///< bar_index after the skip
    size_t opened;  ///< bars opened by the skip
};

class Skip : public ::testing::TestWithParam<SkipCase> {};

TEST_P(Skip, RunsEveryBarUpToTheTarget) {
    const auto& c = GetParam();
    Backtest bt = backtest_on(std::vector<std::pair<double, double>>(10, {10, 10}));
    // A start of -1 runs no steps; any other start steps bars 0 through start, leaving the cursor
    // on that bar.
    for (int i = 0; i <= c.start; ++i) step(bt);
    const size_t before = bt.equity_list().size();
    bt.skip(c.skip);
    EXPECT_EQ(bar_index(bt), static_cast<uint64_t>(c.end));
    EXPECT_EQ(bt.equity_list().size() - before, c.opened);
    // The cursor counts as started if the test stepped it or the skip opened at least one bar.
    EXPECT_EQ(bt.ctx().borrow_shared()->is_initialized, c.start >= 0 || c.opened > 0);
}

// Ten bars, indices 0 to 9; from a fresh cursor a skip opens bar 0 as well, which is why bars(2)
// opens three bars.
INSTANTIATE_TEST_SUITE_P(Table, Skip, ::testing::Values(
    SkipCase{"end_when_fresh", -1, CtxSkip::end(), 9, 10},         // every bar, the first included
    SkipCase{"three_bars", 5, CtxSkip::bars(3), 8, 3},             // bars 6, 7, 8
    SkipCase{"index_behind", 5, CtxSkip::bar_index(2), 5, 0},      // behind the cursor: nothing
    SkipCase{"index_beyond", 5, CtxSkip::bar_index(50), 9, 4},     // beyond the data: the last bar
    SkipCase{"index_0_when_fresh", -1, CtxSkip::bar_index(0), 0, 0},  // a fresh cursor stays unstarted
    SkipCase{"bars_when_fresh", -1, CtxSkip::bars(2), 2, 3},       // from the unstarted bar 0: bars 0, 1, 2
    SkipCase{"end_at_the_end", 9, CtxSkip::end(), 9, 0},
    SkipCase{"bars_past_2_to_64", 3, CtxSkip::bars(UINT64_MAX), 9, 6}),  // the sum is past the last bar
    [](const auto& row) { return std::string(row.param.name); });

TEST(Skip, FillsPendingOrdersOnTheWay) {
    Backtest bt = backtest_on(worked_bars);
    // The order of 2 given on bar 0 fills at bar 1's open of 12, inside the skip.
    step(bt, Signal::Size(2));
    bt.skip(CtxSkip::end());
    ASSERT_EQ(bt.open_trades().size(), 1u);
    EXPECT_EQ(bt.open_trades()[0].entry->fill_bar_index, 1u);
    // Marked at the closes: 1000 + (13 - 12) * 2 = 1002, then (15 - 12) * 2 = 6 on bars 2 and 3.
    EXPECT_EQ(bt.equity_list(), (std::vector<double>{1000, 1002, 1006, 1006}));
}

TEST(Skip, NothingOnAnEmptySeries) {
    Backtest bt = backtest_on({});
    bt.skip(CtxSkip::end());
    bt.skip(CtxSkip::bars(4));
    bt.signal_list({SignalSlot{}});
    EXPECT_TRUE(bt.equity_list().empty());
    EXPECT_FALSE(bt.ctx().borrow_shared()->is_initialized);
}

TEST(Backtest, BarsWithoutOrdersAllocateNothingButTheListsOnce) {
    // Per bar the engine copies the bar and writes its slots; the lists are sized for the series once.
    auto count = [](size_t bars, bool loop) {
        Backtest bt = backtest_on(std::vector<std::pair<double, double>>(bars, {10, 10}));
        step(bt, Signal::Size(1));  // one open lot to mark at every bar
        // One slot fewer than the bars, since bar 0 was already stepped to open the lot.
        const std::vector<SignalSlot> slots(bars - 1);
        const size_t before = allocations;
        if (loop) {
            while (bt.next()) bt.on_bar_close();
        } else {
            bt.signal_list(slots);
        }
        EXPECT_EQ(bt.equity_list().size(), bars);
        return allocations - before;
    };
    for (bool loop : {false, true}) {
        // An equal count for 10 and 5000 bars shows that nothing per bar allocates.
        EXPECT_EQ(count(10, loop), count(5000, loop)) << loop;
        EXPECT_LE(count(10, loop), 4u) << loop;  // the two lists, and the fill of the lot
    }
}

TEST(Backtest, TradesListOpenLotsBeforeClosedOnes) {
    Backtest bt = backtest_on(std::vector<std::pair<double, double>>(8, {10, 10}));
    // Fills at bars 1, 2 and 3 open three lots; the -2 at bar 4 closes the two oldest; bars 5 and
    // 6 open two more.
    for (double size : {1.0, 1.0, 1.0, -2.0, 1.0, 1.0}) step(bt, Signal::Size(size));
    step(bt);
    const auto trades = bt.trades();
    ASSERT_EQ(trades.size(), 5u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(trades[i].is_active()) << i;
        // Open lots come first, oldest first: the lot filled on bar 3, then those filled on bars 5
        // and 6.
        EXPECT_EQ(trades[i].entry->fill_bar_index, i == 0 ? 3u : i + 4) << i;  // oldest first
    }
    EXPECT_EQ(trades[3].entry->fill_bar_index, 1u);  // then in closing order
    EXPECT_EQ(trades[4].entry->fill_bar_index, 2u);
}

}  // namespace
