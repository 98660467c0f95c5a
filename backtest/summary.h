// backtest/summary.h: the result record of one back-test (BacktestSummary) and its printout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backtest/trade.h"
#include "core/sym.h"
#include "render/chart.h"
#include "render/table.h"

namespace zelto_core {

class Backtest;

/* A snapshot made by summarize: copies of the engine's lists, trades and totals, the cursor's Sym,
   and the figures derived from them. It shares nothing with the back-test. The _pct fields and
   win_rate are fractions (0.25 for 25 %). Every ratio whose divisor equals zero is NaN. */
struct BacktestSummary {
    std::vector<double> equity_list;
    std::vector<double> net_equity_list;
    std::vector<Trade> trades;  ///< the open lots oldest first, then the closed ones in closing order
    Sym sym;
    double initial_capital = 0.0;
    double equity = 0.0;      ///< last of equity_list, or initial_capital when it is empty
    double net_equity = 0.0;  ///< last of net_equity_list, or initial_capital when it is empty
    double open_profit = 0.0;
    double net_profit = 0.0;
    double net_profit_pct = 0.0;
    double gross_profit = 0.0;
    double gross_profit_pct = 0.0;
    double gross_loss = 0.0;
    double gross_loss_pct = 0.0;
    uint64_t winning_trades = 0;
    uint64_t losing_trades = 0;
    double position_size = 0.0;
    uint64_t open_trades = 0;
    uint64_t closed_trades = 0;
    uint64_t total_trades = 0;
    double win_rate = 0.0;  ///< open trades count in the divisor
    double profit_factor = 0.0;
    double avg_trade = 0.0;
    double avg_winning_trade = 0.0;
    double avg_losing_trade = 0.0;
    double avg_win_loss_ratio = 0.0;
    double sharpe_ratio = 0.0;   ///< of the per-bar returns of equity_list, population variance
    double sortino_ratio = 0.0;  ///< numerator the mean of all returns, divisor their downside deviation
    double risk_free_rate = 0.0;

    /// Sets total_trades and every percentage and ratio from the copied lists, totals and counts; the
    /// rate is subtracted from the mean return once, unscaled.
    void derive(double rate);

    /// The metric table, the headline table and the chart, each as one write of its text and a line
    /// break to file descriptor 1. The chart size defaults to 120 x 60 dots. FatalError when the write
    /// fails.
    void print(std::optional<chart::Size> chart_size = std::nullopt) const;

    /// The three texts that print writes (without their final line breaks), for the given target.
    std::array<std::string, 3> print_blocks(const table::Target& target, std::optional<chart::Size> chart_size) const;
};

/// The summary of the back-test as it stands, with the risk-free rate per bar; the cursor cell is taken
/// shared to copy its Sym.
BacktestSummary summarize(const Backtest& bt, double risk_free_rate);

/// "<amount, 2 decimals><currency suffix>\n<percentage, 2 decimals><percent suffix>"; the caller has
/// already multiplied the fraction by 100.
std::string summary_cell_text(double amount, double percentage, std::string_view currency_suffix,
                              std::string_view percent_suffix);

}  // namespace zelto_core
