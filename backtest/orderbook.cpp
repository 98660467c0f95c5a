// backtest/orderbook.cpp: the quantity and price rules, and placing and taking orders.
#include "backtest/orderbook.h"

#include <cmath>
#include <utility>

namespace zelto_core {

double round_contracts(double size, double min_qty, double scale) noexcept {
    if (std::isnan(min_qty)) return size;
    // The epsilon is below half an ulp once |size * scale| >= 1; it can move only smaller values.
    return std::round(size * scale + 2.220446049250313e-16) / scale;
}

double round_to_min_tick(double value, double min_tick) noexcept {
    if (std::isnan(value)) return 0.0;
    if (std::isnan(min_tick)) return value;
    return std::round(value / min_tick) * min_tick;
}

bool validate_contracts(double size, double min_qty) noexcept {
    return std::isnan(min_qty) || std::abs(size) >= min_qty;
}

double signum(double v) noexcept { return std::isnan(v) ? v : std::copysign(1.0, v); }

OrderBook OrderBook::make(double min_qty, bool debug) {
    OrderBook book;
    book.min_qty = min_qty;
    book.debug = debug;
    return book;
}

uint64_t OrderBook::place_order(double size, std::optional<std::string> tag) {
    const uint64_t id = next_id++;
    orders.push_back(Order{id, round_contracts(size, min_qty, size_scale), std::move(tag)});
    pending.push_back(id);
    return id;
}

std::optional<uint64_t> OrderBook::take_pending() {
    if (pending.empty()) return std::nullopt;
    const uint64_t id = pending.front();
    pending.pop_front();
    return id;
}

const Order* OrderBook::find(uint64_t id) const noexcept { return id < orders.size() ? &orders[id] : nullptr; }

}  // namespace zelto_core
