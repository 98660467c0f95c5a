// backtest/metrics.cpp: the metric formulas and the return statistics of an equity curve.
#include "backtest/metrics.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace zelto_core::metrics {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

/// n / d, or NaN when d equals zero (an ordered test: -0.0 is zero, NaN is not).
double ratio_or_nan(double n, double d) { return d == 0 ? nan : n / d; }

double count(uint64_t c) { return static_cast<double>(c); }

}  // namespace

double expectancy(std::span<const double> pnl) {
    std::vector<double> wins, losses;
    for (double v : pnl) (v > 0 ? wins : losses).push_back(v);  // NaN is a loss
    // With two or more wins, the sort puts them largest first and pop_back drops the smallest one.
    // For example, wins {5, 2, 9} become {9, 5, 2}, and then {9, 5}. A single win is kept.
    if (wins.size() >= 2) {
        std::sort(wins.begin(), wins.end(), std::greater<>());  // no NaN among the wins
        wins.pop_back();
    }
    // The losses include every pnl that is not greater than zero, so a zero pnl counts as a loss.
    const double w = count(wins.size()), l = count(losses.size()), n = w + l;
    // With no pnl at all, win_rate is 0 and loss_rate is 1, and the result comes out NaN from the
    // empty averages.
    const double win_rate = n > 0 ? w / n : 0.0;
    const double loss_rate = n > 0 ? l / n : 1.0;
    // Both sums start from -0.0, so an empty part averages to NaN (-0.0 / 0).
    double win_sum = -0.0, loss_sum = -0.0;
    for (double v : wins) win_sum += v;  // largest first
    for (double v : losses) loss_sum += v;
    const double avg_win = win_sum / w, avg_loss = loss_sum / l;
    // This divides by the magnitude of the average loss. For example, wins {9, 5} and losses {-4}
    // give rates 2/3 and 1/3. That yields (7·2/3 + 1/3·(-4)) / 4 ≈ 0.833. With no losses, avg_loss
    // is NaN, and so is the result.
    return (avg_win * win_rate + loss_rate * avg_loss) / std::fabs(avg_loss);
}

double expectancy_score(double expectancy, double opportunity_bars) { return expectancy * opportunity_bars; }
double pnl(double qty, double entry_price, double current_price) { return qty * (current_price - entry_price); }
double profit_factor(double gross_profit, double gross_loss) { return ratio_or_nan(gross_profit, gross_loss); }
double long_net_profit_ratio(double long_net_profit, double short_net_profit) {
    // The long side's profit is negated before the division. The result is NaN only when
    // short_net_profit is zero.
    return ratio_or_nan(-long_net_profit, short_net_profit);
}
double win_rate(uint64_t profitable_trades, uint64_t total_trades) {
    // Zero total trades gives NaN rather than a division by zero.
    return total_trades == 0 ? nan : count(profitable_trades) / count(total_trades);
}
double avg_trade(double net_profit, uint64_t closed_trades) {
    return closed_trades == 0 ? nan : net_profit / count(closed_trades);
}
double avg_winning_trade(double gross_profit, uint64_t winning_trades) {
    return winning_trades == 0 ? nan : gross_profit / count(winning_trades);
}
double avg_losing_trade(double gross_loss, uint64_t losing_trades) {
    return losing_trades == 0 ? nan : gross_loss / count(losing_trades);
}
double avg_win_loss_ratio(double avg_winning_trade, double avg_losing_trade) {
    return ratio_or_nan(avg_winning_trade, avg_losing_trade);
}
double sharpe_ratio(double mean_returns, double std_returns, double risk_free_rate) {
    return ratio_or_nan(mean_returns - risk_free_rate, std_returns);
}
double sortino_ratio(double mean_returns, double negative_returns_stdev, double risk_free_rate) {
    return ratio_or_nan(mean_returns - risk_free_rate, negative_returns_stdev);
}
double omega_ratio(double positive_returns_sum, double negative_returns_sum, double risk_free_rate) {
    return ratio_or_nan(positive_returns_sum - risk_free_rate, negative_returns_sum);
}
// None of the percentage forms test initial_capital. A zero capital follows IEEE division and
// gives ±inf or NaN.
double net_profit_pct(double net_profit, double initial_capital) { return net_profit / initial_capital; }
double gross_profit_pct(double gross_profit, double initial_capital) { return gross_profit / initial_capital; }
double gross_loss_pct(double gross_loss, double initial_capital) { return gross_loss / initial_capital; }
double long_net_profit_pct(double long_net_profit, double initial_capital) { return long_net_profit / initial_capital; }
double short_net_profit_pct(double short_net_profit, double initial_capital) { return short_net_profit / initial_capital; }
double accuracy(double tp_count, double fp_count, double fn_count, double tn_count) {
    return (tp_count + tn_count) / (fp_count + tp_count + fn_count + tn_count);
}
// When both counts are zero this is 0/0, which is NaN.
double precision(double tp_count, double fp_count) { return tp_count / (fp_count + tp_count); }
double recall(double tp_count, double fn_count) { return tp_count / (fn_count + tp_count); }
// For example, precision 0.5 and recall 1 give 1 / 1.5 ≈ 0.667. When both are zero, the result is
// NaN.
double f1(double precision, double recall) { return ratio_or_nan(precision * recall * 2, precision + recall); }

ReturnStats return_stats(std::span<const double> equity) {
    // One point has no return, so every statistic is NaN.
    if (equity.size() < 2) return {nan, nan, nan};
    // m + 1 equity points give m returns.
    const size_t m = equity.size() - 1;
    // Two passes that recompute each return rather than storing a million of them.
    auto r = [&](size_t i) { return (equity[i + 1] - equity[i]) / equity[i]; };
    double sum = 0.0, neg_sum = 0.0;
    size_t k = 0;
    // For example, equity {100, 110, 99} gives returns 0.1 and -0.1. That makes sum 0, k 1 and
    // neg_sum -0.1.
    for (size_t i = 0; i < m; ++i) {
        const double x = r(i);
        sum += x;
        if (x < 0) neg_sum += x, ++k;  // NaN is not negative, -inf is
    }
    const double mean = sum / count(m);
    // Without a negative return there is no downside mean.
    const double neg_mean = k ? neg_sum / count(k) : nan;
    double sq = 0.0, neg_sq = 0.0;
    for (size_t i = 0; i < m; ++i) {
        const double x = r(i);
        sq += (x - mean) * (x - mean);
        // Downside deviations are taken around the downside mean, not the overall mean.
        if (x < 0) neg_sq += (x - neg_mean) * (x - neg_mean);
    }
    // Both spreads divide by their own count, not count minus one, and no square root is taken.
    // The example above returns {0, 0.01, 0}.
    return {mean, sq / count(m), k ? neg_sq / count(k) : nan};
}

}  // namespace zelto_core::metrics
