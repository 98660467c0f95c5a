// backtest/backtest.cpp: the engine's bar steps, fills and mark to market, signal handling, and the
// batch replay and skip loops.
#include "backtest/backtest.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/fatal.h"

namespace zelto_core {

namespace {

[[noreturn, gnu::noinline]] void fail_step(const TradeError& e) { fatal("Back-test step failed: " + e.debug_text()); }

}  // namespace

Backtest::Backtest(CtxCell ctx, double initial_capital, bool process_orders_on_close, bool debug)
    : initial_capital_(initial_capital),
      process_orders_on_close_(process_orders_on_close),
      debug_(debug),
      ctx_(std::move(ctx)),
      order_book_(OrderBookCell::make(OrderBook::make(ctx_.borrow_shared()->sym.min_qty, debug))) {}

// ---- iteration ----------------------------------------------------------------------------------

namespace {

BarPrices prices_of(const OhlcvBar& bar, const CtxRecord& cursor) { return {bar.open, bar.close, cursor.sym.min_tick}; }

}  // namespace

std::optional<uint64_t> Backtest::next() {
    const std::optional<BarPrices> prices = open_next_bar();
    if (!prices) return std::nullopt;
    return ctx_.borrow_shared()->bar_index;
}

std::optional<BarPrices> Backtest::open_next_bar() {
    BarPrices prices;
    {
        auto cursor = ctx_.borrow_mut();
        const OhlcvBar* bar = cursor->advance_bar();
        if (!bar) return std::nullopt;
        prices = prices_of(*bar, *cursor);
    }
    open_bar(prices);
    return prices;
}

void Backtest::skip(const CtxSkip& skip) {
    const uint64_t target = ctx_.borrow_shared()->skip_target(skip);
    while (ctx_.borrow_shared()->bar_index < target) {
        const std::optional<BarPrices> prices = open_next_bar();
        if (!prices) return;
        close_bar(*prices);
    }
}

// ---- bar steps ----------------------------------------------------------------------------------

void Backtest::on_bar_open() {
    // The slots come first: without a bar at the cursor the step fails with them already open.
    open_slots();
    update_prices();
    fill_at_open();
}

void Backtest::open_bar(const BarPrices& prices) {
    open_slots();
    set_prices(prices);
    fill_at_open();
}

void Backtest::open_slots() {
    if (equity_list_.size() == equity_list_.capacity()) [[unlikely]]
        grow_lists();
    equity_list_.push_back(nan);
    net_equity_list_.push_back(nan);
}

void Backtest::fill_at_open() {
    if (!process_orders_on_close_) fill_and_mark();
}

void Backtest::fill_and_mark() {
    if (auto e = fill_orders()) fail_step(*e);
    if (auto e = mark_to_market()) fail_step(*e);
}

void Backtest::grow_lists() {
    // A run opens one slot per bar: room for this bar and the rest of the series at once rather than
    // by doubling, which would copy the lists and touch twice the memory.
    const uint64_t rest = ctx_.borrow_shared()->bars_ahead() + 1;
    const size_t size = equity_list_.size();
    const size_t want = std::max<size_t>(size * 2, size + static_cast<size_t>(rest));
    equity_list_.reserve(want);
    net_equity_list_.reserve(want);
}

void Backtest::on_bar_close() {
    update_prices();
    fill_at_close();
}

void Backtest::close_bar(const BarPrices& prices) {
    set_prices(prices);
    fill_at_close();
}

void Backtest::fill_at_close() {
    if (process_orders_on_close_) fill_and_mark();
}

void Backtest::update_prices() {
    // Python may have run since the open step and moved the cursor or changed the store: the bar is
    // read as it is now.
    BarPrices prices;
    {
        const auto cursor = ctx_.borrow_shared();
        prices = prices_of(cursor->current(), *cursor);
    }
    set_prices(prices);
}

void Backtest::set_prices(const BarPrices& prices) {
    current_price_ = round_to_min_tick(prices.close, prices.min_tick);
    order_book_.borrow_mut()->fill_price =
        round_to_min_tick(process_orders_on_close_ ? prices.close : prices.open, prices.min_tick);
}

TradeResult Backtest::fill_orders() {
    for (;;) {
        std::optional<uint64_t> id = order_book_.borrow_mut()->take_pending();
        if (!id) break;
        Order order;
        {
            auto book = order_book_.borrow_shared();
            const Order* found = book->find(*id);
            if (!found) fatal("Order should exist");
            order = *found;
        }
        double r = order.size;  // what is still to fill
        if (r != 0) {  // a NaN remainder enters the matching too
            size_t i = 0;
            while (i < open_trades_.size()) {
                Trade& lot = open_trades_[i];
                // Ordered equality: a NaN on either side counts as opposite.
                if (signum(lot.size) == signum(r)) {
                    ++i;
                    continue;
                }
                // What the lot would keep; noise left of it closes the lot in full.
                const double n = add_quantities(lot.size, r);
                if (std::abs(r) >= std::abs(lot.size) || n == 0) {
                    Trade closed = std::move(lot);
                    open_trades_.erase(open_trades_.begin() + static_cast<std::ptrdiff_t>(i));
                    r = n;
                    if (auto e = close_trade(std::move(closed), order.tag)) return e;
                    if (r == 0) break;
                    continue;
                }
                // Partial close: the lot stays in place with its entry; a closed copy of the part goes.
                if (auto e = lot.set_size(n)) return e;
                Trade part = lot;
                part.size = std::copysign(std::abs(r), n);
                r = 0;
                if (auto e = close_trade(std::move(part), order.tag)) return e;
                break;
            }
        }
        if (r != 0) {
            const double min_qty = ctx_.borrow_shared()->sym.min_qty;
            // A remainder below a known min_qty is dropped.
            if (validate_contracts(r, min_qty))
                if (auto e = open_trade(r, std::move(order.tag))) return e;
        }
    }
    return std::nullopt;
}

TradeResult Backtest::mark_to_market() {
    const double base = initial_capital_ + net_profit_;
    double sum = 0.0;
    for (Trade& lot : open_trades_) {
        if (!lot.is_active()) return TradeError::not_active();
        lot.pnl = (current_price_ - lot.entry->price) * lot.size;
        sum += lot.pnl;
    }
    if (!equity_list_.empty()) equity_list_.back() = base + sum;
    if (!net_equity_list_.empty()) net_equity_list_.back() = base;
    open_profit_ = sum;
    return std::nullopt;
}

TradeResult Backtest::close_trade(Trade trade, std::optional<std::string> tag) {
    if (!trade.is_active()) return TradeError::not_active();
    const double pnl = (order_book_.borrow_shared()->fill_price - trade.entry->price) * trade.size;
    trade.pnl = pnl;
    trade.exit = fill_event(std::move(tag));
    net_profit_ += pnl;
    if (pnl > 0) {
        ++winning_trades_;
        gross_profit_ += pnl;
    } else {
        ++losing_trades_;
        gross_loss_ += std::abs(pnl);
    }
    const double min_qty = ctx_.borrow_shared()->sym.min_qty;
    position_size_ =
        round_contracts(add_quantities(position_size_, -trade.size), min_qty, order_book_.borrow_shared()->size_scale);
    closed_trades_.push_back(std::move(trade));
    return std::nullopt;
}

TradeResult Backtest::open_trade(double size, std::optional<std::string> tag) {
    Trade lot;
    if (auto e = lot.set_size(size)) return e;
    lot.entry = fill_event(std::move(tag));
    const double min_qty = ctx_.borrow_shared()->sym.min_qty;
    position_size_ =
        round_contracts(add_quantities(size, position_size_), min_qty, order_book_.borrow_shared()->size_scale);
    open_trades_.push_back(std::move(lot));
    return std::nullopt;
}

TradeEvent Backtest::fill_event(std::optional<std::string> tag) const {
    const uint64_t bar_index = ctx_.borrow_shared()->bar_index;
    TradeEvent event;
    event.id = std::move(tag);
    event.fill_bar_index = bar_index;
    event.price = order_book_.borrow_shared()->fill_price;
    // At the open the order was given on the bar before; an order queued before the first bar
    // counts as given on bar 0, so every event names a bar of the series.
    event.order_bar_index = process_orders_on_close_ || bar_index == 0 ? bar_index : bar_index - 1;
    return event;
}

// ---- signals ------------------------------------------------------------------------------------

void Backtest::signal(Signal s) {
    double size;
    std::optional<std::string> tag;
    switch (s.kind) {
    case Signal::Kind::Size: size = s.payload; break;
    case Signal::Kind::Equity_pct: {
        auto order = equity_pct_order(s.payload);
        if (!order) return;
        size = order->size;
        tag = std::move(order->tag);
        break;
    }
    case Signal::Kind::Hold: return;
    case Signal::Kind::Close_all: size = -position_size_; break;  // flat gives -0.0
    default: return;
    }
    order_book_.borrow_mut()->place_order(size, std::move(tag));
}

std::optional<EquityPctOrder> Backtest::equity_pct_order(double x) {
    auto cursor = ctx_.borrow_shared();
    double equity = initial_capital_;
    if (!equity_list_.empty()) {
        equity = equity_list_.back();
        /* With orders processed on close the bar's slot is NaN until its close step; sizing from it
           would drop every such signal, so size from the last slot that is a number (a bar without a
           close step, or a second open step, leaves more than one NaN slot). */
        if (std::isnan(equity) && process_orders_on_close_) {
            const auto last = std::find_if(equity_list_.rbegin(), equity_list_.rend(),
                                           [](double slot) { return !std::isnan(slot); });
            equity = last == equity_list_.rend() ? initial_capital_ : *last;
        }
    }
    if (!(equity > 0)) return std::nullopt;
    const double last = last_equity_pct_;
    if (std::isnan(x) ? std::isnan(last) : std::abs(x - last) < 0.00001) return std::nullopt;
    last_equity_pct_ = x;
    double size = signum(x) * ((std::abs(x) * equity) / current_price_) - position_size_;
    size = round_contracts(size, cursor->sym.min_qty, order_book_.borrow_shared()->size_scale);
    if (size == 0) return std::nullopt;
    return EquityPctOrder{std::to_string(cursor->bar_index), size};
}

// The batch loop runs a dozen small steps per bar with nothing else in between: flattened, they cost
// no call frames (measured: a third of the loop's time without it).
[[gnu::flatten]] void Backtest::signal_list(const std::vector<SignalSlot>& slots) {
    // One slot per bar is known up front: grow the lists once, not by doubling.
    const size_t bars = static_cast<size_t>(std::min<uint64_t>(ctx_.borrow_shared()->bars_ahead(), slots.size()));
    equity_list_.reserve(equity_list_.size() + bars);
    net_equity_list_.reserve(net_equity_list_.size() + bars);
    /* Nothing that runs between a bar's open and close steps here can change the store or the
       symbol (no Python runs, and other threads wait for the interpreter lock this call holds), so
       the close step prices the bar from what the open step read. */
    for (const SignalSlot& slot : slots) {
        const std::optional<BarPrices> prices = open_next_bar();
        if (!prices) return;
        if (auto s = slot.signal()) signal(std::move(*s));
        close_bar(*prices);
    }
}

// ---- read-outs ----------------------------------------------------------------------------------

double Backtest::equity() const noexcept { return equity_list_.empty() ? initial_capital_ : equity_list_.back(); }

double Backtest::net_equity() const noexcept {
    return net_equity_list_.empty() ? initial_capital_ : net_equity_list_.back();
}

std::vector<double> Backtest::pnl_list() const {
    std::vector<double> out;
    out.reserve(closed_trades_.size());
    for (const Trade& t : closed_trades_) out.push_back(t.pnl);
    return out;
}

std::vector<Trade> Backtest::trades() const {
    std::vector<Trade> out;
    out.reserve(open_trades_.size() + closed_trades_.size());
    out.insert(out.end(), open_trades_.begin(), open_trades_.end());
    out.insert(out.end(), closed_trades_.begin(), closed_trades_.end());
    return out;
}

}  // namespace zelto_core
