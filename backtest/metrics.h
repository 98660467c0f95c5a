// backtest/metrics.h: the stateless performance metrics, and the return statistics of an equity curve.
#pragma once

#include <cstdint>
#include <span>

namespace zelto_core::metrics {

/* Every function computes its formula from its arguments alone. Where a zero rule is given, a divisor
   equal to zero (+0.0 or -0.0) gives NaN without dividing; a NaN divisor is not zero, so the division
   runs and gives NaN. Elsewhere IEEE 754 applies: x / 0 is an infinity of x's sign, 0 / 0 is NaN.
   Counts become the nearest double. Additions run in the order the formulas write them. */

/// Result per trade in units of the average loss; the smallest of two or more wins is dropped first.
double expectancy(std::span<const double> pnl);
double expectancy_score(double expectancy, double opportunity_bars);
double pnl(double qty, double entry_price, double current_price);
double profit_factor(double gross_profit, double gross_loss);
/// (-long_net_profit) / short_net_profit.
double long_net_profit_ratio(double long_net_profit, double short_net_profit);
/// A fraction, 0.25 for 25 %.
double win_rate(uint64_t profitable_trades, uint64_t total_trades);
double avg_trade(double net_profit, uint64_t closed_trades);
double avg_winning_trade(double gross_profit, uint64_t winning_trades);
double avg_losing_trade(double gross_loss, uint64_t losing_trades);
double avg_win_loss_ratio(double avg_winning_trade, double avg_losing_trade);
/// The rate is subtracted unchanged: nothing is annualised.
double sharpe_ratio(double mean_returns, double std_returns, double risk_free_rate);
double sortino_ratio(double mean_returns, double negative_returns_stdev, double risk_free_rate);
double omega_ratio(double positive_returns_sum, double negative_returns_sum, double risk_free_rate);
double net_profit_pct(double net_profit, double initial_capital);
double gross_profit_pct(double gross_profit, double initial_capital);
double gross_loss_pct(double gross_loss, double initial_capital);
double long_net_profit_pct(double long_net_profit, double initial_capital);
double short_net_profit_pct(double short_net_profit, double initial_capital);
/// The counts are floats: fractional and negative values are computed with.
double accuracy(double tp_count, double fp_count, double fn_count, double tn_count);
double precision(double tp_count, double fp_count);
double recall(double tp_count, double fn_count);
double f1(double precision, double recall);

/// Statistics of the per-bar returns r(i) = (e(i+1) - e(i)) / e(i) of an equity curve. With fewer
/// than two slots there are no returns and all three are NaN.
struct ReturnStats {
    double mean;               ///< sum of the returns, first to last, over their count
    double variance;           ///< population variance: divisor is the number of returns
    double downside_variance;  ///< population variance of the returns < 0 about their own mean; NaN without any
};

ReturnStats return_stats(std::span<const double> equity);

}  // namespace zelto_core::metrics
