// tests/cpp/calendar_test.cpp: calendar, spans and the float and quoted texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/calendar.h"
#include "core/text.h"

using zelto_core::DateTime;
using zelto_core::TimeSpan;

TEST(Calendar, RoundTripsEveryDay) {
    // Every day of years 1 to 9999: one more than the day before, a round trip, the weekday advancing.
    auto prev = DateTime::from_civil(1, 1, 1);
    // Each later step compares against the previous day, so a missing start day would make the
    // whole loop meaningless.
    ASSERT_TRUE(prev);
    // Days count from 1970-01-01, so 0001-01-01 lies 719162 days before it.
    EXPECT_EQ(prev->days(), -719162);
    EXPECT_EQ(prev->weekday(), 0u);  // 0001-01-01 was a Monday
    // The loop starts one day after prev and ends at 2932896, which the year check after the loop
    // ties to the last day of 9999.
    for (int64_t d = -719161; d <= 2932896; ++d) {
        auto t = DateTime::from_days(d);
        ASSERT_TRUE(t);
        auto back = DateTime::from_civil(t->year(), t->month(), t->day());
        ASSERT_TRUE(back);
        ASSERT_EQ(back->days(), d);
        // Weekdays wrap from 6 back to 0, so a Sunday must be followed by a Monday.
        ASSERT_EQ(t->weekday(), (prev->weekday() + 1) % 7);
        prev = t;
    }
    EXPECT_EQ(prev->year(), 9999);
}

TEST(Calendar, RejectsImpossibleDates) {
    EXPECT_FALSE(DateTime::from_civil(2023, 2, 29));
    EXPECT_TRUE(DateTime::from_civil(2024, 2, 29));
    // 1900 is divisible by 100 but not by 400, so it is not a leap year.
    EXPECT_FALSE(DateTime::from_civil(1900, 2, 29));
    EXPECT_FALSE(DateTime::from_civil(2024, 13, 1));
    // Hours run from 0 to 23, so 24 is rejected rather than rolled over to the next day.
    EXPECT_FALSE(DateTime::from_civil(2024, 1, 1, 24));
}

TEST(Calendar, Text) {
    EXPECT_EQ(DateTime::from_civil(2024, 1, 2, 3, 4, 5)->debug_text(), "2024-01-02T03:04:05Z");
    // The fraction is printed in groups of three digits, using only as many groups as the value
    // needs: 120 ms gives three digits, 1000 ns gives six, and 7 ns gives nine.
    EXPECT_EQ(DateTime::from_civil(2024, 1, 2, 3, 4, 5, 120'000'000)->debug_text(), "2024-01-02T03:04:05.120Z");
    EXPECT_EQ(DateTime::from_civil(2024, 1, 2, 3, 4, 5, 1'000)->debug_text(), "2024-01-02T03:04:05.000001Z");
    EXPECT_EQ(DateTime::from_civil(2024, 1, 2, 3, 4, 5, 7)->debug_text(), "2024-01-02T03:04:05.000000007Z");
    // Years past 9999 take a leading plus sign, and negative years keep four-digit padding after
    // the minus.
    EXPECT_EQ(DateTime::from_civil(10000, 1, 1)->debug_text(), "+10000-01-01T00:00:00Z");
    EXPECT_EQ(DateTime::from_civil(-1, 1, 1)->debug_text(), "-0001-01-01T00:00:00Z");
}

TEST(Calendar, EpochMillisRoundDown) {
    // Half a second before the epoch is exactly -500 ms, while 999000 ns after it floors to 0.
    EXPECT_EQ(DateTime::from_civil(1969, 12, 31, 23, 59, 59, 500'000'000)->epoch_millis(), -500);
    EXPECT_EQ(DateTime::from_civil(1970, 1, 1, 0, 0, 0, 999'000)->epoch_millis(), 0);
}

TEST(Calendar, AddReportsOverflow) {
    auto t = DateTime::from_civil(2024, 1, 1);
    EXPECT_EQ(t->add(*TimeSpan::make(-1, 0))->debug_text(), "2023-12-31T23:59:59Z");
    // Adding the largest span to a 2024 date must report failure instead of wrapping.
    EXPECT_FALSE(t->add(*TimeSpan::make(TimeSpan::max_secs, 0)));
    EXPECT_FALSE(DateTime::from_days(DateTime::max_days)->add_days(1));
}

struct EpochCase {
    int64_t count;
    DateTime::EpochUnit unit;
    const char* text;  // nullptr: none
};

class FromEpoch : public testing::TestWithParam<EpochCase> {};

TEST_P(FromEpoch, CutsToMicrosecondsTowardThePast) {
    const EpochCase& c = GetParam();
    const auto t = DateTime::from_epoch_micros(c.count, c.unit);
    if (!c.text) {
        EXPECT_FALSE(t);
    } else {
        ASSERT_TRUE(t);
        EXPECT_EQ(t->debug_text(), c.text);
    }
}

using Unit = DateTime::EpochUnit;
// Each case runs through the test above, and a null text means the conversion must fail.
INSTANTIATE_TEST_SUITE_P(Units, FromEpoch, testing::Values(
    EpochCase{1'704'164'645, Unit::seconds, "2024-01-02T03:04:05Z"},
    EpochCase{1'704'164'645'123, Unit::millis, "2024-01-02T03:04:05.123Z"},
    EpochCase{1'704'164'645'123'456, Unit::micros, "2024-01-02T03:04:05.123456Z"},
    EpochCase{1'704'164'645'123'456'789, Unit::nanos, "2024-01-02T03:04:05.123456Z"},  // cut, not rounded
    EpochCase{-1, Unit::nanos, "1969-12-31T23:59:59.999999Z"},                          // toward the past
    EpochCase{-1, Unit::seconds, "1969-12-31T23:59:59Z"},
    EpochCase{INT64_MAX / 1000, Unit::millis, nullptr},   // beyond 64-bit microseconds
    EpochCase{INT64_MAX, Unit::seconds, nullptr},
    EpochCase{INT64_MAX, Unit::micros, nullptr}));       // beyond the calendar's years

TEST(TimeSpan, Range) {
    // The nanoseconds carry the same sign as the seconds, and the range ends exactly 807000000 ns
    // past max_secs in either direction.
    EXPECT_TRUE(TimeSpan::make(TimeSpan::max_secs, 807'000'000));
    EXPECT_FALSE(TimeSpan::make(TimeSpan::max_secs, 807'000'001));
    EXPECT_TRUE(TimeSpan::make(-TimeSpan::max_secs, -807'000'000));
    EXPECT_FALSE(TimeSpan::make(-TimeSpan::max_secs, -807'000'001));
    // whole_seconds truncates toward zero, so -0.5 s gives 0, unlike epoch_millis, which floors.
    EXPECT_EQ(TimeSpan::make(0, -500'000'000)->whole_seconds(), 0);
    EXPECT_EQ(TimeSpan::make(59, 900'000'000)->whole_seconds(), 59);
    EXPECT_FALSE(TimeSpan::of_units(UINT64_MAX, 1));
}

TEST(FloatText, Forms) {
    // Whole values keep a trailing ".0" up to 9999999999999998, and from 1e16 on they switch to an
    // exponent with no plus sign or padding.
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},          {0.5, "0.5"},       {100.0, "100.0"},     {0.0001, "0.0001"},
        {-0.0, "-0.0"},        {0.0, "0.0"},       {1e16, "1e16"},       {1.5e-7, "1.5e-7"},
        {-2.5e20, "-2.5e20"},  {9999999999999998.0, "9999999999999998.0"}, {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {INFINITY, "inf"}, {-INFINITY, "-inf"},
    };
    // The value is streamed into the failure message so a mismatch shows which input failed.
    for (const auto& [v, text] : cases) EXPECT_EQ(zelto_core::debug_text(v), text) << v;
}

TEST(QuotedText, Escapes) {
    EXPECT_EQ(zelto_core::debug_text("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // The length is given explicitly so the embedded NUL byte stays in the string.
    EXPECT_EQ(zelto_core::debug_text(std::string("\t\r\n\0", 4)), "\"\\t\\r\\n\\0\"");
    // Control characters without a short escape are written as hex inside braces, without leading
    // zeros.
    EXPECT_EQ(zelto_core::debug_text("\x07"), "\"\\u{7}\"");
    EXPECT_EQ(zelto_core::debug_text("e\xcc\x81"), "\"e\\u{301}\"");  // combining acute accent
    EXPECT_EQ(zelto_core::debug_text("caf\xc3\xa9 \xe2\x82\xac"), "\"caf\xc3\xa9 \xe2\x82\xac\"");
}

TEST(QuotedText, InvalidBytesBecomeReplacementCharacters) {
    // The literal is split so the hex escape cannot take in the following "b".
    EXPECT_EQ(zelto_core::debug_text("a\xff" "b"), "\"a\xef\xbf\xbd" "b\"");
}
