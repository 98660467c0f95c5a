// tests/cpp/series_test.cpp: the history type: one element per step, look-back by count, growth, absent integers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "indicators/runtime/series.h"
#include "tests/cpp/allocation_count.h"

using zelto_core::indicators::Series;
using OptI64 = std::optional<int64_t>;

namespace {

template <class T>
std::vector<T> as_vector(const Series<T>& s) {
    auto v = s.values();
    return std::vector<T>(v.begin(), v.end());
}

}  // namespace

TEST(Series, AdvanceOnEmptyStaysEmptyAndSetAppends) {
    Series<double> s;
    s.advance();
    EXPECT_EQ(s.len(), 0u);
    s.set(1.5);
    EXPECT_EQ(as_vector(s), (std::vector<double>{1.5}));
    s.set(2.5);  // set without advance replaces the current value
    EXPECT_EQ(as_vector(s), (std::vector<double>{2.5}));
}

TEST(Series, AdvanceCopiesTheLastValueUntilSet) {
    Series<double> s;
    s.set(1.0);
    s.advance();
    EXPECT_EQ(as_vector(s), (std::vector<double>{1.0, 1.0}));
    s.set(2.0);
    s.advance();
    s.set(3.0);
    EXPECT_EQ(as_vector(s), (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST(Series, PushIsAdvanceThenSet) {
    Series<double> stepped, pushed;
    for (double v : {4.0, 5.0, 6.0}) {
        stepped.advance();
        stepped.set(v);
        pushed.push(v);
    }
    EXPECT_EQ(as_vector(pushed), as_vector(stepped));
    Series<OptI64> opt;
    opt.push(std::nullopt);
    opt.push(3);
    EXPECT_EQ(opt.values(), (std::vector<OptI64>{std::nullopt, 3}));
}

TEST(Series, GetCountsBackFromTheCurrentValue) {
    Series<double> s;
    EXPECT_TRUE(std::isnan(s.get(0)));
    for (double v : {10.0, 20.0, 30.0}) {
        s.advance();
        s.set(v);
    }
    EXPECT_EQ(s.get(0), 30.0);
    EXPECT_EQ(s.get(2), 10.0);
    EXPECT_TRUE(std::isnan(s.get(3)));
    EXPECT_TRUE(std::isnan(s.get(-1)));  // negative counts wrap to huge, never an element
    EXPECT_TRUE(std::isnan(s.get(INT64_MIN)));
}

TEST(Series, GrowsPastManyReallocationsKeepingEveryValue) {
    Series<double> s;
    s.reserve_more(3);
    for (int i = 0; i < 5000; ++i) {
        s.advance();
        s.set(i);
        if (i % 700 == 0) s.reserve_more(1);  // small reservations along the way
    }
    ASSERT_EQ(s.len(), 5000u);
    for (int64_t n = 0; n < 5000; ++n) ASSERT_EQ(s.get(n), static_cast<double>(4999 - n));
}

// ---- growth ---------------------------------------------------------------------------------

TEST(Series, ReservingForTheNextStepAtLeastDoublesTheRoom) {
    std::vector<double> v;
    for (int i = 0; i < 1000; ++i) {
        const size_t before = v.capacity();
        zelto_core::indicators::reserve_geometric(v, 1);
        ASSERT_GE(v.capacity(), v.size() + 1);
        if (v.capacity() != before) {
            ASSERT_GE(v.capacity(), 2 * before) << "grown at size " << v.size();
        }
        v.push_back(i);
    }
}

template <class T>
class SeriesGrowth : public testing::Test {};
using Items = testing::Types<double, OptI64>;
TYPED_TEST_SUITE(SeriesGrowth, Items);

TYPED_TEST(SeriesGrowth, PushAndReserveForOneMoreStepReallocateLogarithmically) {
    // A collect reserves for the bars still ahead: one, when a bar arrives between collects. Doubling
    // from 1 reaches 30,000 elements in 16 allocations per array (the optional integers have two);
    // reserving just what is asked would reallocate, and copy the history, on every step.
    Series<TypeParam> s;
    const size_t before = allocations;
    for (int i = 0; i < 30'000; ++i) {
        s.push(TypeParam(i));
        s.reserve_more(1);
    }
    EXPECT_LE(allocations - before, 2u * 16);
    EXPECT_EQ(s.get(0), TypeParam(29'999));
}

// ---- optional integers ----------------------------------------------------------------------

TEST(OptionalSeries, AbsentAndPresentElementsSurviveAdvanceAndSet) {
    Series<OptI64> s;
    s.advance();
    EXPECT_EQ(s.len(), 0u);
    s.set(std::nullopt);
    s.advance();  // copies the absent element
    EXPECT_EQ(s.values(), (std::vector<OptI64>{std::nullopt, std::nullopt}));
    s.set(-500);
    s.advance();
    EXPECT_EQ(s.values(), (std::vector<OptI64>{std::nullopt, -500, -500}));
    s.set(std::nullopt);  // a present element can become absent again
    EXPECT_EQ(s.values(), (std::vector<OptI64>{std::nullopt, -500, std::nullopt}));
    EXPECT_EQ(s.get(1), OptI64(-500));
    EXPECT_EQ(s.get(3), std::nullopt);
    EXPECT_EQ(s.get(-1), std::nullopt);
}

TEST(OptionalSeries, PresenceBitsAcrossWordBoundaries) {
    // Every third element absent, over several 64-bit presence words and reallocations.
    Series<OptI64> s;
    std::vector<OptI64> expect;
    for (int64_t i = 0; i < 1000; ++i) {
        const OptI64 v = i % 3 == 0 ? std::nullopt : OptI64(i * 1'000'000'000'000);
        s.advance();
        s.set(v);
        expect.push_back(v);
        if (i == 130) s.reserve_more(200);
    }
    EXPECT_EQ(s.values(), expect);
    EXPECT_EQ(s.get(0), expect.back());
    EXPECT_EQ(s.get(999), std::nullopt);
    EXPECT_EQ(s.get(998), OptI64(1'000'000'000'000));
}
