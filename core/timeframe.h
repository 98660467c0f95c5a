// core/timeframe.h: the bar period, its texts, its parser and its conversions to and from a span.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/calendar.h"

namespace zelto_core {

struct Timeframe {
    enum class Kind : uint8_t { Years, Months, Weeks, Days, Hours, Minutes, Seconds, Ticks, Ranges, Unknown };

    Kind kind = Kind::Unknown;
    uint64_t count = 0;  ///< meaningless for Unknown

    static constexpr Timeframe unknown() noexcept { return {}; }

    /// Total parser: numeric characters form the count, the rest must be exactly one unit letter.
    static Timeframe from_str(std::string_view utf8);
    /// The coarsest unit that fits the span's whole seconds; none ("Unknown timeframe") when they are <= 0.
    static std::optional<Timeframe> from_duration(TimeSpan span) noexcept;

    /// count units as a span; none ("Unknown timeframe") for Ticks, Ranges and Unknown.
    /// A span beyond the range raises FatalError.
    std::optional<TimeSpan> to_duration() const;

    std::string to_text() const;  ///< 15m, 1D, ?
    std::string debug_text() const;    ///< Minutes(15), Unknown
};

/// The error text of the value-level conversions.
inline constexpr std::string_view unknown_timeframe_text = "Unknown timeframe";

}  // namespace zelto_core
