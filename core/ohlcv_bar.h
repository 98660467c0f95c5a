// core/ohlcv_bar.h: one price bar, its merge rule and its text form.
#pragma once

#include <cmath>
#include <limits>
#include <string>

#include "core/calendar.h"

namespace zelto_core {

inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();

/// A plain value; whoever hands a bar on hands a copy. No invariant ties the fields together.
struct OhlcvBar {
    OptTime open_time;
    OptTime close_time;
    double open = nan;
    double high = nan;
    double low = nan;
    double close = nan;
    double volume = nan;

    /// The bar that covers both: the earlier open (an absent open time counts as earliest), the later
    /// close, the extremes with NaN counting as missing, the summed volume. Ties go to *this.
    OhlcvBar merge(const OhlcvBar& other) const noexcept;

    /// OhlcvBar { open_time: Some(2024-01-02T03:04:05Z), close_time: None, open: 1.0, ... }
    std::string debug_text() const;
    void append_debug_text(std::string& out) const;
};

}  // namespace zelto_core
