// tests/cpp/number_text_test.cpp: fixed decimals with ties to even, and the shortest plain form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/number_text.h"

using zelto_base::fixed_text;
using zelto_base::plain_number_text;

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(NumberText, FixedDecimals) {
    const struct {
        double v;
        int decimals;
        const char* want;
    } cases[] = {
        {0.125, 2, "0.12"},   // an exact tie goes to even
        {0.375, 2, "0.38"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {2.675, 2, "2.67"},   // the double lies below the tie
        {-0.0, 2, "-0.00"},   // negative zero keeps its sign
        {-0.001, 2, "-0.00"},
        {1234567.891, 3, "1234567.891"},  // no grouping
        {1e300, 1, nullptr},  // all 301 digits
        {NaN, 2, "NaN"},
        {-NaN, 3, "NaN"},
        {inf, 2, "inf"},
        {-inf, 1, "-inf"},
    };
    for (const auto& c : cases) {
        const std::string got = fixed_text(c.v, c.decimals);
        if (c.want) EXPECT_EQ(got, c.want) << c.v;
        else EXPECT_EQ(got.size(), 301u + 2u) << got;
    }
}

TEST(NumberText, PlainNumber) {
    const struct {
        double v;
        const char* want;
    } cases[] = {
        {1000.0, "1000"},
        {0.5, "0.5"},
        {-2.0, "-2"},
        {-0.25, "-0.25"},
        {-0.0, "-0"},
        {1234.5678, "1234.5678"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1000000000000000000000"},  // never an exponent
        {1.5e-7, "0.00000015"},
        {NaN, "NaN"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_number_text(c.v), c.want);
    EXPECT_EQ(plain_number_text(5e-324).size(), 2u + 323u + 1u);  // "0." then the digits
    EXPECT_EQ(plain_number_text(-std::numeric_limits<double>::max()).size(), 1u + 309u);
}
