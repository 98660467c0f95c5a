// backtest/trade.h: position lots (Trade), the fills that open and close them (TradeEvent), their
// direction, and the engine's error type (TradeError).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/ohlcv_bar.h"

namespace zelto_core {

enum class TradeDirection : int8_t { Long = 1, Short = -1 };

/// One fill. A plain value; copies own their texts.
struct TradeEvent {
    std::optional<std::string> id;       ///< the tag of the order that made the fill
    std::optional<std::string> comment;  ///< never set by the engine
    uint64_t order_bar_index = 0;        ///< bar at which the order counts as given
    uint64_t fill_bar_index = 0;         ///< the cursor's bar_index at the fill
    double price = nan;                  ///< the order book's fill_price at the fill
};

/// The engine's error. Debug texts: NotEntered, NotActive, Closed, AlreadyEntered, AlreadyClosed,
/// InvalidTradeSize(<size>).
class TradeError {
public:
    enum class Kind : uint8_t { NotEntered, NotActive, Closed, AlreadyEntered, AlreadyClosed, InvalidTradeSize };

    static TradeError not_active() noexcept { return TradeError(Kind::NotActive, nan); }
    static TradeError invalid_trade_size(double size) noexcept { return TradeError(Kind::InvalidTradeSize, size); }

    Kind kind() const noexcept { return kind_; }
    /// The refused size of InvalidTradeSize; NaN for the other kinds.
    double size() const noexcept { return size_; }
    std::string debug_text() const;

    TradeError(Kind kind, double size) noexcept : kind_(kind), size_(size) {}

private:
    Kind kind_;
    double size_;
};

/// What an engine operation returns: none on success, else its error.
using TradeResult = std::optional<TradeError>;

/// One lot: active while it has an entry and no exit, closed once it has an exit; never re-opened.
struct Trade {
    std::optional<TradeEvent> entry;
    std::optional<TradeEvent> exit;
    double size = nan;  ///< signed contracts: > 0 long, < 0 short
    double pnl = nan;   ///< mark to market while open, realised once closed

    bool is_active() const noexcept { return entry.has_value() && !exit.has_value(); }
    bool is_closed() const noexcept { return exit.has_value(); }
    /// Long for a size >= 0 (NaN included), Short otherwise.
    TradeDirection direction() const noexcept { return size < 0 ? TradeDirection::Short : TradeDirection::Long; }

    /// Sets the size; a NaN size is refused with InvalidTradeSize and leaves the lot unchanged.
    [[nodiscard]] TradeResult set_size(double new_size) noexcept;
};

}  // namespace zelto_core
