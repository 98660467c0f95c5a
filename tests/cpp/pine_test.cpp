// tests/cpp/pine_test.cpp: the Pine Script export's lines, trade elements, time forms and fatal cases.
#include <gtest/gtest.h>

#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "backtest/backtest.h"
#include "backtest/pine.h"
#include "tests/cpp/expect.h"
#include "tests/cpp/text_lines.h"

using namespace zelto_core;

namespace {

// Quiet NaN passed to cursor_at marks a bar that gets no open time, so tests can place a bar the
// export must reject.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

/// Bars opening at the given offsets in milliseconds from the epoch; none for NaN.
CtxCell cursor_at(std::vector<double> offsets_ms) {
    std::vector<OhlcvBar> bars;
    for (double ms : offsets_ms) {
        OhlcvBar b;
        if (!std::isnan(ms)) {
            // The cast truncates toward zero: -0.5 ms becomes -500000 ns.
            const auto ns = static_cast<int64_t>(ms * 1e6);
            const int64_t day = DateTime::nanos_per_day;
            // Floor division keeps the nanos-of-day remainder non-negative before the epoch; for
            // ns = -500000 it gives d = -1 and a remainder of nanos_per_day - 500000.
            const int64_t d = ns >= 0 ? ns / day : -((-ns + day - 1) / day);
            b.open_time = *DateTime::from_days(d, ns - d * day);
        }
        bars.push_back(b);
    }
    // The bars go into a fresh context; tests borrow the returned cell to reach the reader that
    // pine_trade_item takes.
    return new_ctx(ArcOhlcv::from_bars(std::move(bars)), {}).cell;
}

// The fill lands one bar after the order, so the expected texts show which index the export reads:
// order_bar_index.
TradeEvent event(uint64_t order_bar) {
    TradeEvent e;
    e.order_bar_index = order_bar;
    e.fill_bar_index = order_bar + 1;
    return e;
}

// An absent entry or exit leaves that event unset, and the export writes it as na.
Trade trade(std::optional<uint64_t> entry, std::optional<uint64_t> exit, double size) {
    Trade t;
    if (entry) t.entry = event(*entry);
    if (exit) t.exit = event(*exit);
    t.size = size;
    return t;
}

// Dereferenced without a check, so only valid civil dates may be passed.
DateTime at(int64_t y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s, uint32_t ns) {
    return *DateTime::from_civil(y, mo, d, h, mi, s, ns);
}

}  // namespace

TEST(Pine, TradeItems) {
    // Bar 2 opens half a millisecond before the epoch and the fourth case expects -1, so the
    // export floors to whole milliseconds rather than truncating to 0; no case refers to bar 3,
    // which has no open time.
    const CtxCell ctx = cursor_at({1000, 2500, -0.5, NaN});
    const auto reader = ctx.borrow_shared();
    const struct {
        const char* what;
        uint64_t position;
        Trade t;
        const char* want;
    } cases[] = {
        {"closed long", 0, trade(0, 1, 2), R"(Trade.new(id="0", entry_open_time_ms=1000, exit_open_time_ms=2500, size=2))"},
        {"open short", 7, trade(1, {}, -0.25), R"(Trade.new(id="7", entry_open_time_ms=2500, exit_open_time_ms=na, size=-0.25))"},
        {"no entry event", 2, trade({}, 0, 1.5), R"(Trade.new(id="2", entry_open_time_ms=na, exit_open_time_ms=1000, size=1.5))"},
        {"half a millisecond before the epoch rounds down", 3, trade(2, {}, 1),
         R"(Trade.new(id="3", entry_open_time_ms=-1, exit_open_time_ms=na, size=1))"},
    };
    // The id string comes from the position argument, not from the trade.
    for (const auto& c : cases) EXPECT_EQ(pine_trade_item(c.position, c.t, *reader->reader), c.want) << c.what;
}

TEST(Pine, TradeItemFailures) {
    const CtxCell ctx = cursor_at({1000, NaN});
    const auto reader = ctx.borrow_shared();
    // Order bar 5 lies past both bars; in the second call the exit orders on bar 1, the bar built
    // from NaN with no open time.
    EXPECT_FATAL(pine_trade_item(0, trade(5, {}, 1), *reader->reader), "Pine export: no bar at order_bar_index 5");
    EXPECT_FATAL(pine_trade_item(0, trade(0, 1, 1), *reader->reader),
                 "Pine export: the bar at order_bar_index 1 has no open_time");
}

TEST(Pine, Script) {
    // Bars one hour apart, so the expected times read 0, 3600000 and 7200000 ms.
    const CtxCell ctx = cursor_at({0, 3'600'000, 7'200'000});
    const std::deque<Trade> open{trade(2, {}, -0.25)};
    const std::deque<Trade> closed{trade(0, 1, 1), trade(1, 2, 0.5)};
    // The fractional capital and the 120 ms of the clock both show up in the header lines checked
    // below.
    const std::string text = pine_script(1000.5, open, closed, ctx, at(2024, 5, 6, 7, 8, 9, 120'000'000));
    const std::vector<std::string> ls = lines(text);
    ASSERT_EQ(ls.size(), 27u);
    EXPECT_EQ(ls[0], "//@version=5");
    EXPECT_EQ(ls[1], "strategy(\"Strategy export\", overlay=true, initial_capital=1000.5, default_qty_type = "
                     "strategy.percent_of_equity, default_qty_value = 100)");
    EXPECT_EQ(ls[2], "// Generated at 2024-05-06T07:08:09.120Z");
    EXPECT_EQ(ls[3].substr(0, 3), "// ");
    EXPECT_EQ(ls[3].find("http"), std::string::npos);
    // Whitespace-only lines are compared exactly so that a change in indentation fails the test.
    EXPECT_EQ(ls[11], "        ");
    // Open trades first: the closed ones are numbered after them.
    EXPECT_EQ(ls[12], "trades = array.from<Trade>("
                      R"(Trade.new(id="0", entry_open_time_ms=7200000, exit_open_time_ms=na, size=-0.25),)"
                      R"(Trade.new(id="1", entry_open_time_ms=0, exit_open_time_ms=3600000, size=1),)"
                      R"(Trade.new(id="2", entry_open_time_ms=3600000, exit_open_time_ms=7200000, size=0.5)))");
    EXPECT_EQ(ls[26], "    ");
    // The script ends without a trailing newline.
    EXPECT_NE(text.back(), '\n');
    // Without trades only line 13 changes.
    const std::string none = pine_script(1000, {}, {}, ctx, at(2024, 5, 6, 7, 8, 9, 0));
    EXPECT_EQ(lines(none)[12], "trades = array.from<Trade>()");
    // A whole-number capital prints with no decimal part.
    EXPECT_NE(lines(none)[1].find("initial_capital=1000, "), std::string::npos);  // no fraction
    // With zero nanoseconds the fraction of the second is left out.
    EXPECT_EQ(lines(none)[2], "// Generated at 2024-05-06T07:08:09Z");
    // Every line after the trades array is the same whether or not there are trades.
    for (size_t i = 13; i < 27; ++i) EXPECT_EQ(lines(none)[i], ls[i]) << "line " << i + 1;
}

TEST(Pine, CursorTakenExclusivelyIsFatal) {
    const CtxCell ctx = cursor_at({0, 1});
    const std::deque<Trade> open{trade(0, {}, 1)};
    // While this mutable borrow is held, the export's shared borrow fails, but only once a trade
    // needs a bar lookup.
    const auto held = ctx.borrow_mut();
    EXPECT_THROW_MSG(pine_script(1000, open, {}, ctx, at(2024, 1, 1, 0, 0, 0, 0)), bind::BorrowError, "Already mutably borrowed");
    // Without trades the cursor is never taken.
    EXPECT_NO_THROW(pine_script(1000, {}, {}, ctx, at(2024, 1, 1, 0, 0, 0, 0)));
}

TEST(Pine, ClockReadsAsUtc) {
    const int64_t before = std::time(nullptr);
    // utc_now is bracketed between two std::time calls, so its seconds count from the Unix epoch
    // as time() does.
    const int64_t now = utc_now().epoch_seconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::time(nullptr));
}

TEST(Pine, OrderBarsOfTheEngine) {
    // At the open an order given on bar k fills on bar k + 1 but is looked up at bar k; on close both
    // are bar k.
    for (bool on_close : {false, true}) {
        std::vector<OhlcvBar> bars(4);
        for (size_t i = 0; i < bars.size(); ++i) {
            bars[i].open = bars[i].close = 10.0 + static_cast<double>(i);
            // Bar i opens i seconds after the epoch, so its open time in ms is i * 1000; open
            // equals close, so the fill price does not matter.
            bars[i].open_time = *DateTime::from_days(0, static_cast<int64_t>(i) * 1'000'000'000);
        }
        // The third argument selects the on_close mode under test.
        Backtest bt(new_ctx(ArcOhlcv::from_bars(std::move(bars)), {}).cell, 1000.0, on_close, false);
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(bt.next());
            if (k == 0) bt.signal(Signal::Size(2));
            // Size 2 on bar 0, then -2 on bar 1, closes the position: one closed trade, no open
            // one.
            if (k == 1) bt.signal(Signal::Size(-2));
            bt.on_bar_close();
        }
        const std::vector<std::string> ls = lines(to_pine(bt));
        // The same line is expected in both modes, so entry and exit times come from the order
        // bars 0 and 1, not from the fill bars.
        EXPECT_EQ(ls[12], R"(trades = array.from<Trade>(Trade.new(id="0", entry_open_time_ms=0, exit_open_time_ms=1000, size=2)))")
            << "on close: " << on_close;
        // rfind from position 0 tests only the prefix, because the timestamp varies.
        EXPECT_EQ(ls[2].rfind("// Generated at ", 0), 0u);
    }
}
