// tests/cpp/orderbook_test.cpp: the quantity and price rules, and placing and taking orders.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "backtest/orderbook.h"

using namespace zelto_core;

namespace {

constexpr double NaN = zelto_core::nan;

constexpr double inf = std::numeric_limits<double>::infinity();

struct RoundCase {
    double size, min_qty, scale, expected;
};

class RoundContracts : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundContracts, RoundsToTheScaleOnlyWhenTheStepIsKnown) {
    const auto& c = GetParam();
    const double got = round_contracts(c.size, c.min_qty, c.scale);
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(got));
    } else {
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(std::signbit(got), std::signbit(c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RoundContracts, ::testing::Values(
    RoundCase{0.1234567, 1.0, 1e6, 0.123457},    // the step's value is not used, only that it is known
    RoundCase{0.1234567, NaN, 1e6, 0.1234567},   // unknown step: unchanged
    RoundCase{-0.0, 0.000001, 1e6, 0.0},         // -0.0 becomes +0.0 through the epsilon
    RoundCase{-0.0, NaN, 1e6, -0.0},             // and stays -0.0 without a step
    RoundCase{-0.1234567, 1.0, 1e6, -0.123457},  // negative sizes round by magnitude
    RoundCase{2.5, 1.0, 1.0, 3.0},               // halves away from zero
    RoundCase{-2.5, 1.0, 1.0, -3.0},
    RoundCase{0.025, 0.000001, 1.0, 0.0},        // a price scale of 1 wipes out a fractional lot
    RoundCase{NaN, 1.0, 1e6, NaN},
    RoundCase{inf, 1.0, 1e6, inf}));

struct TickCase {
    double value, min_tick, expected;
};

class RoundToMinTick : public ::testing::TestWithParam<TickCase> {};

TEST_P(RoundToMinTick, RoundsToTheNearestTick) {
    const auto& c = GetParam();
    const double got = round_to_min_tick(c.value, c.min_tick);
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(got));
    else EXPECT_DOUBLE_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, RoundToMinTick, ::testing::Values(
    TickCase{NaN, 0.5, 0.0},         // a missing price becomes 0.0
    TickCase{NaN, NaN, 0.0},
    TickCase{10.26, NaN, 10.26},     // unknown tick: unchanged
    TickCase{10.26, 0.5, 10.5},
    TickCase{10.25, 0.5, 10.5},      // half a tick rounds away from zero
    TickCase{-10.25, 0.5, -10.5},
    TickCase{40123.4, 1.0, 40123.0},
    TickCase{10.0, 0.0, NaN}));      // a zero tick is not guarded against

struct ValidateCase {
    double size, min_qty;
    bool expected;
};

class ValidateContracts : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(ValidateContracts, HoldsForAKnownMinimumOrAnUnknownStep) {
    const auto& c = GetParam();
    EXPECT_EQ(validate_contracts(c.size, c.min_qty), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ValidateContracts, ::testing::Values(
    ValidateCase{0.5, NaN, true},
    ValidateCase{NaN, NaN, true},
    ValidateCase{NaN, 1.0, false},   // a NaN size against a known step
    ValidateCase{1.0, 1.0, true},    // the minimum itself passes
    ValidateCase{-1.0, 1.0, true},   // by magnitude
    ValidateCase{0.5, 1.0, false},
    ValidateCase{-0.5, 1.0, false}));

struct AddCase {
    double a, b, expected;
};

class AddQuantities : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddQuantities, CountsFloatNoiseAsZero) {
    const auto& c = GetParam();
    const double got = add_quantities(c.a, c.b);
    if (std::isnan(c.expected))
        EXPECT_TRUE(std::isnan(got));
    else
        EXPECT_EQ(got, c.expected);
    EXPECT_FALSE(std::signbit(got) && got == 0.0);  // noise gives +0.0, not -0.0
}

INSTANTIATE_TEST_SUITE_P(Table, AddQuantities, ::testing::Values(
    AddCase{-(0.1 + 0.2) + 0.1, 0.2, 0.0},          // -2.78e-17 left of two lots
    AddCase{0.2, -0.19999999999999998, 0.0},        // the same noise on a lot kept open
    AddCase{1.0, -1.0, 0.0},
    AddCase{1.0, -1.0 + 2e-9, 1.0 + (-1.0 + 2e-9)},  // just above the bound: kept
    AddCase{1e-12, 1e-12, 2e-12},                   // small but real: no larger operand to be noise of
    AddCase{0.3, -0.1, 0.3 - 0.1},
    AddCase{NaN, 1.0, NaN},
    AddCase{1.0, NaN, NaN},
    AddCase{inf, 0.0, inf},                         // an infinite lot is no noise of itself
    AddCase{-inf, 0.0, -inf},
    AddCase{inf, -1.0, inf},
    AddCase{-1.0, -inf, -inf},
    AddCase{inf, -inf, NaN},                        // closing an infinite lot leaves NaN, not 0.0
    AddCase{NaN, inf, NaN}));

TEST(Signum, KeepsTheSignOfZeroAndNaN) {
    EXPECT_EQ(signum(3.0), 1.0);
    EXPECT_EQ(signum(-3.0), -1.0);
    EXPECT_EQ(signum(0.0), 1.0);
    EXPECT_EQ(signum(-0.0), -1.0);
    EXPECT_TRUE(std::isnan(signum(NaN)));
}

TEST(OrderBook, StartsEmpty) {
    const OrderBook book = OrderBook::make(0.001, true);
    EXPECT_TRUE(book.pending.empty());
    EXPECT_TRUE(book.orders.empty());
    EXPECT_EQ(book.next_id, 0u);
    EXPECT_EQ(book.size_scale, 1000000.0);
    EXPECT_EQ(book.min_qty, 0.001);
    EXPECT_TRUE(book.debug);
    EXPECT_TRUE(std::isnan(book.fill_price));
}

TEST(OrderBook, HandsOutIdsInPlacingOrderAndQueuesThemFirstInFirstOut) {
    OrderBook book = OrderBook::make(NaN, false);
    EXPECT_EQ(book.place_order(2.0, std::nullopt), 0u);
    EXPECT_EQ(book.place_order(0.0, "7"), 1u);  // a zero order still uses an id
    EXPECT_EQ(book.take_pending(), 0u);
    EXPECT_EQ(book.place_order(-1.0, std::nullopt), 2u);
    EXPECT_EQ(book.take_pending(), 1u);
    EXPECT_EQ(book.take_pending(), 2u);
    EXPECT_EQ(book.take_pending(), std::nullopt);
    EXPECT_EQ(book.next_id, 3u);

    // Taken orders stay in the book, unchanged.
    ASSERT_NE(book.find(1), nullptr);
    EXPECT_EQ(book.find(1)->id, 1u);
    EXPECT_EQ(book.find(1)->size, 0.0);
    EXPECT_EQ(book.find(1)->tag, "7");
    EXPECT_EQ(book.find(0)->tag, std::nullopt);
    EXPECT_EQ(book.find(3), nullptr);
}

TEST(OrderBook, RoundsSizesWithItsOwnCopyOfTheStep) {
    OrderBook unknown = OrderBook::make(NaN, false);
    unknown.place_order(0.1234567, std::nullopt);
    unknown.place_order(-0.0, std::nullopt);
    unknown.place_order(NaN, std::nullopt);
    EXPECT_EQ(unknown.find(0)->size, 0.1234567);
    EXPECT_TRUE(std::signbit(unknown.find(1)->size));
    EXPECT_TRUE(std::isnan(unknown.find(2)->size));

    OrderBook known = OrderBook::make(1.0, false);
    known.place_order(0.1234567, std::nullopt);
    known.place_order(-0.0, std::nullopt);
    EXPECT_EQ(known.find(0)->size, 0.123457);
    EXPECT_EQ(known.find(1)->size, 0.0);
    EXPECT_FALSE(std::signbit(known.find(1)->size));
}

}  // namespace
