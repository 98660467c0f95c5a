// core/resample.cpp: bucket rules by bar count, by fixed span and on the UTC calendar grid.
#include "core/resample.h"

#include <climits>
#include <cmath>
#include <string>

#include "core/fatal.h"

namespace zelto_core {

namespace {

using Kind = Timeframe::Kind;

constexpr int64_t nanos_per_sec = 1'000'000'000;
constexpr int64_t nanos_per_min = 60 * nanos_per_sec;
constexpr int64_t nanos_per_hour = 60 * nanos_per_min;
constexpr int32_t first_monday = 4;  // 1970-01-05, the day the week grid counts from

static_assert(sizeof(int32_t) == 4 && sizeof(int64_t) == 8);

constexpr const char* bar_needs_open_time = "Bar must have an open time";
constexpr const char* remainder_by_zero = "attempt to calculate the remainder with a divisor of zero";

[[noreturn, gnu::noinline]] void missing_open_time() { fatal("missing value: a bar has no open_time"); }

[[noreturn, gnu::noinline]] void date_time_overflow(const DateTime& t, const char* what) {
    fatal("date-time overflow: " + std::string(what) + " of a bucket at " + t.debug_text() +
          " lies beyond the representable range");
}

/// Floor division for a positive divisor.
constexpr int64_t floor_div(int64_t a, int64_t b) noexcept { return a / b - (a % b < 0); }

DateTime from_days_or_overflow(int64_t days, const DateTime& t, const char* what) {
    if (auto d = DateTime::from_days(days)) return *d;
    date_time_overflow(t, what);
}

/// The signed grid count of Years, Months, Weeks and Days; widened so that no remainder can overflow.
int64_t signed_grid(uint64_t n) {
    const auto n32 = static_cast<int32_t>(static_cast<uint32_t>(n));
    if (n32 == 0) fatal(remainder_by_zero);
    return n32;
}

/// The unsigned grid count of Hours, Minutes and Seconds.
uint32_t unsigned_grid(uint64_t n) {
    const auto n32 = static_cast<uint32_t>(n);
    if (n32 == 0) fatal(remainder_by_zero);
    return n32;
}

DateTime year_key(DateTime t, uint64_t n) {
    const int64_t y = t.year();
    const int64_t start = y - (y - 1970) % signed_grid(n);  // between 1970 and y, so always a valid year
    return *DateTime::from_civil(start, 1, 1);
}

DateTime month_key(DateTime t, uint64_t n) {
    const int64_t m = 12 * (int64_t{t.year()} - 1970) + (t.month() - 1);  // months since 1970-01
    const int64_t k = m - m % signed_grid(n);                              // between 0 and m
    const int64_t y = floor_div(k, 12);
    return *DateTime::from_civil(1970 + y, static_cast<unsigned>(k - 12 * y) + 1, 1);
}

DateTime week_key(DateTime t, uint64_t n) {
    const int64_t monday = int64_t{t.days()} - t.weekday();
    if (n == 1) return from_days_or_overflow(monday, t, "the week start");
    const int64_t w = (monday - first_monday) / 7;  // exact: both are Mondays
    const int64_t start = monday - 7 * (w % signed_grid(n));
    return from_days_or_overflow(start, t, "the week start");
}

DateTime day_key(DateTime t, uint64_t n) {
    if (n == 1) return t.date_only();
    const int64_t d = t.days();
    return *DateTime::from_days(d - d % signed_grid(n));  // between 0 and d
}

DateTime hour_key(DateTime t, uint32_t n) {
    const unsigned h = t.hour();
    return t.with_time(int64_t{h - h % n} * nanos_per_hour);
}

DateTime minute_key(DateTime t, uint32_t n) {
    const unsigned mi = t.minute();
    return t.with_time(int64_t{t.hour()} * nanos_per_hour + int64_t{mi - mi % n} * nanos_per_min);
}

DateTime second_key(DateTime t, uint32_t n) {
    const unsigned s = t.second();
    const int64_t minute_start = t.nanos_of_day() / nanos_per_min * nanos_per_min;
    return t.with_time(minute_start + int64_t{s - s % n} * nanos_per_sec);
}

/* The merge rule of OhlcvBar::merge, applied in place to the bucket so far: the loops below run it
   once per bar, and an out-of-line call returning a new bar costs as much as reading the bar. */
inline double max_present(double a, double b) noexcept { return std::isnan(a) ? b : std::isnan(b) ? a : (b > a ? b : a); }
inline double min_present(double a, double b) noexcept { return std::isnan(a) ? b : std::isnan(b) ? a : (b < a ? b : a); }

/// The close, high, low and volume of acc.merge(bar); open_time and open stay.
inline void merge_rest(OhlcvBar& acc, const OhlcvBar& bar) noexcept {
    if (bar.close_time > acc.close_time) {
        acc.close_time = bar.close_time;
        acc.close = bar.close;
    }
    acc.high = max_present(acc.high, bar.high);
    acc.low = min_present(acc.low, bar.low);
    acc.volume += bar.volume;
}

/// acc = acc.merge(bar).
inline void merge_into(OhlcvBar& acc, const OhlcvBar& bar) noexcept {
    if (bar.open_time < acc.open_time) {
        acc.open_time = bar.open_time;
        acc.open = bar.open;
    }
    merge_rest(acc, bar);
}

/// Asks for the bar some way ahead of bars[i]: an 88-byte bar per step outruns the hardware
/// prefetcher, and the loops here are bound by reading the bars, not by their arithmetic.
inline void prefetch_ahead(std::span<const OhlcvBar> bars, size_t i) noexcept {
    constexpr size_t ahead = 16;
    if (i + ahead < bars.size()) [[likely]]
        __builtin_prefetch(&bars[i + ahead]);
}

/// Keys of Years, Months, Weeks and Days depend on the date alone: one computation per date.
class DateGrid {
public:
    DateGrid(Kind kind, uint64_t n) : kind_(kind), n_(n) {}
    DateTime operator()(DateTime t) {
        if (t.days() != day_) [[unlikely]] {
            key_ = aligned_bucket_key(t, kind_, n_);
            day_ = t.days();
        }
        return key_;
    }

private:
    Kind kind_;
    uint64_t n_;
    int64_t day_ = INT64_MIN;  // no date yet
    DateTime key_;
};

/// Keys of Hours, Minutes and Seconds: the times of day [lo, hi) of the current date share one key.
class ClockGrid {
public:
    ClockGrid(Kind kind, uint64_t n, int64_t unit, int64_t cycle) : kind_(kind), n_(n), unit_(unit), cycle_(cycle) {}
    DateTime operator()(DateTime t) {
        const int64_t ns = t.nanos_of_day();
        if (t.days() == day_ && ns >= lo_ && ns < hi_) [[likely]]
            return key_;
        key_ = aligned_bucket_key(t, kind_, n_);  // fails here for a zero grid count
        day_ = t.days();
        lo_ = key_.nanos_of_day();
        // The grid restarts with every cycle (day, hour, minute), which may cut the bucket short.
        const int64_t cycle_end = ns - ns % cycle_ + cycle_;
        const int64_t room = (cycle_end - lo_) / unit_;  // [1, 60]
        const uint32_t n32 = static_cast<uint32_t>(n_);
        hi_ = n32 >= room ? cycle_end : lo_ + int64_t{n32} * unit_;
        return key_;
    }

private:
    Kind kind_;
    uint64_t n_;
    int64_t unit_, cycle_;
    int64_t day_ = INT64_MIN, lo_ = 0, hi_ = 0;
    DateTime key_;
};

/// One pass of the calendar rule with the key of one kind; templated so the kind is chosen once,
/// not per bar.
template <class KeyOf>
std::vector<OhlcvBar> aligned_pass(std::span<const OhlcvBar> bars, Kind kind, uint64_t n, KeyOf&& key_of) {
    std::vector<OhlcvBar> out;
    if (bars.empty()) return out;
    if (!bars[0].open_time) missing_open_time();
    DateTime key = key_of(*bars[0].open_time);
    OhlcvBar acc = bars[0];
    acc.open_time = key;  // the bar's own open time is not kept
    for (size_t i = 1; i < bars.size(); ++i) {
        prefetch_ahead(bars, i);
        const OhlcvBar& bar = bars[i];
        if (!bar.open_time) [[unlikely]]
            missing_open_time();
        const DateTime k = key_of(*bar.open_time);
        if (k == key) {
            /* Before 1970 a key can lie after the bars it takes in. Left to the merge, the second
               such bar would beat the key and take over open_time and open, dropping the first
               bar's open and moving the bucket off the grid. The bucket keeps its key and the
               open of its first bar, as it always does from 1970 on, where no bar precedes its key. */
            merge_rest(acc, bar);
        } else {
            set_bucket_close_time(acc, kind, n);
            out.push_back(acc);
            acc = bar;
            acc.open_time = k;
            key = k;
        }
    }
    set_bucket_close_time(acc, kind, n);
    out.push_back(acc);
    return out;
}

}  // namespace

std::vector<OhlcvBar> resample_by_count(std::span<const OhlcvBar> bars, uint64_t n) {
    if (n <= 1) return {bars.begin(), bars.end()};
    std::vector<OhlcvBar> out;
    out.reserve(bars.size() / n + (bars.size() % n != 0));
    for (size_t i = 0; i < bars.size();) {
        const size_t end = bars.size() - i > n ? i + n : bars.size();
        OhlcvBar acc = bars[i];
        for (++i; i < end; ++i) {
            prefetch_ahead(bars, i);
            merge_into(acc, bars[i]);
        }
        out.push_back(acc);
    }
    return out;
}

std::vector<OhlcvBar> resample_by_duration(std::span<const OhlcvBar> bars, TimeSpan span) {
    std::vector<OhlcvBar> out;
    if (bars.empty()) return out;
    if (!bars[0].open_time) fatal(bar_needs_open_time);
    OhlcvBar acc = bars[0];
    DateTime start = *acc.open_time;
    // The end stays fixed for the whole bucket, even when an earlier bar is merged into it.
    std::optional<DateTime> end;
    for (size_t i = 1; i < bars.size(); ++i) {
        prefetch_ahead(bars, i);
        const OhlcvBar& bar = bars[i];
        if (!bar.open_time) [[unlikely]]
            fatal(bar_needs_open_time);
        if (!end) {
            end = start.add(span);
            if (!end) date_time_overflow(start, "the end");
        }
        if (*bar.open_time < *end) {
            merge_into(acc, bar);
        } else {
            out.push_back(acc);
            acc = bar;
            start = *bar.open_time;
            end.reset();
        }
    }
    out.push_back(acc);
    return out;
}

DateTime aligned_bucket_key(DateTime t, Kind kind, uint64_t n) {
    switch (kind) {
    case Kind::Years: return year_key(t, n);
    case Kind::Months: return month_key(t, n);
    case Kind::Weeks: return week_key(t, n);
    case Kind::Days: return day_key(t, n);
    case Kind::Hours: return hour_key(t, unsigned_grid(n));
    case Kind::Minutes: return minute_key(t, unsigned_grid(n));
    case Kind::Seconds: return second_key(t, unsigned_grid(n));
    case Kind::Unknown: return t;
    case Kind::Ticks:
    case Kind::Ranges: break;
    }
    fatal(Timeframe{kind, n}.debug_text() + " has no calendar grid");
}

std::vector<OhlcvBar> resample_aligned_utc(std::span<const OhlcvBar> bars, Kind kind, uint64_t n) {
    switch (kind) {
    case Kind::Years:
    case Kind::Months:
    case Kind::Weeks:
    case Kind::Days: return aligned_pass(bars, kind, n, DateGrid(kind, n));
    case Kind::Hours: return aligned_pass(bars, kind, n, ClockGrid(kind, n, nanos_per_hour, DateTime::nanos_per_day));
    case Kind::Minutes: return aligned_pass(bars, kind, n, ClockGrid(kind, n, nanos_per_min, nanos_per_hour));
    case Kind::Seconds: return aligned_pass(bars, kind, n, ClockGrid(kind, n, nanos_per_sec, nanos_per_min));
    case Kind::Unknown: return aligned_pass(bars, kind, n, [](DateTime t) { return t; });
    case Kind::Ticks:
    case Kind::Ranges: break;
    }
    return aligned_pass(bars, kind, n, [kind, n](DateTime t) { return aligned_bucket_key(t, kind, n); });
}

void set_bucket_close_time(OhlcvBar& bar, Kind kind, uint64_t n) {
    if (kind != Kind::Days && kind != Kind::Hours) return;
    const TimeSpan span = *Timeframe{kind, n}.to_duration();  // the exact product, or FatalError
    if (!bar.open_time) missing_open_time();
    const auto close = bar.open_time->add(span);
    if (!close) date_time_overflow(*bar.open_time, "the close time");
    bar.close_time = close;
}

std::vector<OhlcvBar> resample(std::span<const OhlcvBar> bars, Timeframe target, bool align_utc) {
    if (target.kind == Kind::Ticks || target.kind == Kind::Ranges) return resample_by_count(bars, target.count);
    if (align_utc) return resample_aligned_utc(bars, target.kind, target.count);
    const auto span = target.to_duration();  // a span beyond the range fails here, before any bar
    if (!span) fatal(std::string(unknown_timeframe_text));
    return resample_by_duration(bars, *span);
}

ArcOhlcv resample_store(const ArcOhlcv& store, Timeframe target, bool align_utc) {
    std::vector<OhlcvBar> bars = store.read([&](const std::vector<OhlcvBar>& all, Timeframe) {
        return resample(all, target, align_utc);
    });
    return ArcOhlcv::new_store(std::move(bars), target);
}

}  // namespace zelto_core
