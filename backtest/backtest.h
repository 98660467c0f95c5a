// backtest/backtest.h: the engine of one back-test (Backtest): the operations that move it bar by bar
// over the shared cursor (iteration, bar steps, signals, the batch replay) and its read-outs.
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
   (prices again, the fill at the close when orders are processed on close). A fill is two steps:
   every pending order is filled, then the open lots are marked to market, which writes the bar's
   two slots.

   The record lives in its own cell (BacktestCell) and shares the cursor cell with the Python Ctx,
   other back-tests and indicators. Each step borrows the cursor and the book only for its own
   read or change; none is held across a step. */
class Backtest {
public:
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

    // ---- signals ----
    /// At most one queued order for the signal.
    void signal(Signal signal);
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

    /// Per bar: initial_capital + net_profit + open_profit; NaN until the bar's fill.
    const std::vector<double>& equity_list() const noexcept { return equity_list_; }
    /// Per bar: initial_capital + net_profit; NaN until the bar's fill.
    const std::vector<double>& net_equity_list() const noexcept { return net_equity_list_; }
    /// Oldest first.
    const std::deque<Trade>& open_trades() const noexcept { return open_trades_; }
    /// In closing order; only appended to.
    const std::deque<Trade>& closed_trades() const noexcept { return closed_trades_; }
    double initial_capital() const noexcept { return initial_capital_; }
    bool process_orders_on_close() const noexcept { return process_orders_on_close_; }
    bool debug() const noexcept { return debug_; }
    /// The bar's close rounded to the min tick; NaN before the first bar's prices.
    double current_price() const noexcept { return current_price_; }
    /// Sum of the open lots' pnl at the last mark to market.
    double open_profit() const noexcept { return open_profit_; }
    /// Sum of the closed lots' pnl.
    double net_profit() const noexcept { return net_profit_; }
    /// Sum of the positive closed pnl.
    double gross_profit() const noexcept { return gross_profit_; }
    /// Sum of |pnl| of the closed lots that are not positive.
    double gross_loss() const noexcept { return gross_loss_; }
    /// Closes with pnl > 0.
    uint64_t winning_trades() const noexcept { return winning_trades_; }
    /// Closes with pnl 0, negative or NaN.
    uint64_t losing_trades() const noexcept { return losing_trades_; }
    /// Net contracts of the open lots, rounded after every change.
    double position_size() const noexcept { return position_size_; }
    /// Fraction of the last Equity_pct signal that passed the change test.
    double last_equity_pct() const noexcept { return last_equity_pct_; }
    /// The shared cursor: a handle, so its holders may still borrow it exclusively.
    const CtxCell& ctx() const noexcept { return ctx_; }
    /// The order book, shared in the same way.
    const OrderBookCell& order_book() const noexcept { return order_book_; }

private:
    /// Tests only: plants lots that no operation makes, to reach the guards against them.
    friend struct BacktestTestAccess;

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
    /// fill_orders, then mark_to_market; an error of either is fatal.
    void fill_and_mark();
    /// Room in both lists for a slot per bar up to the end of the series.
    void grow_lists();
    /// Fills every pending order, oldest first; an error ends it at once, with the orders behind
    /// the failed one still pending.
    [[nodiscard]] TradeResult fill_orders();
    /// The open lots' pnl at current_price, the bar's two slots and open_profit; NotActive stops it
    /// at the first lot that is not active, before the slots are written.
    [[nodiscard]] TradeResult mark_to_market();
    /// Closes a lot at the fill price and books its result.
    [[nodiscard]] TradeResult close_trade(Trade trade, std::optional<std::string> tag);
    /// Opens a lot of `size` at the fill price.
    [[nodiscard]] TradeResult open_trade(double size, std::optional<std::string> tag);
    /// The event of a fill made now.
    TradeEvent fill_event(std::optional<std::string> tag) const;
    /// The order that moves the position to x of the equity, or none.
    std::optional<EquityPctOrder> equity_pct_order(double x);

    std::deque<Trade> closed_trades_;
    std::deque<Trade> open_trades_;
    std::vector<double> equity_list_;
    std::vector<double> net_equity_list_;
    double initial_capital_;  ///< never changes
    bool process_orders_on_close_;
    bool debug_;  ///< kept, never read
    CtxCell ctx_;
    OrderBookCell order_book_;
    double current_price_ = nan;
    double open_profit_ = 0.0;
    double net_profit_ = 0.0;
    double gross_profit_ = 0.0;
    double gross_loss_ = 0.0;
    uint64_t winning_trades_ = 0;
    uint64_t losing_trades_ = 0;
    double position_size_ = 0.0;
    double last_equity_pct_ = 0.0;
};

using BacktestCell = RcCell<Backtest>;

}  // namespace zelto_core
