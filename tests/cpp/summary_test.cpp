// tests/cpp/summary_test.cpp: the derived figures of the summary record and the printout's blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "backtest/backtest.h"
#include "backtest/summary.h"
#include "tests/cpp/expect.h"

using zelto_core::BacktestSummary;
using zelto_core::summary_cell_text;

namespace {

// Used in the case tables as the expected value that means "the result must be NaN"; NaN never
// compares equal, so the loops check those cases with std::isnan instead of by equality.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Builds a summary straight from an equity curve, with no engine behind it, so that derive
// computes the Sharpe and Sortino ratios from the returns between consecutive slots.
BacktestSummary with_equity(std::vector<double> equity, double rate = 0.0) {
    BacktestSummary s;
    s.initial_capital = 100;
    s.equity_list = std::move(equity);
    // Both lists hold the same curve, so the expected ratios hold whichever of the two lists
    // derive reads.
    s.net_equity_list = s.equity_list;
    s.derive(rate);
    return s;
}

/// A summary with counts and totals set, derived.
BacktestSummary with_totals(double gross_profit, double gross_loss, uint64_t wins, uint64_t losses, uint64_t open) {
    // Fills only the counts and totals that the count ratios read, keeping them consistent: net =
    // gross profit minus gross loss, and closed = wins plus losses. The capital of 1000 makes the
    // percentages easy to check: a net of 20 gives 0.02.
    BacktestSummary s;
    s.initial_capital = 1000;
    s.gross_profit = gross_profit;
    s.gross_loss = gross_loss;
    s.net_profit = gross_profit - gross_loss;
    s.winning_trades = wins;
    s.losing_trades = losses;
    s.closed_trades = wins + losses;
    s.open_trades = open;
    s.derive(0.0);
    return s;
}

}  // namespace

// The expected values match a population standard deviation of the returns. For {100, 50, 100} the
// returns are -0.5 and 1.0, with mean 0.25 and deviation 0.75, so Sharpe is 1/3. Sortino divides
// the mean of all returns by the deviation of the negative returns about their own mean. For {100,
// 75, 37.5, 75} that is (1/12) / 0.125 = 2/3.
TEST(BacktestSummary, RatiosOfTheReturns) {
    const struct {
        const char* what;
        std::vector<double> equity;
        double rate, sharpe, sortino;
    } cases[] = {
        {"one negative return: downside variance 0", {100, 50, 100}, 0.0, 1.0 / 3, NaN},
        {"the numerator is the mean of all returns", {100, 75, 37.5, 75}, 0.0, (1.0 / 12) / std::sqrt(0.4305555555555556), 2.0 / 3},
        {"mean 0 at rate 0", {100, 110, 99}, 0.0, 0.0, NaN},
        {"the rate is subtracted once, unscaled", {100, 110, 99}, 0.1, -1.0, NaN},
        {"constant equity", {100, 100, 100}, 0.0, NaN, NaN},
        {"a single slot", {100}, 0.0, NaN, NaN},
        {"a NaN slot", {100, NaN, 120}, 0.0, NaN, NaN},
    };
    for (const auto& c : cases) {
        const BacktestSummary s = with_equity(c.equity, c.rate);
        for (auto [got, want, name] : {std::tuple{s.sharpe_ratio, c.sharpe, " sharpe"}, std::tuple{s.sortino_ratio, c.sortino, " sortino"}}) {
            // A NaN expectation needs a NaN result; any other expectation is compared within
            // 1e-12.
            if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << c.what << name << " gave " << got;
            else EXPECT_NEAR(got, want, 1e-12) << c.what << name;
        }
        EXPECT_EQ(s.risk_free_rate, c.rate);
    }
    // The returns are -0.1, -0.1 and 0.1, with mean -1/30 and deviation about 0.0943, which gives
    // about -0.354.
    EXPECT_NEAR(with_equity({100, 90, 81, 89.1}).sharpe_ratio, -0.354, 5e-4);
}

TEST(BacktestSummary, RatiosOfTheCounts) {
    // One closed winner and one open lot: the open lot counts in the win rate's divisor only.
    BacktestSummary s = with_totals(30, 0, 1, 0, 1);
    // Total trades adds the open lot to the closed ones: 1 + 1.
    EXPECT_EQ(s.total_trades, 2u);
    EXPECT_EQ(s.win_rate, 0.5);
    // The average trade divides the profit by the closed trades only: 30 / 1.
    EXPECT_EQ(s.avg_trade, 30.0);
    EXPECT_TRUE(std::isnan(s.profit_factor));  // gross_loss 0
    EXPECT_TRUE(std::isnan(s.avg_losing_trade));
    EXPECT_TRUE(std::isnan(s.avg_win_loss_ratio));

    // Profit factor 30 / 10 = 3. Average win 30 / 3 = 10, average loss 10 / 2 = 5, and their ratio
    // is 2. The percentages are taken against capital 1000: 20 → 0.02 and 10 → 0.01.
    s = with_totals(30, 10, 3, 2, 0);
    EXPECT_EQ(s.profit_factor, 3.0);
    EXPECT_EQ(s.avg_winning_trade, 10.0);
    EXPECT_EQ(s.avg_losing_trade, 5.0);
    EXPECT_EQ(s.avg_win_loss_ratio, 2.0);
    EXPECT_EQ(s.net_profit_pct, 0.02);
    EXPECT_EQ(s.gross_loss_pct, 0.01);

    s = with_totals(0, -0.0, 0, 0, 0);  // -0.0 is a zero divisor too
    EXPECT_TRUE(std::isnan(s.profit_factor));
    EXPECT_TRUE(std::isnan(s.win_rate));
    EXPECT_TRUE(std::isnan(s.avg_trade));

    s = with_totals(5, 5, 1, 1, 0);
    s.initial_capital = 0;  // no zero test on the capital
    // derive has to run again after the capital changes, because the percentages are stored
    // fields, not computed on read.
    s.derive(0);
    EXPECT_TRUE(std::isinf(s.gross_profit_pct));
    EXPECT_TRUE(std::isnan(s.net_profit_pct));  // 0 / 0
}

TEST(SummaryPrintout, CellText) {
    EXPECT_EQ(summary_cell_text(12.345, -0.0, " USD", "%"), "12.35 USD\n-0.00%");  // 12.345 lies above the tie
    // A NaN value prints as "NaN", and the unit text after it is still appended.
    EXPECT_EQ(summary_cell_text(NaN, NaN, " ?", "%"), "NaN ?\nNaN%");
}

TEST(SummaryPrintout, RedirectedHasNaturalWidthsAndNoEscapes) {
    BacktestSummary s = with_totals(30, 10, 3, 2, 0);
    // Default options, not a terminal: no colour codes, and no chart size is given.
    const auto blocks = s.print_blocks({}, std::nullopt);
    for (const std::string& b : blocks) EXPECT_EQ(b.find('\x1b'), std::string::npos);
    // The label column is 26 wide with its margins, set by its longest label.
    EXPECT_EQ(blocks[0].substr(0, 28), "+--------------------------+");
    EXPECT_NE(blocks[0].find("| Ratio Avg Win / Avg Loss | 2.00"), std::string::npos);
    // No symbol is set, so the amount carries " ?" as its unit. The net percentage 0.02 is printed
    // times 100, as 2.00%, on the cell's second line.
    EXPECT_NE(blocks[0].find("| Net Profit               | 20.00 ? |\n|                          | 2.00%   |"),
              std::string::npos);
}

// Colours come from the 256-colour escape "38;5;n". Values above the threshold (0 for net profit,
// 0.5 for win rate, 1.0 for profit factor) get 10, values below get 9, and values at the threshold
// or NaN get 15.
TEST(SummaryPrintout, HeadlineColoursBySign) {
    const struct {
        const char* what;
        double net_profit, win_rate, profit_factor;
        const char *net, *rate, *factor;
    } cases[] = {
        {"above the thresholds", 1, 0.75, 1.5, "10", "10", "10"},
        {"below them", -1, 0.25, 0.5, "9", "9", "9"},
        {"at them", 0, 0.5, 1.0, "15", "15", "15"},
        {"NaN orders with nothing", NaN, NaN, NaN, "15", "15", "15"},
    };
    for (const auto& c : cases) {
        BacktestSummary s;
        s.net_profit = c.net_profit;
        s.win_rate = c.win_rate;
        s.profit_factor = c.profit_factor;
        const std::string headline = s.print_blocks({.terminal = true}, std::nullopt)[1];
        // Block 1 is the headline. Its values row is the line after the first "├" separator line.
        const size_t values = headline.find("\n├");
        ASSERT_NE(values, std::string::npos);
        const std::string row = headline.substr(headline.find('\n', values + 1) + 1);
        auto code = [](const char* n) { return "\x1b[38;5;" + std::string(n) + "m\x1b[1m "; };
        // Columns in order: net profit, closed trades (white), win rate, profit factor, avg trade (white).
        size_t at = 0;
        for (const std::string& want : {code(c.net), code("15"), code(c.rate), code(c.factor), code("15")}) {
            at = row.find("\x1b[38;5;", at);
            ASSERT_NE(at, std::string::npos) << c.what;
            EXPECT_EQ(row.substr(at, want.size()), want) << c.what;
            // The next search starts one past this match, so each colour code is taken in column
            // order.
            ++at;
        }
        // The labels are bold only.
        EXPECT_NE(headline.find("│\x1b[1m Net Profit"), std::string::npos) << c.what;
    }
}

TEST(SummaryPrintout, ChartSizeIsChecked) {
    BacktestSummary s;
    // The check applies to each dimension on its own: a width of 31 fails even with a tall height.
    // The message names both the requested size and the smallest allowed.
    EXPECT_FATAL(s.print_blocks({}, zelto_core::chart::Size{31, 60}), "chart size 31x60 is below the smallest, 32x3");
    EXPECT_FATAL(s.print_blocks({}, zelto_core::chart::Size{32, 2}), "chart size 32x2 is below the smallest, 32x3");
    EXPECT_NO_THROW(s.print_blocks({}, zelto_core::chart::Size{32, 3}));
}

// ---- built from the engine --------------------------------------------------------------------

namespace {

using namespace zelto_core;

// Each close becomes a bar whose open equals its close, so fills at the next open happen at the
// previous close price. The test cases rely on this when tracing fills.
Backtest engine_on(std::vector<double> closes, Sym sym = {}, double capital = 1000.0) {
    std::vector<OhlcvBar> bars;
    for (double c : closes) {
        OhlcvBar b;
        b.open = c;
        b.close = c;
        bars.push_back(b);
    }
    return Backtest(new_ctx(ArcOhlcv::from_bars(std::move(bars)), std::move(sym)).cell, capital, false, false);
}

// Advances one bar (failing the test if none is left), places the optional signal during it, then
// closes the bar. A signal placed on bar n fills at the open of bar n + 1.
void bar(Backtest& bt, std::optional<Signal> s = std::nullopt) {
    ASSERT_TRUE(bt.next());
    if (s) bt.signal(std::move(*s));
    bt.on_bar_close();
}

}  // namespace

TEST(BacktestSummary, BeforeAnyBar) {
    // No bar has been processed yet, so both equities are the capital and every ratio has a zero
    // or missing divisor.
    const BacktestSummary s = summarize(engine_on({1, 2}), 0.0);
    EXPECT_EQ(s.equity, 1000.0);
    EXPECT_EQ(s.net_equity, 1000.0);
    EXPECT_EQ(s.total_trades + s.winning_trades + s.losing_trades, 0u);
    for (double v : {s.win_rate, s.profit_factor, s.avg_trade, s.avg_winning_trade, s.avg_losing_trade,
                     s.avg_win_loss_ratio, s.sharpe_ratio, s.sortino_ratio})
        EXPECT_TRUE(std::isnan(v));
}

TEST(BacktestSummary, EquityFallsBackToTheCapital) {
    Backtest bt = engine_on({10, 20}, {}, 100.0);
    const BacktestSummary empty = summarize(bt, 0.0);
    EXPECT_EQ(empty.equity, 100.0);
    EXPECT_EQ(empty.net_equity, 100.0);
    bt.signal(Signal::Size(2));  // fills at the open of bar 0
    bar(bt, Signal::Size(-1));
    bar(bt);  // half closes at the open of bar 1, 10 up; the other half is 10 up at its close
    const BacktestSummary s = summarize(bt, 0.0);
    // Two units bought at 10 are now worth 20 each: 100 + 10 + 10 = 120. Net equity only counts
    // the half already closed: 100 + 10 = 110.
    EXPECT_EQ(s.equity, 120.0);
    EXPECT_EQ(s.net_equity, 110.0);
}

// Size 1 fills at 10 on bar 1 and is closed at 12 on bar 3, for a profit of 2. A new lot opens at
// 9 on bar 4 and is still open at the second summary.
TEST(BacktestSummary, ASnapshotOfTheEngine) {
    Sym sym = Sym::btc_usd();
    Backtest bt = engine_on({10, 10, 12, 12, 9, 9}, sym);
    bar(bt, Signal::Size(1));  // fills at the open of bar 1
    bar(bt);
    bar(bt, Signal::Size(-1));  // closes at 12
    bar(bt, Signal::Size(1));   // opens again at 9
    const BacktestSummary first = summarize(bt, 0.0);
    bar(bt);
    const BacktestSummary second = summarize(bt, 0.25);

    EXPECT_EQ(first.equity_list.size(), 4u);
    EXPECT_EQ(second.equity_list.size(), 5u);  // later bars do not reach the first
    EXPECT_EQ(first.closed_trades, 1u);
    EXPECT_EQ(first.open_trades, 0u);
    EXPECT_EQ(second.open_trades, 1u);
    EXPECT_EQ(second.trades.size(), 2u);
    EXPECT_TRUE(second.trades.front().is_active());  // open lots come first
    EXPECT_TRUE(second.trades.back().is_closed());
    EXPECT_EQ(first.net_profit, 2.0);
    EXPECT_EQ(first.win_rate, 1.0);
    // One winner divided by one closed trade plus one open lot.
    EXPECT_EQ(second.win_rate, 0.5);  // the open lot counts in the divisor
    EXPECT_EQ(second.risk_free_rate, 0.25);
    EXPECT_EQ(second.sym.currency, sym.currency);
    EXPECT_EQ(second.sym.ticker_id, sym.ticker_id);
}

TEST(BacktestSummary, CursorTakenExclusivelyIsFatal) {
    Backtest bt = engine_on({1});
    const auto held = bt.ctx().borrow_mut();
    // While the context is held exclusively, summarize cannot borrow it and throws, instead of
    // reading the cursor.
    EXPECT_THROW_MSG(summarize(bt, 0.0), bind::BorrowError, "Already mutably borrowed");
}

TEST(BacktestSummary, OpenLotsComeBeforeClosedOnes) {
    // Three lots opened, the first two closed, two more opened.
    Backtest bt = engine_on({10, 11, 12, 13, 14, 15, 16, 17});
    // The six signals fill at the opens of bars 1 to 6. Sizes 1, 1, 1 open lots at bars 1, 2 and
    // 3. Size -2 closes the two oldest lots, then 1 and 1 open lots at bars 5 and 6.
    for (double size : {1.0, 1.0, 1.0, -2.0, 1.0, 1.0}) bar(bt, Signal::Size(size));
    // One more bar, so the last signal, placed on bar 5, gets its fill at bar 6.
    bar(bt);
    const BacktestSummary s = summarize(bt, 0.0);
    EXPECT_EQ(s.open_trades, 3u);
    EXPECT_EQ(s.closed_trades, 2u);
    ASSERT_EQ(s.trades.size(), 5u);
    const uint64_t fills[] = {3, 5, 6, 1, 2};  // entry fill bars: open lots oldest first, then closed in order
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.trades[i].is_active(), i < 3) << i;
        EXPECT_EQ(s.trades[i].entry->fill_bar_index, fills[i]) << i;
    }
}
