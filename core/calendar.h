// core/calendar.h: UTC date-times on the proleptic Gregorian calendar and signed time spans.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace zelto_core {

/// A signed duration: whole seconds plus nanoseconds in [0, 1e9), so -0.5 s is {-1, 500'000'000}.
/// The range is +-9'223'372'036'854'775.807 s (a signed 64-bit count of milliseconds); a span
/// outside it cannot be formed.
class TimeSpan {
public:
    static constexpr int64_t nanos_per_sec = 1'000'000'000;
    static constexpr int64_t max_secs = INT64_MAX / 1000;  // 9'223'372'036'854'775

    constexpr TimeSpan() = default;

    /// secs + nanos (nanos of any sign, |nanos| < 1e9 * 2^31), or none outside the range.
    static std::optional<TimeSpan> make(int64_t secs, int64_t nanos) noexcept;
    /// count * unit_secs seconds, computed exactly; none when it exceeds the range.
    static std::optional<TimeSpan> of_units(uint64_t count, int64_t unit_secs) noexcept;

    /// Whole seconds, truncated toward zero (-0.5 s gives 0, 59.9 s gives 59).
    constexpr int64_t whole_seconds() const noexcept { return secs_ < 0 && nanos_ > 0 ? secs_ + 1 : secs_; }
    constexpr int64_t floor_secs() const noexcept { return secs_; }
    constexpr int32_t subsec_nanos() const noexcept { return nanos_; }

    friend constexpr auto operator<=>(const TimeSpan&, const TimeSpan&) = default;

private:
    constexpr TimeSpan(int64_t s, int32_t n) : secs_(s), nanos_(n) {}
    int64_t secs_ = 0;  ///< floor of the span in seconds
    int32_t nanos_ = 0; ///< [0, 1e9)
};

/// A UTC date-time on the proleptic Gregorian calendar with nanosecond time of day.
/// Years -262144 to 262143 are representable; Python's 1 to 9999 lie well inside.
class DateTime {
public:
    static constexpr int64_t nanos_per_day = 86'400'000'000'000;
    static constexpr int32_t min_days = -96'465'658;  // -262144-01-01
    static constexpr int32_t max_days = 95'026'601;   // +262143-12-31

    constexpr DateTime() = default;

    /// From calendar fields; none when a field is out of range or the date does not exist.
    static std::optional<DateTime> from_civil(int64_t year, unsigned month, unsigned day, unsigned hour = 0,
                                              unsigned minute = 0, unsigned second = 0,
                                              uint32_t nanosecond = 0) noexcept;
    /// From a day number (days since 1970-01-01) and nanoseconds of that day; none out of range.
    static std::optional<DateTime> from_days(int64_t days, int64_t nanos_of_day = 0) noexcept;

    enum class EpochUnit : uint8_t { seconds, millis, micros, nanos };
    /// From a count of units since 1970-01-01T00:00:00Z, cut toward the past to whole microseconds (the
    /// resolution of a Python datetime); none beyond the range, and where the count in microseconds
    /// does not fit 64 bits.
    static std::optional<DateTime> from_epoch_micros(int64_t count, EpochUnit unit) noexcept;

    constexpr int32_t days() const noexcept { return days_; }
    constexpr int64_t nanos_of_day() const noexcept { return nanos_; }

    int32_t year() const noexcept;
    unsigned month() const noexcept;      ///< [1, 12]
    unsigned day() const noexcept;        ///< [1, 31]
    unsigned weekday() const noexcept;    ///< Monday 0 to Sunday 6
    constexpr unsigned hour() const noexcept { return static_cast<unsigned>(nanos_ / 3'600'000'000'000); }
    constexpr unsigned minute() const noexcept { return static_cast<unsigned>(nanos_ / 60'000'000'000 % 60); }
    constexpr unsigned second() const noexcept { return static_cast<unsigned>(nanos_ / 1'000'000'000 % 60); }
    constexpr uint32_t nanosecond() const noexcept { return static_cast<uint32_t>(nanos_ % 1'000'000'000); }

    /// The same time of day n days later; none beyond the range.
    std::optional<DateTime> add_days(int64_t n) const noexcept;
    /// This instant plus a span; none beyond the range.
    std::optional<DateTime> add(TimeSpan span) const noexcept;
    /// Midnight of the same date.
    constexpr DateTime date_only() const noexcept { return DateTime(days_, 0); }
    /// Same date, given time of day.
    constexpr DateTime with_time(int64_t nanos_of_day) const noexcept { return DateTime(days_, nanos_of_day); }

    /// Whole seconds since 1970-01-01T00:00:00Z, counted downward before it.
    constexpr int64_t epoch_seconds() const noexcept { return int64_t{days_} * 86'400 + nanos_ / 1'000'000'000; }
    /// Milliseconds since the epoch, rounded down (negative before 1970).
    constexpr int64_t epoch_millis() const noexcept { return epoch_seconds() * 1000 + nanosecond() / 1'000'000; }

    /// 2024-01-02T03:04:05Z, with a fraction of 3, 6 or 9 digits only when the nanoseconds are not zero.
    std::string debug_text() const;

    friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;

private:
    constexpr DateTime(int32_t d, int64_t n) : days_(d), nanos_(n) {}
    int32_t days_ = 0;   ///< days since 1970-01-01, [min_days, max_days]
    int64_t nanos_ = 0;  ///< nanoseconds since midnight, [0, 86'400'000'000'000)
};

/// An optional date-time; std::optional already orders an absent time before every present one.
using OptTime = std::optional<DateTime>;

}  // namespace zelto_core
