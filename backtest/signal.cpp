// backtest/signal.cpp: slot lists from a map of signals by bar.
#include "backtest/signal.h"

namespace zelto_core {

std::vector<SignalSlot> signal_slots_from_map(const std::unordered_map<uint64_t, Signal>& signals, uint64_t n) {
    std::vector<SignalSlot> slots(n);
    for (const auto& [index, s] : signals)
        if (index < n) slots[index] = SignalSlot::of(s);
    return slots;
}

}  // namespace zelto_core
