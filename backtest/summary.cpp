// backtest/summary.cpp: building the summary record from the engine record.
#include "backtest/summary.h"

#include <cmath>

#include "backtest/backtest.h"
#include "backtest/metrics.h"

namespace zelto_core {

void BacktestSummary::derive(double rate) {
    equity = equity_list.empty() ? initial_capital : equity_list.back();
    net_equity = net_equity_list.empty() ? initial_capital : net_equity_list.back();
    total_trades = open_trades + closed_trades;
    // No zero test on the capital: a zero capital gives an infinity or NaN.
    net_profit_pct = net_profit / initial_capital;
    gross_profit_pct = gross_profit / initial_capital;
    gross_loss_pct = gross_loss / initial_capital;
    win_rate = metrics::win_rate(winning_trades, total_trades);
    profit_factor = metrics::profit_factor(gross_profit, gross_loss);
    avg_trade = metrics::avg_trade(net_profit, closed_trades);
    avg_winning_trade = metrics::avg_winning_trade(gross_profit, winning_trades);
    avg_losing_trade = metrics::avg_losing_trade(gross_loss, losing_trades);
    avg_win_loss_ratio = metrics::avg_win_loss_ratio(avg_winning_trade, avg_losing_trade);
    const metrics::ReturnStats r = metrics::return_stats(equity_list);
    sharpe_ratio = metrics::sharpe_ratio(r.mean, std::sqrt(r.variance), rate);
    sortino_ratio = metrics::sortino_ratio(r.mean, std::sqrt(r.downside_variance), rate);
    risk_free_rate = rate;
}

BacktestSummary Backtest::summary(double risk_free_rate) const {
    BacktestSummary s;
    s.equity_list = equity_list;
    s.net_equity_list = net_equity_list;
    s.trades.reserve(open_trades.size() + closed_trades.size());
    s.trades.insert(s.trades.end(), open_trades.begin(), open_trades.end());
    s.trades.insert(s.trades.end(), closed_trades.begin(), closed_trades.end());
    s.sym = ctx.borrow_shared()->sym;  // BorrowError (fatal) while the cursor is taken exclusively
    s.initial_capital = initial_capital;
    s.open_profit = open_profit;
    s.net_profit = net_profit;
    s.gross_profit = gross_profit;
    s.gross_loss = gross_loss;
    s.winning_trades = winning_trades;
    s.losing_trades = losing_trades;
    s.position_size = position_size;
    s.open_trades = open_trades.size();
    s.closed_trades = closed_trades.size();
    s.derive(risk_free_rate);
    return s;
}

}  // namespace zelto_core
