// backtest/signal.h: a strategy's per-bar instruction (Signal) and the per-bar slot lists of the batch replay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ohlcv_bar.h"

namespace zelto_core {

/// A per-bar trading instruction. id and comment belong to the caller; the engine never reads them.
struct Signal {
    enum class Kind : uint8_t { Size, Equity_pct, Hold, Close_all };

    Kind kind = Kind::Hold;
    /// Size: signed contracts to trade; Equity_pct: signed target position as a fraction of equity
    /// (1.0 all long, -1.0 all short, 0.0 flat); unused otherwise.
    double payload = nan;
    std::optional<std::string> id;
    std::optional<std::string> comment;

    static Signal Size(double size) { return {Kind::Size, size, {}, {}}; }
    static Signal Equity_pct(double equity_pct) { return {Kind::Equity_pct, equity_pct, {}, {}}; }
    static Signal Hold() { return {Kind::Hold, nan, {}, {}}; }
    static Signal Close_all() { return {Kind::Close_all, nan, {}, {}}; }
    static Signal Long() { return Equity_pct(1.0); }
    static Signal Short() { return Equity_pct(-1.0); }
};

/// One bar's slot of a replay: a signal's kind and payload, or nothing for a bar without a signal
/// (not the same as Hold, although both do nothing). A slot keeps no id or comment: the engine never
/// reads them, and a replay holds one slot per bar.
struct SignalSlot {
    std::optional<Signal::Kind> kind;  ///< none: no signal for this bar
    double payload = nan;

    static SignalSlot of(const Signal& s) noexcept { return {s.kind, s.payload}; }
    /// The slot's signal with no id and no comment, or none.
    std::optional<Signal> signal() const {
        if (!kind) return std::nullopt;
        return Signal{*kind, payload, {}, {}};
    }
};

/// n slots; slot i holds signals[i] or nothing. Keys of n or more are ignored.
std::vector<SignalSlot> signal_slots_from_map(const std::unordered_map<uint64_t, Signal>& signals, uint64_t n);

}  // namespace zelto_core
