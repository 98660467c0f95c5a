// tests/cpp/metrics_test.cpp: the metric formulas' zero rules and orders, expectancy, the return statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "backtest/metrics.h"

namespace m = zelto_core::metrics;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

/// NaN matches NaN; otherwise equal values of the same sign (so -0.0 is not 0.0).
void expect_same(double got, double want, const std::string& what) {
    // NaN compares unequal even to itself, so EXPECT_EQ could never pass for a NaN expectation;
    // the check is only that the result is NaN as well.
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << what << " gave " << got;
    } else {
        EXPECT_EQ(got, want) << what;
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is compared separately; this is
        // what lets the avg_trade(-0.0, 1) case fail if the sign is lost.
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << what << " gave " << got;
    }
}

// Each case holds its call unevaluated, so the loop below runs them one at a time and labels any
// failure with what.
struct Case {
    const char* what;
    std::function<double()> call;
    double want;
};

}  // namespace

// Some formulas return NaN for a zero divisor of either sign; others divide plainly and give ±inf
// or 0/0. The cases pin down which rule each one follows.
TEST(Metrics, ZeroRulesAndPlainDivisions) {
    const Case cases[] = {
        {"profit_factor(10, 0) has a zero rule", [] { return m::profit_factor(10, 0.0); }, NaN},
        {"profit_factor(10, -0): -0.0 is zero too", [] { return m::profit_factor(10, -0.0); }, NaN},
        {"profit_factor(10, NaN): a NaN divisor divides", [] { return m::profit_factor(10, NaN); }, NaN},
        {"profit_factor(10, 4)", [] { return m::profit_factor(10, 4); }, 2.5},
        {"net_profit_pct(10, 0) has no zero rule", [] { return m::net_profit_pct(10, 0); }, inf},
        {"net_profit_pct(-10, 0)", [] { return m::net_profit_pct(-10, 0); }, -inf},
        {"gross_loss_pct(0, 0) is 0/0", [] { return m::gross_loss_pct(0, 0); }, NaN},
        {"precision(0, 0) is 0/0", [] { return m::precision(0, 0); }, NaN},
        {"recall(1, 0)", [] { return m::recall(1, 0); }, 1.0},
        {"long_net_profit_ratio flips the sign", [] { return m::long_net_profit_ratio(50, -25); }, 2.0},
        {"long_net_profit_ratio(50, 0)", [] { return m::long_net_profit_ratio(50, 0); }, NaN},
        {"win_rate(3, 4)", [] { return m::win_rate(3, 4); }, 0.75},
        {"win_rate(0, 0)", [] { return m::win_rate(0, 0); }, NaN},
        {"avg_trade(-0.0, 1) keeps the sign", [] { return m::avg_trade(-0.0, 1); }, -0.0},
        {"avg_trade(5, 0)", [] { return m::avg_trade(5, 0); }, NaN},
        {"avg_winning_trade(9, 3)", [] { return m::avg_winning_trade(9, 3); }, 3.0},
        {"avg_losing_trade(9, 0)", [] { return m::avg_losing_trade(9, 0); }, NaN},
        {"avg_win_loss_ratio(2, 0)", [] { return m::avg_win_loss_ratio(2, 0); }, NaN},
        {"sharpe_ratio subtracts the rate unscaled", [] { return m::sharpe_ratio(0.3, 0.5, 0.1); }, (0.3 - 0.1) / 0.5},
        {"sharpe_ratio(1, 0, 0)", [] { return m::sharpe_ratio(1, 0, 0); }, NaN},
        {"sortino_ratio(0.5, 0.25, 0)", [] { return m::sortino_ratio(0.5, 0.25, 0); }, 2.0},
        {"omega_ratio(3, 2, 1)", [] { return m::omega_ratio(3, 2, 1); }, 1.0},
        {"omega_ratio(3, -0.0, 1)", [] { return m::omega_ratio(3, -0.0, 1); }, NaN},
        {"f1(0.5, 0.5)", [] { return m::f1(0.5, 0.5); }, 0.5},
        {"f1(0, 0)", [] { return m::f1(0, 0); }, NaN},
        {"f1(1, -1): the sum is zero", [] { return m::f1(1, -1); }, NaN},
        {"pnl of a short", [] { return m::pnl(-2, 10, 7); }, 6.0},
        {"expectancy_score", [] { return m::expectancy_score(1.5, 4); }, 6.0},
        // Negative and fractional counts are computed with.
        {"accuracy with fractions", [] { return m::accuracy(1.5, 0.5, 1, 1); }, 2.5 / 4.0},
        {"accuracy(1, -1, 0, 0) divides by zero", [] { return m::accuracy(1, -1, 0, 0); }, inf},
    };
    // expect_same rather than EXPECT_EQ, because many expectations are NaN or signed zeros.
    for (const Case& c : cases) expect_same(c.call(), c.want, c.what);
}

TEST(Metrics, AdditionsRunInTheWrittenOrder) {
    // fp + tp first: the 1 is lost to rounding beside 1e16, -1e16 cancels, then + tn: 2 / 1.
    // Any other grouping of the divisor would give 2 / 2.
    EXPECT_EQ(m::accuracy(1, 1e16, -1e16, 1), 2.0);
    // Doubles near 1e16 are 2 apart, so 1 + 1e16 rounds back to 1e16 and the exact quotient is 1 /
    // 1e16.
    EXPECT_EQ(m::precision(1, 1e16), 1 / 1e16);
}

TEST(Metrics, CountsBecomeTheNearestDouble) {
    const uint64_t big = UINT64_MAX;  // 2^64 - 1 rounds to 2^64
    // Both counts convert to the same 2^64, so the ratio is exactly 1 even though the integers are
    // not powers of two.
    EXPECT_EQ(m::win_rate(big, big), 1.0);
    // The count UINT64_MAX becomes 2^64 as a double, matching the numerator exactly, so the
    // quotient is 1.0 and not slightly above it.
    EXPECT_EQ(m::avg_trade(std::ldexp(1.0, 64), big), 1.0);
}

TEST(Metrics, Expectancy) {
    const struct {
        const char* what;
        std::vector<double> pnl;
        double want;
    } cases[] = {
        {"a single win stays", {10, -5}, 0.5},
        {"the smallest of two wins goes", {10, 20, -5}, 1.5},
        {"of equal smallest wins one goes", {4, 4, 4, -2}, (4 * (2.0 / 3) + (1.0 / 3) * -2) / 2},
        {"empty", {}, NaN},
        {"wins only", {1, 2}, NaN},
        {"losses only", {-1, -2}, NaN},
        {"a zero is a loss that sums to zero", {10, 0}, inf},
        {"NaN is a loss", {10, NaN}, NaN},
        {"two losses, one win", {-1, 3, -3}, (3 * (1.0 / 3) + (2.0 / 3) * -2) / 2},
    };
    // Several expectations are NaN or inf, which exact comparison through expect_same handles.
    for (const auto& c : cases) expect_same(m::expectancy(c.pnl), c.want, c.what);
}

// Returns are taken between consecutive equity slots. For example, 100 50 100 gives -0.5 and +1.0,
// so the mean is 0.25 and the population variance is (0.75² + 0.75²) / 2 = 0.5625. The lone
// negative return has zero spread about its own mean, so the downside variance is 0.
TEST(ReturnStats, PopulationAndDownsideVariances) {
    const struct {
        const char* what;
        std::vector<double> equity;
        double mean, variance, downside;
    } cases[] = {
        {"100 50 100: one negative return", {100, 50, 100}, 0.25, 0.5625, 0.0},
        {"100 75 37.5 75: negatives about their own mean", {100, 75, 37.5, 75}, 1.0 / 12, 0.4305555555555556, 0.015625},
        {"100 90 81 89.1: equal negatives", {100, 90, 81, 89.1}, (-0.1 - 0.1 + 0.1) / 3, 0.0088888888888888889, 0.0},
        {"constant: no negative return", {5, 5, 5}, 0.0, 0.0, NaN},
        {"one slot", {100}, NaN, NaN, NaN},
        {"empty", {}, NaN, NaN, NaN},
        {"a NaN slot flows into everything", {100, NaN, 100}, NaN, NaN, NaN},
        {"a zero equity gives an infinite return", {0, 1}, inf, NaN, NaN},
    };
    for (const auto& c : cases) {
        const m::ReturnStats r = m::return_stats(c.equity);
        const std::string what = c.what;
        for (auto [got, want, name] : {std::tuple{r.mean, c.mean, ": mean"}, std::tuple{r.variance, c.variance, ": variance"},
                                       std::tuple{r.downside_variance, c.downside, ": downside"}}) {
            // NaN, inf and zero are compared exactly: EXPECT_NEAR on inf would subtract inf from
            // inf, and a zero must keep its sign. Other values get a 1e-15 tolerance for rounding
            // in the sums.
            if (std::isnan(want) || std::isinf(want) || want == 0) expect_same(got, want, what + name);
            else EXPECT_NEAR(got, want, 1e-15) << what << name;
        }
    }
}

TEST(ReturnStats, NegativeInfinityCountsAsNegative) {
    // Returns -inf and then NaN (inf - inf): only the first is negative, k = 1.
    const m::ReturnStats r = m::return_stats(std::vector<double>{1, -inf, -inf});
    // The mean sums -inf and NaN, and either one alone would make it NaN.
    EXPECT_TRUE(std::isnan(r.mean));
    EXPECT_TRUE(std::isnan(r.downside_variance));  // (-inf) - (-inf) is NaN
}
