// backtest/trade.cpp: lots and the engine error's debug text.
#include "backtest/trade.h"

#include <cmath>

#include "core/text.h"

namespace zelto_core {

std::string TradeError::debug_text() const {
    switch (kind_) {
    case Kind::NotEntered: return "NotEntered";
    case Kind::NotActive: return "NotActive";
    case Kind::Closed: return "Closed";
    case Kind::AlreadyEntered: return "AlreadyEntered";
    case Kind::AlreadyClosed: return "AlreadyClosed";
    // The member debug_text hides the free function of the same name inside the class, so the call
    // is qualified to reach the free overload.
    case Kind::InvalidTradeSize: return "InvalidTradeSize(" + zelto_core::debug_text(size_) + ")";
    }
    // Reached only when kind_ holds a value outside the enumerators; the text is then empty.
    return {};
}

TradeResult Trade::set_size(double new_size) noexcept {
    // Only NaN is refused: zero or an infinity becomes the size, so set_size(0.0) returns none.
    if (std::isnan(new_size)) return TradeError::invalid_trade_size(new_size);
    size = new_size;
    return std::nullopt;
}

}  // namespace zelto_core
