// backtest/backtest.h: the engine record of one back-test (Backtest) and the steps that move it bar by
// bar over the shared cursor: prices, fills against the open lots, the mark to market, signals and
// the batch replay.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "backtest/orderbook.h"
#include "backtest/signal.h"
#include "backtest/trade.h"
#include "core/ctx.h"
#include "core/ohlcv_bar.h"

namespace zelto_core {

struct BacktestSummary;

/// What the bar steps take from the cursor: the bar's open and close, and the symbol's min_tick.
struct BarPrices {
    double open;
    double close;
    double min_tick;
};

/// What an Equity_pct signal asks for: the order's tag (the bar index text) and its size.
struct EquityPctOrder {
    std::string tag;
    double size;
};

/* One back-test. A bar runs as: the cursor advances; on_bar_open (two NaN slots, prices, the fill at
   the open unless orders are processed on close); the strategy's signal, if any; on_bar_close
   (prices again, the fill at the close when orders are processed on close). Every fill step ends
   with the mark to market, which writes the bar's two slots.

   The record lives in its own cell (BacktestCell) and shares the cursor cell with the Python Ctx,
   other back-tests and indicators. Each step borrows the cursor and the book only for its own
   read or change; none is held across a step. */
struct Backtest {
    std::deque<Trade> closed_trades;     ///< in closing order; only appended to
    std::deque<Trade> open_trades;       ///< oldest first
    std::vector<double> equity_list;     ///< per bar: initial_capital + net_profit + open_profit
    std::vector<double> net_equity_list; ///< per bar: initial_capital + net_profit
    double initial_capital = 1000.0;     ///< never changes
    bool process_orders_on_close = false;
    bool debug = false;                  ///< kept, never read
    CtxCell ctx;
    OrderBookCell order_book;
    double current_price = nan;  ///< the bar's close rounded to the min tick
    double open_profit = 0.0;    ///< sum of the open lots' pnl at the last mark to market
    double net_profit = 0.0;     ///< sum of the closed lots' pnl
    double gross_profit = 0.0;   ///< sum of the positive closed pnl
    double gross_loss = 0.0;     ///< sum of |pnl| of the closed lots that are not positive
    uint64_t winning_trades = 0; ///< closes with pnl > 0
    uint64_t losing_trades = 0;  ///< closes with pnl 0, negative or NaN
    double position_size = 0.0;  ///< net contracts of the open lots, rounded after every change
    double last_equity_pct = 0.0;  ///< fraction of the last Equity_pct signal that passed the change test

    /// A fresh back-test on the cursor: an empty book with the cursor symbol's min_qty (read once).
    Backtest(CtxCell ctx, double initial_capital, bool process_orders_on_close, bool debug);

    // ---- iteration ----
    /// The cursor's advance rule and then on_bar_open: the new bar index, or none (nothing changed)
    /// when the source has no further bar.
    std::optional<uint64_t> next();
    /// Runs every bar up to the skip target with no signal (open and close steps); the target is
    /// clamped to the last bar, and a target at or behind the cursor does nothing.
    void skip(const CtxSkip& skip);

    // ---- bar steps (FatalError on a TradeError, a missing bar or a borrow conflict) ----
    void on_bar_open();
    void on_bar_close();
    /// current_price from the bar's close, the book's fill_price from its close or open; the bar as
    /// the store holds it now.
    void update_prices();
    /// update_prices with the prices already read.
    void set_prices(const BarPrices& prices);
    /// The cursor's advance rule and then open_bar with the bar reached: its prices, or none (nothing
    /// changed) at the end of the data.
    std::optional<BarPrices> open_next_bar();
    /// on_bar_open with the prices already read.
    void open_bar(const BarPrices& prices);
    /// on_bar_close with the prices already read.
    void close_bar(const BarPrices& prices);
    /// The bar's two NaN slots.
    void open_slots();
    /// The fill of on_bar_open, after its prices.
    void fill_at_open();
    /// The fill of on_bar_close, after its prices.
    void fill_at_close();
    /// Room in both lists for a slot per bar up to the end of the series.
    void grow_lists();
    /// Fills every pending order, oldest first, then marks the open lots to market.
    [[nodiscard]] TradeResult process_orders();
    /// Closes a lot at the fill price and books its result.
    [[nodiscard]] TradeResult close_trade(Trade trade, std::optional<std::string> tag);
    /// Opens a lot of `size` at the fill price.
    [[nodiscard]] TradeResult open_trade(double size, std::optional<std::string> tag);
    /// The event of a fill made now.
    TradeEvent fill_event(std::optional<std::string> tag) const;

    // ---- signals ----
    /// At most one queued order for the signal.
    void signal(Signal signal);
    /// The order that moves the position to x of the equity, or none.
    std::optional<EquityPctOrder> equity_pct_order(double x);
    /// Per slot: advance the cursor (stop at the end of the data), on_bar_open, the slot's signal,
    /// on_bar_close.
    void signal_list(const std::vector<SignalSlot>& slots);

    // ---- read-outs ----
    /// The last equity slot, or initial_capital before the first bar.
    double equity() const noexcept;
    /// The last net-equity slot, or initial_capital before the first bar.
    double net_equity() const noexcept;
    /// pnl of every closed lot, in closing order.
    std::vector<double> pnl_list() const;
    /// The open lots, oldest first, then the closed ones in closing order.
    std::vector<Trade> trades() const;

    /// Defined with the summary and the Pine export.
    BacktestSummary summary(double risk_free_rate) const;
    std::string to_pine() const;
};

using BacktestCell = RcCell<Backtest>;

}  // namespace zelto_core
