// core/calendar.cpp: calendar arithmetic (after Howard Hinnant's date algorithms) and spans.
#include "core/calendar.h"

#include <cstdio>

namespace zelto_core {

namespace {

// The unsigned day arithmetic below reaches 146096 and 399 * 365, so int must have at least 32
// bits. The 128-bit products rely on int64_t being exactly 64 bits.
static_assert(sizeof(int) >= 4 && sizeof(int64_t) == 8);

// Exact products and sums of spans and instants: nanoseconds of years 1..9999 overflow 64 bits.
__extension__ using i128 = __int128;
__extension__ using u128 = unsigned __int128;

// C++ division truncates toward zero, so one is subtracted when a remainder exists and the signs
// differ. For example, floor_div(-7, 2) gives -7 / 2 = -3 with remainder -1, which becomes -4.
constexpr int64_t floor_div(int64_t a, int64_t b) noexcept { return a / b - (a % b != 0 && (a % b < 0) != (b < 0)); }

/// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr int64_t days_from_civil(int64_t y, unsigned m, unsigned d) noexcept {
    // Years are counted from March so that February 29 falls at the end of a year. January and
    // February therefore belong to the previous year.
    y -= m <= 2;
    // This floors the division for negative years. For example, y = -1 gives (-1 - 399) / 400 =
    // -1, so yoe = 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);                    // [0, 399]
    // Months are counted from March as 0, and lengths follow the 153/5 pattern. March gives (0 +
    // 2) / 5 = 0 and April gives (153 + 2) / 5 = 31.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;    // [0, 365]
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;               // [0, 146096]
    // 719468 moves the origin from 0000-03-01 to 1970-01-01, which the static_assert below pins to
    // 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
    int64_t y;
    unsigned m, d;
};

constexpr Civil civil_from_days(int64_t z) noexcept {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);                 // [0, 146096]
    // The day of era is corrected for leap days every 4 years, century exceptions and the era's
    // final day. This makes doe 146096 give yoe 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);             // [0, 365]
    const unsigned mp = (5 * doy + 2) / 153;                                  // [0, 11]
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;                          // [1, 31]
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;                             // [1, 12]
    // This undoes the March shift, so January and February move into the following calendar year.
    return {y + (m <= 2), m, d};
}

// C++ remainders of negative years are negative, but the tests compare with zero. So year -4 is
// still a leap year.
constexpr bool is_leap(int64_t y) noexcept { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

constexpr unsigned last_day(int64_t y, unsigned m) noexcept {
    constexpr unsigned table[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : table[m - 1];
}

// These checks pin min_days, max_days and the epoch origin when compiling.
static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(days_from_civil(1, 1, 1) == -719162);
static_assert(days_from_civil(9999, 12, 31) == 2932896);
static_assert(days_from_civil(-262144, 1, 1) == DateTime::min_days);
static_assert(days_from_civil(262143, 12, 31) == DateTime::max_days);
static_assert(civil_from_days(-1).y == 1969 && civil_from_days(-1).m == 12 && civil_from_days(-1).d == 31);

// append_padded treats width as a minimum, so a longer value is written whole. The 24-byte buffer
// holds the 20 digits of any uint64_t plus the terminator.
void append_padded(std::string& out, uint64_t v, int width) {
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "%0*llu", width, static_cast<unsigned long long>(v));
    out.append(buf, static_cast<size_t>(n));
}

}  // namespace

// ---- TimeSpan --------------------------------------------------------------------------------

std::optional<TimeSpan> TimeSpan::make(int64_t secs, int64_t nanos) noexcept {
    // The sum is formed in 128 bits, so secs * 1e9 cannot overflow before the range check. The
    // limit is INT64_MAX milliseconds in nanoseconds.
    const i128 total = static_cast<i128>(secs) * nanos_per_sec + nanos;
    const i128 limit = static_cast<i128>(INT64_MAX) * 1'000'000;  // i64::MAX ms in ns
    if (total > limit || total < -limit) return std::nullopt;
    // Remainders are normalised into [0, 1e9). For example, -500'000'000 ns gives s = 0 and n =
    // -5e8, which becomes s = -1 and n = 5e8.
    i128 s = total / nanos_per_sec, n = total % nanos_per_sec;
    if (n < 0) n += nanos_per_sec, s -= 1;
    return TimeSpan(static_cast<int64_t>(s), static_cast<int32_t>(n));
}

std::optional<TimeSpan> TimeSpan::of_units(uint64_t count, int64_t unit_secs) noexcept {
    // The product of two 64-bit values always fits in 128 bits, so the comparison with max_secs is
    // exact.
    const u128 secs = static_cast<u128>(count) * static_cast<uint64_t>(unit_secs);
    if (secs > static_cast<u128>(max_secs)) return std::nullopt;
    return TimeSpan(static_cast<int64_t>(secs), 0);
}

// ---- DateTime --------------------------------------------------------------------------------

std::optional<DateTime> DateTime::from_civil(int64_t year, unsigned month, unsigned day, unsigned hour,
                                             unsigned minute, unsigned second, uint32_t nanosecond) noexcept {
    // The month is tested before last_day, whose table lookup needs a month in [1, 12].
    if (year < -262144 || year > 262143 || month < 1 || month > 12 || day < 1 || day > last_day(year, month) ||
        hour > 23 || minute > 59 || second > 59 || nanosecond >= 1'000'000'000)
        return std::nullopt;
    const int64_t nanos = ((int64_t{hour} * 60 + minute) * 60 + second) * 1'000'000'000 + nanosecond;
    return DateTime(static_cast<int32_t>(days_from_civil(year, month, day)), nanos);
}

std::optional<DateTime> DateTime::from_days(int64_t days, int64_t nanos_of_day) noexcept {
    if (days < min_days || days > max_days || nanos_of_day < 0 || nanos_of_day >= nanos_per_day) return std::nullopt;
    return DateTime(static_cast<int32_t>(days), nanos_of_day);
}

std::optional<DateTime> DateTime::from_epoch_micros(int64_t count, EpochUnit unit) noexcept {
    constexpr int64_t micros_per_day = 86'400'000'000;
    int64_t micros = 0;
    switch (unit) {
    // Flooring cuts toward the past. For example, -1 ns becomes -1 µs.
    case EpochUnit::nanos: micros = floor_div(count, 1000); break;
    case EpochUnit::micros: micros = count; break;
    case EpochUnit::millis:
        if (__builtin_mul_overflow(count, int64_t{1'000}, &micros)) return std::nullopt;
        break;
    case EpochUnit::seconds:
        if (__builtin_mul_overflow(count, int64_t{1'000'000}, &micros)) return std::nullopt;
        break;
    }
    // The remainder lies in [0, micros_per_day). For example, micros = -1 gives day -1 and time
    // 86'399'999'999'000 ns.
    const int64_t day = floor_div(micros, micros_per_day);
    return from_days(day, (micros - day * micros_per_day) * 1000);
}

int32_t DateTime::year() const noexcept { return static_cast<int32_t>(civil_from_days(days_).y); }
unsigned DateTime::month() const noexcept { return civil_from_days(days_).m; }
unsigned DateTime::day() const noexcept { return civil_from_days(days_).d; }
// 1970-01-01 was a Thursday (3 counted from Monday).
unsigned DateTime::weekday() const noexcept {
    // Adding 3 makes day 0 Thursday (3). Day -1 gives 2, which is Wednesday.
    const int64_t x = int64_t{days_} + 3;
    return static_cast<unsigned>(x - 7 * floor_div(x, 7));  // [0, 6]
}

std::optional<DateTime> DateTime::add_days(int64_t n) const noexcept {
    // Any n beyond the width of the range cannot land inside it. Bounding n keeps days_ + n small,
    // and from_days does the exact range test.
    if (n > int64_t{max_days} - min_days || n < int64_t{min_days} - max_days) return std::nullopt;
    return from_days(days_ + n, nanos_);
}

std::optional<DateTime> DateTime::add(TimeSpan span) const noexcept {
    // days_ * nanos_per_day can reach about 8.3e21, which is past int64_t.
    const i128 total = static_cast<i128>(days_) * nanos_per_day + nanos_ +
                           static_cast<i128>(span.floor_secs()) * TimeSpan::nanos_per_sec + span.subsec_nanos();
    i128 d = total / nanos_per_day, n = total % nanos_per_day;
    if (n < 0) n += nanos_per_day, d -= 1;
    if (d < min_days || d > max_days) return std::nullopt;
    return DateTime(static_cast<int32_t>(d), static_cast<int64_t>(n));
}

std::string DateTime::debug_text() const {
    const Civil c = civil_from_days(days_);
    std::string out;
    out.reserve(32);
    // Years outside [0, 9999] carry an explicit sign. For example, year -1 is written "-0001" and
    // year 10000 is written "+10000".
    if (c.y >= 0 && c.y <= 9999) {
        append_padded(out, static_cast<uint64_t>(c.y), 4);
    } else {
        out += c.y < 0 ? '-' : '+';
        append_padded(out, static_cast<uint64_t>(c.y < 0 ? -c.y : c.y), 4);
    }
    out += '-';
    append_padded(out, c.m, 2);
    out += '-';
    append_padded(out, c.d, 2);
    out += 'T';
    append_padded(out, hour(), 2);
    out += ':';
    append_padded(out, minute(), 2);
    out += ':';
    append_padded(out, second(), 2);
    if (const uint32_t ns = nanosecond(); ns != 0) {
        out += '.';
        // The fraction uses the fewest digits among 3, 6 or 9 that lose nothing. For example,
        // 1'500'000 ns becomes ".001500".
        if (ns % 1'000'000 == 0) append_padded(out, ns / 1'000'000, 3);
        else if (ns % 1'000 == 0) append_padded(out, ns / 1'000, 6);
        else append_padded(out, ns, 9);
    }
    out += 'Z';
    return out;
}

}  // namespace zelto_core
