// backtest/orderbook.cpp: placing and taking orders.
#include "backtest/orderbook.h"

#include <utility>

namespace zelto_core {

// Only min_qty and debug are set. Everything else keeps its member default: empty queues, next_id
// 0, the default size_scale and a NaN fill price.
OrderBook OrderBook::make(double min_qty, bool debug) {
    OrderBook book;
    book.min_qty = min_qty;
    book.debug = debug;
    return book;
}

uint64_t OrderBook::place_order(double size, std::optional<std::string> tag) {
    // Post-increment hands out 0, 1, 2, … so each id equals its index in orders, which find relies
    // on.
    const uint64_t id = next_id++;
    orders.push_back(Order{id, round_contracts(size, min_qty, size_scale), std::move(tag)});
    pending.push_back(id);
    return id;
}

}  // namespace zelto_core
