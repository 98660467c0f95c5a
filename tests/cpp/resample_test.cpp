// tests/cpp/resample_test.cpp: calendar bucket keys, close times and the three bucket rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cpp/expect.h"
#include "core/resample.h"

using zelto_core::DateTime;
using zelto_core::FatalError;
using zelto_core::OhlcvBar;
using zelto_core::Timeframe;
using zelto_core::TimeSpan;
using Kind = Timeframe::Kind;

namespace {

DateTime at(int64_t y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0, uint32_t ns = 0) {
    auto t = DateTime::from_civil(y, mo, d, h, mi, s, ns);
    // The helper returns a value, so an invalid civil date aborts the run instead of failing an
    // assertion.
    if (!t) std::abort();
    return *t;
}

// Midnight of the day counted from 1970-01-01 as day 0.
DateTime day(int64_t days) { return *DateTime::from_days(days); }

OhlcvBar bar(std::optional<DateTime> open_time, double open, double volume = 1,
             std::optional<DateTime> close_time = std::nullopt) {
    OhlcvBar b;
    b.open_time = open_time;
    b.close_time = close_time;
    // All four prices equal open, so merged highs and lows show which bars joined a bucket.
    b.open = b.high = b.low = b.close = open;
    b.volume = volume;
    return b;
}

std::string text(const std::vector<DateTime>& ts) {
    std::string out;
    // The debug texts are joined so that a mismatch prints the whole sequence.
    for (const auto& t : ts) out += t.debug_text() + " ";
    return out;
}

std::vector<DateTime> open_times(const std::vector<OhlcvBar>& bars) {
    std::vector<DateTime> out;
    for (const auto& b : bars) out.push_back(*b.open_time);
    return out;
}

constexpr int64_t first_day = -719162;  // 0001-01-01
constexpr int64_t last_day = 2932896;   // 9999-12-31
// Day 4 is the first Monday after the epoch and the origin of the week grid.
constexpr int64_t first_monday = 4;     // 1970-01-05

/// a lies between b and 0, both included (the grid counts toward 1970).
bool toward_zero(int64_t key, int64_t unit) { return unit >= 0 ? 0 <= key && key <= unit : unit <= key && key <= 0; }

}  // namespace

// ---- calendar keys, every day of years 1 to 9999 ---------------------------------------------

TEST(BucketKey, DaysEveryDay) {
    for (const uint64_t n : {1, 2, 3, 7, 10}) {
        // Every day of years 1 to 9999; for each, the key is midnight, a multiple of n, less than
        // n days away, and between the day and 0. For example, d = -1 with n = 2 gives key 0,
        // which lies after the time.
        for (int64_t d = first_day; d <= last_day; ++d) {
            const DateTime k = zelto_core::aligned_bucket_key(day(d).with_time(123), Kind::Days, n);
            const int64_t kd = k.days();
            ASSERT_EQ(k.nanos_of_day(), 0);
            ASSERT_EQ(kd % static_cast<int64_t>(n), 0) << d;
            ASSERT_LT(std::abs(d - kd), static_cast<int64_t>(n)) << d;
            ASSERT_TRUE(toward_zero(kd, d)) << d;
        }
    }
}

TEST(BucketKey, WeeksEveryDayAreMondays) {
    for (const uint64_t n : {1, 2, 3, 5}) {
        for (int64_t d = first_day; d <= last_day; ++d) {
            const DateTime k = zelto_core::aligned_bucket_key(day(d).with_time(5), Kind::Weeks, n);
            ASSERT_EQ(k.weekday(), 0u) << d;
            ASSERT_EQ(k.nanos_of_day(), 0);
            // weekday 0 is Monday, so this is the Monday that starts d's week.
            const int64_t monday = d - day(d).weekday();
            // Both days are Mondays, so subtracting first_monday leaves a multiple of 7 and the
            // division is exact even before 1970.
            const int64_t w = (monday - first_monday) / 7, kw = (k.days() - first_monday) / 7;
            ASSERT_EQ(kw % static_cast<int64_t>(n), 0) << d;
            ASSERT_LT(std::abs(w - kw), static_cast<int64_t>(n)) << d;
            ASSERT_TRUE(toward_zero(kw, w)) << d;
        }
    }
}

TEST(BucketKey, MonthsAndYearsEveryDay) {
    for (const uint64_t n : {1, 2, 3, 12}) {
        for (int64_t d = first_day; d <= last_day; ++d) {
            const DateTime t = day(d).with_time(77);
            // Month index since January 1970; 1969-12 gives -1.
            const int64_t m = 12 * (int64_t{t.year()} - 1970) + t.month() - 1;
            const DateTime km = zelto_core::aligned_bucket_key(t, Kind::Months, n);
            ASSERT_EQ(km.day(), 1u);
            ASSERT_EQ(km.nanos_of_day(), 0);
            const int64_t k = 12 * (int64_t{km.year()} - 1970) + km.month() - 1;
            ASSERT_EQ(k % static_cast<int64_t>(n), 0) << d;
            ASSERT_LT(std::abs(m - k), static_cast<int64_t>(n)) << d;
            ASSERT_TRUE(toward_zero(k, m)) << d;

            const DateTime ky = zelto_core::aligned_bucket_key(t, Kind::Years, n);
            ASSERT_EQ(ky.month(), 1u);
            ASSERT_EQ(ky.day(), 1u);
            // Year index since 1970, held to the same three rules as the other grids.
            const int64_t y = t.year() - 1970, kyr = ky.year() - 1970;
            ASSERT_EQ(kyr % static_cast<int64_t>(n), 0) << d;
            ASSERT_LT(std::abs(y - kyr), static_cast<int64_t>(n)) << d;
            ASSERT_TRUE(toward_zero(kyr, y)) << d;
        }
    }
}

TEST(BucketKey, ClockGridsEverySecondOfADay) {
    // The hour grid restarts at midnight, the minute grid every hour, the second grid every minute.
    const DateTime midnight = at(2024, 2, 29);
    // Counts up to 61 exceed the 24-hour and 60-unit cycles; h - h % n then gives 0, so the key
    // falls back to midnight, the full hour or the full minute.
    for (uint64_t n = 1; n <= 61; ++n) {
        for (int64_t s = 0; s < 86'400; ++s) {
            const int64_t ns = s * 1'000'000'000 + 999'999'999;
            const DateTime t = midnight.with_time(ns);
            const int64_t h = s / 3600, mi = s / 60 % 60, sec = s % 60, nn = static_cast<int64_t>(n);
            ASSERT_EQ(zelto_core::aligned_bucket_key(t, Kind::Hours, n),
                      midnight.with_time((h - h % nn) * 3'600'000'000'000));
            ASSERT_EQ(zelto_core::aligned_bucket_key(t, Kind::Minutes, n),
                      midnight.with_time(h * 3'600'000'000'000 + (mi - mi % nn) * 60'000'000'000));
            ASSERT_EQ(zelto_core::aligned_bucket_key(t, Kind::Seconds, n),
                      midnight.with_time((s - sec + (sec - sec % nn)) * 1'000'000'000));
        }
    }
}

TEST(BucketKey, WorkedExamples) {
    struct Case {
        DateTime t;
        Kind kind;
        uint64_t n;
        DateTime key;
    };
    const Case cases[] = {
        {at(2024, 1, 7, 12), Kind::Weeks, 1, at(2024, 1, 1)},    // Sunday belongs to the week before
        {at(2024, 1, 8), Kind::Weeks, 1, at(2024, 1, 8)},        // Monday opens its own week
        {at(2024, 1, 1), Kind::Weeks, 2, at(2023, 12, 25)},      // 2817 weeks after 1970-01-05: odd
        {at(2023, 12, 25), Kind::Weeks, 2, at(2023, 12, 25)},
        {at(2024, 1, 15), Kind::Weeks, 2, at(2024, 1, 8)},
        {at(1970, 1, 4), Kind::Weeks, 2, at(1970, 1, 5)},        // week -1 rem 2 = -1: the key lies after t
        {at(1969, 12, 22), Kind::Weeks, 2, at(1969, 12, 22)},    // week -2 is on the grid
        {at(2024, 3, 31), Kind::Months, 3, at(2024, 1, 1)},
        {at(2024, 4, 1), Kind::Months, 3, at(2024, 4, 1)},
        {at(1969, 12, 15), Kind::Months, 3, at(1970, 1, 1)},     // month -1 moves up to 1970-01
        {at(2023, 6, 1), Kind::Years, 2, at(2022, 1, 1)},
        {at(2024, 6, 1), Kind::Years, 2, at(2024, 1, 1)},
        {at(1968, 6, 1), Kind::Years, 3, at(1970, 1, 1)},        // -2 rem 3 = -2: the key lies after t
        {at(1967, 6, 1), Kind::Years, 3, at(1967, 1, 1)},
        {at(1969, 12, 31, 13), Kind::Days, 2, at(1970, 1, 1)},   // day -1 moves up to day 0
        {at(1969, 12, 30, 13), Kind::Days, 2, at(1969, 12, 30)},
        {at(2024, 1, 2, 23, 10), Kind::Hours, 5, at(2024, 1, 2, 20)},
        {at(2024, 1, 2, 23, 10), Kind::Hours, 24, at(2024, 1, 2)},  // 24 or more gives midnight
        {at(2024, 1, 2, 10, 14, 59), Kind::Minutes, 15, at(2024, 1, 2, 10)},
        {at(2024, 1, 2, 10, 15), Kind::Minutes, 15, at(2024, 1, 2, 10, 15)},
        {at(2024, 1, 2, 10, 0, 9, 999'000'000), Kind::Seconds, 10, at(2024, 1, 2, 10)},  // fraction dropped
        {at(2024, 1, 2, 10, 0, 9, 999'000'000), Kind::Unknown, 0, at(2024, 1, 2, 10, 0, 9, 999'000'000)},
    };
    // Comparing debug texts makes any mismatch print readable times and the timeframe.
    for (const Case& c : cases)
        EXPECT_EQ(zelto_core::aligned_bucket_key(c.t, c.kind, c.n).debug_text(), c.key.debug_text())
            << c.t.debug_text() << " " << Timeframe{c.kind, c.n}.debug_text();
}

TEST(BucketKey, CountEntersAsItsLow32Bits) {
    // Day 19725 is odd, so two-day buckets key it to 2024-01-02.
    const DateTime t = at(2024, 1, 3, 23, 59, 59);  // day 19725, odd
    const uint64_t wrap = uint64_t{1} << 32;
    // Days and Weeks: signed; 2^32 + 1 reads as 1 but is not "exactly 1", 0xFFFFFFFF reads as -1.
    EXPECT_EQ(zelto_core::aligned_bucket_key(t, Kind::Days, wrap + 1), at(2024, 1, 3));
    // 0xFFFFFFFF reads as -1, and 19725 % -1 = 0, so the key is the day itself.
    EXPECT_EQ(zelto_core::aligned_bucket_key(t, Kind::Days, 0xFFFF'FFFF), at(2024, 1, 3));
    EXPECT_EQ(zelto_core::aligned_bucket_key(t, Kind::Days, wrap + 2), at(2024, 1, 2));
    // 19725 % -2 = 1 moves the key back one day.
    EXPECT_EQ(zelto_core::aligned_bucket_key(t, Kind::Days, 0xFFFF'FFFE), at(2024, 1, 2));  // -2 acts as 2
    // A one-week count keys Wednesday 2024-01-03 to Monday 2024-01-01.
    EXPECT_EQ(zelto_core::aligned_bucket_key(t, Kind::Weeks, wrap + 1), at(2024, 1, 1));
    // Hours: unsigned, so 0xFFFFFFFF is a huge count and gives midnight; 2^32 + 5 is 5.
    EXPECT_EQ(zelto_core::aligned_bucket_key(t, Kind::Hours, 0xFFFF'FFFF), at(2024, 1, 3));
    // Low bits give 5: 23 - 23 % 5 = 20.
    EXPECT_EQ(zelto_core::aligned_bucket_key(t, Kind::Hours, wrap + 5), at(2024, 1, 3, 20));
    // Low bits give 7: 59 - 59 % 7 = 56.
    EXPECT_EQ(zelto_core::aligned_bucket_key(t, Kind::Minutes, wrap + 7), at(2024, 1, 3, 23, 56));
}

TEST(BucketKey, ZeroDivisorIsFatal) {
    const DateTime t = at(2024, 1, 3, 5);
    const uint64_t wrap = uint64_t{1} << 32;
    for (const Kind k : {Kind::Years, Kind::Months, Kind::Weeks, Kind::Days, Kind::Hours, Kind::Minutes, Kind::Seconds})
        for (const uint64_t n : {uint64_t{0}, wrap, 5 * wrap})
            EXPECT_FATAL_CONTAINS(zelto_core::aligned_bucket_key(t, k, n), "divisor of zero");
    // Unknown takes no remainder; Ticks and Ranges have no grid at all.
    EXPECT_EQ(zelto_core::aligned_bucket_key(t, Kind::Unknown, 0), t);
    EXPECT_FATAL_CONTAINS(zelto_core::aligned_bucket_key(t, Kind::Ticks, 1), "no calendar grid");
}

TEST(BucketKey, WeekStartBeforeTheFirstDayOverflows) {
    // The first representable day is not a Monday, so its week starts outside the range.
    const DateTime first = day(DateTime::min_days);
    // Since the first day is not a Monday, its Monday lies before the range.
    ASSERT_NE(first.weekday(), 0u);
    EXPECT_FATAL_CONTAINS(zelto_core::aligned_bucket_key(first, Kind::Weeks, 1), "date-time overflow");
}

// ---- close times ------------------------------------------------------------------------------

TEST(BucketClose, DaysAndHoursCloseAfterTheirOwnOpenTime) {
    OhlcvBar b = bar(at(2024, 1, 2, 20), 1, 1, at(2024, 1, 2, 23, 59));
    // The close is the open time plus five hours: 20:00 to 01:00 of the next day; the old 23:59
    // close is ignored.
    zelto_core::set_bucket_close_time(b, Kind::Hours, 5);
    EXPECT_EQ(b.close_time, at(2024, 1, 3, 1));  // reaches into the next day
    zelto_core::set_bucket_close_time(b, Kind::Days, 3);
    // Three days from 2024-01-02 20:00 give 2024-01-05 20:00.
    EXPECT_EQ(b.close_time, at(2024, 1, 5, 20));
    for (const Kind k : {Kind::Years, Kind::Months, Kind::Weeks, Kind::Minutes, Kind::Seconds, Kind::Unknown}) {
        OhlcvBar c = bar(at(2024, 1, 2), 1, 1, at(2024, 1, 2, 7));
        // For these kinds the count is ignored and the existing close time is kept.
        zelto_core::set_bucket_close_time(c, k, 2);
        EXPECT_EQ(c.close_time, at(2024, 1, 2, 7));  // the merged close time stays
    }
}

TEST(BucketClose, FullCountAndItsFailures) {
    OhlcvBar b = bar(at(2024, 1, 2), 1);
    const uint64_t wrap = uint64_t{1} << 32;
    // The full count, not its low 32 bits: 2^32 + 1 days lie beyond the last date.
    EXPECT_FATAL_CONTAINS(zelto_core::set_bucket_close_time(b, Kind::Days, wrap + 1), "date-time overflow");
    // These counts already fail while the span is built, before any addition.
    EXPECT_FATAL_CONTAINS(zelto_core::set_bucket_close_time(b, Kind::Days, UINT64_MAX / 2), "time span out of bounds: too many days");
    EXPECT_FATAL_CONTAINS(zelto_core::set_bucket_close_time(b, Kind::Hours, UINT64_MAX), "time span out of bounds: too many hours");
    // Resetting first shows that a zero count writes a close time rather than leaving the old one.
    b.close_time.reset();
    zelto_core::set_bucket_close_time(b, Kind::Hours, 0);  // zero hours: closes where it opens
    EXPECT_EQ(b.close_time, at(2024, 1, 2));
}

// ---- the rules ----------------------------------------------------------------------------------

TEST(ResampleByCount, GroupsInStoredOrder) {
    std::vector<OhlcvBar> bars;
    // Ten bars with prices 0 to 9 and volume 1 each.
    for (int i = 0; i < 10; ++i) bars.push_back(bar(std::nullopt, i, 1, std::nullopt));  // times not needed
    const auto three = zelto_core::resample_by_count(bars, 3);
    // 10 / 3 rounds up to four groups; the last holds only bar 9.
    ASSERT_EQ(three.size(), 4u);
    const double volumes[] = {3, 3, 3, 1}, highs[] = {2, 5, 8, 9}, lows[] = {0, 3, 6, 9};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(three[i].volume, volumes[i]);
        EXPECT_EQ(three[i].high, highs[i]);
        EXPECT_EQ(three[i].low, lows[i]);
        EXPECT_EQ(three[i].open, lows[i]);  // all open times tie: the group's first bar keeps its open
    }
    // Counts 0 and 1 leave every bar as its own bucket.
    for (const uint64_t n : {0, 1}) EXPECT_EQ(zelto_core::resample_by_count(bars, n).size(), 10u);
    // The largest count puts all ten bars in one bucket.
    EXPECT_EQ(zelto_core::resample_by_count(bars, UINT64_MAX).size(), 1u);
    EXPECT_TRUE(zelto_core::resample_by_count({}, 3).empty());
}

TEST(ResampleByDuration, BucketsStartAtTheirFirstBar) {
    const TimeSpan hour = *TimeSpan::make(3600, 0);
    const std::vector<OhlcvBar> bars = {bar(at(2024, 1, 2, 9, 30), 1), bar(at(2024, 1, 2, 9, 45), 2),
                                        bar(at(2024, 1, 2, 10, 15), 3), bar(at(2024, 1, 2, 10, 35), 4),
                                        bar(at(2024, 1, 2, 12), 5)};
    // The end is fixed at 10:30 by the first bar, so 09:45 and 10:15 join; 10:35 opens the next
    // bucket, which ends at 11:35, and 12:00 opens a third.
    const auto out = zelto_core::resample_by_duration(bars, hour);
    EXPECT_EQ(text(open_times(out)), text({at(2024, 1, 2, 9, 30), at(2024, 1, 2, 10, 35), at(2024, 1, 2, 12)}));
    // Three unit volumes merged into the first bucket.
    EXPECT_EQ(out[0].volume, 3);
}

TEST(ResampleByDuration, EndStaysFixedAndEqualEndOpensNext) {
    const TimeSpan hour = *TimeSpan::make(3600, 0);
    // 08:00 is earlier than the end 10:00 and joins (taking the open); 10:00 equals the end.
    const std::vector<OhlcvBar> bars = {bar(at(2024, 1, 2, 9), 1), bar(at(2024, 1, 2, 8), 2),
                                        bar(at(2024, 1, 2, 9, 59), 3), bar(at(2024, 1, 2, 10), 4)};
    const auto out = zelto_core::resample_by_duration(bars, hour);
    ASSERT_EQ(out.size(), 2u);
    // Merging keeps the earlier open time and its open, even though the 08:00 bar came second.
    EXPECT_EQ(out[0].open_time, at(2024, 1, 2, 8));
    EXPECT_EQ(out[0].open, 2);
    EXPECT_EQ(out[1].open_time, at(2024, 1, 2, 10));
    // A zero span gives one bucket per bar when open times never decrease.
    EXPECT_EQ(zelto_core::resample_by_duration(bars, TimeSpan{}).size(), 3u);  // 08:00 < 09:00 still joins
}

TEST(ResampleByDuration, Failures) {
    const TimeSpan hour = *TimeSpan::make(3600, 0);
    // A missing open time fails on the first bar and on any later one.
    EXPECT_FATAL_CONTAINS(zelto_core::resample_by_duration(std::vector{bar(std::nullopt, 1)}, hour), "Bar must have an open time");
    EXPECT_FATAL_CONTAINS(zelto_core::resample_by_duration(std::vector{bar(at(2024, 1, 1), 1), bar(std::nullopt, 2)}, hour),
                 "Bar must have an open time");
    // A single bar needs no end; a second one does, and the end lies beyond the last date.
    const auto huge = *TimeSpan::make(TimeSpan::max_secs, 0);
    // A lone bar never computes an end, so the huge span goes unused.
    EXPECT_EQ(zelto_core::resample_by_duration(std::vector{bar(at(9999, 1, 1), 1)}, huge).size(), 1u);
    EXPECT_FATAL_CONTAINS(zelto_core::resample_by_duration(std::vector{bar(at(9999, 1, 1), 1), bar(at(9999, 1, 2), 2)}, huge),
                 "date-time overflow");
    // No bars, no buckets.
    EXPECT_TRUE(zelto_core::resample_by_duration({}, hour).empty());
}

TEST(ResampleAligned, MergesRunsOfEqualKeys) {
    // Unsorted: day 1, day 2, day 1 gives three buckets.
    const std::vector<OhlcvBar> bars = {bar(at(2024, 1, 1, 6), 1), bar(at(2024, 1, 2, 6), 2), bar(at(2024, 1, 1, 7), 3)};
    // Only neighbouring bars with equal keys merge, so the second day-1 bar starts a new bucket.
    const auto out = zelto_core::resample_aligned_utc(bars, Kind::Days, 1);
    EXPECT_EQ(text(open_times(out)), text({at(2024, 1, 1), at(2024, 1, 2), at(2024, 1, 1)}));
    // Its close is the key plus one day.
    EXPECT_EQ(out[2].close_time, at(2024, 1, 2));
    // Count 0 fails at the first key, but an empty series never computes one.
    EXPECT_FATAL_CONTAINS(zelto_core::resample_aligned_utc(bars, Kind::Hours, 0), "divisor of zero");
    // Count 0 is never used when there are no bars.
    EXPECT_TRUE(zelto_core::resample_aligned_utc({}, Kind::Days, 0).empty());
    // A missing open time fails with "missing value" here, and also under Unknown.
    EXPECT_FATAL_CONTAINS(zelto_core::resample_aligned_utc(std::vector{bar(std::nullopt, 1)}, Kind::Days, 1), "missing value");
    EXPECT_FATAL_CONTAINS(zelto_core::resample_aligned_utc(std::vector{bar(at(2024, 1, 1), 1), bar(std::nullopt, 1)}, Kind::Unknown, 1),
                 "missing value");
}

TEST(ResampleAligned, BeforeNineteenSeventyMergesTowardIt) {
    const std::vector<OhlcvBar> bars = {bar(at(1969, 12, 31), 1), bar(at(1970, 1, 1), 2), bar(at(1970, 1, 2), 3)};
    // With two-day buckets, day -1 rounds toward zero to key 0, and days 0 and 1 also key to 0, so
    // all three bars merge.
    const auto out = zelto_core::resample_aligned_utc(bars, Kind::Days, 2);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].open_time, at(1970, 1, 1));
    EXPECT_EQ(out[0].open, 1);  // the first bar's open: its own open time is replaced by the key
    // The close is the key plus two days, not the last bar's time.
    EXPECT_EQ(out[0].close_time, at(1970, 1, 3));
    EXPECT_EQ(out[0].volume, 3);
}

TEST(ResampleAligned, BucketKeepsKeyAndFirstOpenWhenBarsPrecedeTheKey) {
    // Days(3): 1969-12-30 and 1969-12-31 both have the key 1970-01-01, which lies after them.
    const std::vector<OhlcvBar> bars = {bar(at(1969, 12, 30, 12), 1), bar(at(1969, 12, 31, 12), 2),
                                        bar(at(1970, 1, 1, 12), 3), bar(at(1970, 1, 4, 12), 4)};
    // Days -2, -1 and 0 all key to day 0; 1970-01-04 is day 3 and opens the second bucket.
    const auto out = zelto_core::resample_aligned_utc(bars, Kind::Days, 3);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].open_time, at(1970, 1, 1));
    EXPECT_EQ(out[0].open, 1);
    // The close is key 0 plus three days, where the next bucket begins.
    EXPECT_EQ(out[0].close_time, at(1970, 1, 4));
    EXPECT_EQ(out[0].volume, 3);
    EXPECT_EQ(out[1].open_time, at(1970, 1, 4));
}

// ---- the rules against the merge rule, bar by bar ----------------------------------------------

namespace {

/// A mixed series: mostly rising times with jumps, some going back, repeats, NaN prices and
/// volumes, absent close times; it crosses 1970 and several midnights.
std::vector<OhlcvBar> mixed_bars() {
    std::vector<OhlcvBar> bars;
    // Fixed seed for a xorshift generator, so the series is the same on every run.
    uint64_t x = 88172645463325252u;
    auto next = [&x] { return x ^= x << 13, x ^= x >> 7, x ^= x << 17; };
    // Starts three days and 5000 s before the epoch, so the walk crosses 1970.
    int64_t secs = -3 * 86'400 - 5'000;
    for (int i = 0; i < 4000; ++i) {
        const uint64_t r = next();
        // One step in eight goes back in time, one repeats the time, one jumps up to about 2.3
        // days, and the rest move 1 to 900 s forward.
        switch (r % 8) {
        case 0: secs -= static_cast<int64_t>(r % 5'000); break;     // back in time
        case 1: break;                                               // the same time again
        case 2: secs += static_cast<int64_t>(r % 200'000); break;    // a gap
        default: secs += static_cast<int64_t>(r % 900) + 1; break;
        }
        OhlcvBar b;
        // Adds 0, 250 or 500 ms so the times carry sub-second fractions.
        b.open_time = DateTime::from_days(0)->add(*TimeSpan::make(secs, static_cast<int64_t>(r % 3) * 250'000'000));
        // One bar in five has no close time; the rest close 0 to 180 s after opening.
        if (r % 5 != 0) b.close_time = b.open_time->add(*TimeSpan::make(static_cast<int64_t>(r % 7) * 30, 0));
        b.open = static_cast<double>(i);
        // Occasional NaN highs, lows and volumes test how merge treats them.
        b.high = r % 11 == 0 ? zelto_core::nan : static_cast<double>(r % 1000) / 7;
        b.low = r % 13 == 0 ? zelto_core::nan : static_cast<double>(r % 997) / 9;
        b.close = static_cast<double>(i) + 0.5;
        b.volume = r % 101 == 0 ? zelto_core::nan : static_cast<double>(r % 10'000) / 3;
        bars.push_back(b);
    }
    return bars;
}

std::string texts(const std::vector<OhlcvBar>& bars) {
    std::string out;
    // One debug text per bar, so a failed assert shows the differing bar.
    for (const auto& b : bars) out += b.debug_text() + "\n";
    return out;
}

/// The calendar rule spelled out with OhlcvBar::merge and one key per bar.
std::vector<OhlcvBar> reference_aligned(const std::vector<OhlcvBar>& bars, Kind kind, uint64_t n) {
    std::vector<OhlcvBar> out;
    std::optional<DateTime> key;
    for (const OhlcvBar& bar : bars) {
        // One key per bar, computed the way the code under test computes it.
        const DateTime k = zelto_core::aligned_bucket_key(*bar.open_time, kind, n);
        // The optional is empty before the first bar, so the first bar always opens a bucket.
        if (key == k) {
            OhlcvBar m = out.back().merge(bar);
            m.open_time = out.back().open_time;  // the bucket keeps its key and first open
            m.open = out.back().open;
            out.back() = m;
        } else {
            // A bucket's close time is set only when the bucket ends, from its key and the count.
            if (!out.empty()) zelto_core::set_bucket_close_time(out.back(), kind, n);
            out.push_back(bar);
            out.back().open_time = key = k;
        }
    }
    if (!out.empty()) zelto_core::set_bucket_close_time(out.back(), kind, n);
    return out;
}

}  // namespace

TEST(ResampleAligned, MatchesTheMergeRuleForEveryKind) {
    const auto bars = mixed_bars();
    const uint64_t wrap = uint64_t{1} << 32;
    for (const Kind k : {Kind::Years, Kind::Months, Kind::Weeks, Kind::Days, Kind::Hours, Kind::Minutes, Kind::Seconds,
                         Kind::Unknown})
        for (const uint64_t n : {uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{5}, uint64_t{7}, uint64_t{13},
                                 uint64_t{25}, uint64_t{61}, wrap + 4, wrap - 3}) {
            // The counts wrap + 4 and wrap - 3 check the low-32-bit behaviour against the
            // reference.
            if (n > 1000 && (k == Kind::Days || k == Kind::Hours)) continue;  // the close time would overflow
            ASSERT_EQ(texts(zelto_core::resample_aligned_utc(bars, k, n)), texts(reference_aligned(bars, k, n)))
                << Timeframe{k, n}.debug_text();
        }
}

TEST(ResampleByCountAndDuration, MatchTheMergeRule) {
    const auto bars = mixed_bars();
    for (const uint64_t n : {2, 3, 7, 4000, 4001}) {
        std::vector<OhlcvBar> want;
        for (size_t i = 0; i < bars.size(); ++i)
            if (i % n == 0) want.push_back(bars[i]);
            else want.back() = want.back().merge(bars[i]);
        ASSERT_EQ(texts(zelto_core::resample_by_count(bars, n)), texts(want)) << n;
    }
    for (const int64_t secs : {0, 1, 60, 3600, 86'400}) {
        const TimeSpan span = *TimeSpan::make(secs, 0);
        std::vector<OhlcvBar> want;
        // Read only once a bucket exists, and always assigned when that bucket opened.
        DateTime end;
        for (const OhlcvBar& bar : bars) {
            // A bar joins only if it is strictly before the fixed end, so bars that go back in
            // time join the current bucket.
            if (!want.empty() && *bar.open_time < end) {
                want.back() = want.back().merge(bar);
            } else {
                want.push_back(bar);
                end = *bar.open_time->add(span);
            }
        }
        ASSERT_EQ(texts(zelto_core::resample_by_duration(bars, span)), texts(want)) << secs;
    }
}

TEST(Resample, Dispatch) {
    const std::vector<OhlcvBar> bars = {bar(at(2024, 1, 1, 9, 30), 1), bar(at(2024, 1, 1, 10, 15), 2)};
    // Ticks ignores align_utc and the times.
    EXPECT_EQ(zelto_core::resample(bars, {Kind::Ticks, 2}, true).size(), 1u);
    EXPECT_EQ(zelto_core::resample(bars, {Kind::Ranges, 2}, false).size(), 1u);
    // Aligned hours key 09:30 to 09:00; unaligned, the bucket opens at the first bar's 09:30.
    EXPECT_EQ(open_times(zelto_core::resample(bars, {Kind::Hours, 1}, true))[0], at(2024, 1, 1, 9));
    EXPECT_EQ(open_times(zelto_core::resample(bars, {Kind::Hours, 1}, false))[0], at(2024, 1, 1, 9, 30));
    // Aligned Unknown keys each bar to its own time; the two differ, so both bars stay.
    EXPECT_EQ(zelto_core::resample(bars, Timeframe::unknown(), true).size(), 2u);
    // Without alignment, Unknown and an out-of-range span fail even on no bars.
    EXPECT_FATAL_CONTAINS(zelto_core::resample({}, Timeframe::unknown(), false), "Unknown timeframe");
    // Unaligned, Years with the largest count fails while turning into a span, even with no bars;
    // aligned, the empty series returns empty.
    EXPECT_FATAL_CONTAINS(zelto_core::resample({}, {Kind::Years, UINT64_MAX}, false), "time span out of bounds: too many days");
    EXPECT_TRUE(zelto_core::resample({}, {Kind::Years, UINT64_MAX}, true).empty());
}
