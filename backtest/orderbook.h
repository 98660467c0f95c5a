// backtest/orderbook.h: orders waiting for the fill step (OrderBook), and the quantity and price rules.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/ctx.h"
#include "core/ohlcv_bar.h"

namespace zelto_core {

// Inline: the engine applies them several times per bar.

/// size unchanged when min_qty is NaN (the quantity step is unknown; its value is otherwise unused),
/// else round(size * scale + 2.220446049250313e-16) / scale, halves away from zero.
inline double round_contracts(double size, double min_qty, double scale) noexcept {
    if (std::isnan(min_qty)) return size;
    // The epsilon is below half an ulp once |size * scale| >= 1; it can move only smaller values.
    return std::round(size * scale + 2.220446049250313e-16) / scale;
}

/// 0.0 for a NaN value; value unchanged for a NaN min_tick; else round(value / min_tick) * min_tick.
inline double round_to_min_tick(double value, double min_tick) noexcept {
    if (std::isnan(value)) return 0.0;
    if (std::isnan(min_tick)) return value;
    return std::round(value / min_tick) * min_tick;
}

/// True when min_qty is NaN or |size| >= min_qty (so false for a NaN size with a known min_qty).
inline bool validate_contracts(double size, double min_qty) noexcept {
    return std::isnan(min_qty) || std::abs(size) >= min_qty;
}

/// a + b, where a finite sum within 1e-9 of the larger operand's magnitude is float noise and counts
/// as 0.0: lots opened on separate bars and then closed together would otherwise leave a dust lot open.
/// An infinite or NaN sum is no noise and stays as it is.
inline double add_quantities(double a, double b) noexcept {
    const double sum = a + b;
    const bool noise = std::isfinite(sum) && std::abs(sum) <= 1e-9 * std::max(std::abs(a), std::abs(b));
    return noise ? 0.0 : sum;
}

/// NaN for NaN, else 1.0 carrying the sign of v (+0.0 gives 1.0, -0.0 gives -1.0).
inline double signum(double v) noexcept { return std::isnan(v) ? v : std::copysign(1.0, v); }

struct Order {
    uint64_t id = 0;                  ///< unique in one back-test, from 0 upward in placing order
    double size = nan;                ///< signed contracts after the book's rounding; may be 0, -0 or NaN
    std::optional<std::string> tag;   ///< bar index text for Equity_pct orders; becomes the fills' id
};

/// The orders of one back-test. Every order ever placed stays in `orders`; `pending` holds the ids
/// not yet taken by the fill step, oldest first.
struct OrderBook {
    static constexpr double default_size_scale = 1000000.0;

    std::deque<uint64_t> pending;
    double min_qty = nan;                    ///< the symbol's, copied when the back-test is built
    double size_scale = default_size_scale;  ///< the quantity step that sizes are rounded to
    bool debug = false;                      ///< kept, never read
    /// By id: ids are handed out densely from 0 and nothing is removed, so the id is the index.
    std::vector<Order> orders;
    uint64_t next_id = 0;
    double fill_price = nan;  ///< set by the engine's price update at every bar

    /// `OrderBook::new`: empty, next id 0, fill price NaN.
    static OrderBook make(double min_qty, bool debug);

    /// Stores an order of round_contracts(size, min_qty, size_scale) under the next id, queues it, and
    /// returns the id.
    uint64_t place_order(double size, std::optional<std::string> tag);
    /// Removes and returns the oldest pending id; none when nothing is pending.
    std::optional<uint64_t> take_pending() {  // inline: every fill step asks, mostly of an empty queue
        if (pending.empty()) return std::nullopt;
        const uint64_t id = pending.front();
        pending.pop_front();
        return id;
    }
    /// The order stored under id, or null.
    const Order* find(uint64_t id) const noexcept { return id < orders.size() ? &orders[id] : nullptr; }
};

using OrderBookCell = RcCell<OrderBook>;

}  // namespace zelto_core
