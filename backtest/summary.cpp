// backtest/summary.cpp: building the summary record from the engine record.
#include "backtest/summary.h"

#include <cmath>

#include "backtest/backtest.h"
#include "backtest/metrics.h"

namespace zelto_core {

void BacktestSummary::derive(double rate) {
    // Open trades count here, so win_rate divides winners by open plus closed trades, while
    // avg_trade divides net profit by closed trades only.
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
    // Uses the two averages computed just above, so it must stay after them.
    avg_win_loss_ratio = metrics::avg_win_loss_ratio(avg_winning_trade, avg_losing_trade);
    // With fewer than two equity slots the stats are NaN, and sqrt keeps them NaN, so both ratios
    // come out NaN.
    const metrics::ReturnStats r = metrics::return_stats(equity_list);
    // sqrt turns the population variance into the standard deviation that sharpe_ratio takes.
    sharpe_ratio = metrics::sharpe_ratio(r.mean, std::sqrt(r.variance), rate);
    sortino_ratio = metrics::sortino_ratio(r.mean, std::sqrt(r.downside_variance), rate);
    risk_free_rate = rate;
}

BacktestSummary summarize(const Backtest& bt, double risk_free_rate) {
    BacktestSummary s;
    s.equity_list = bt.equity_list();
    s.net_equity_list = bt.net_equity_list();
    s.trades = bt.trades();
    // Copies the symbol while the borrow guard lives; the guard is released at the end of the
    // statement.
    s.sym = bt.ctx().borrow_shared()->sym;  // BorrowError (fatal) while the cursor is taken exclusively
    s.initial_capital = bt.initial_capital();
    s.equity = bt.equity();
    s.net_equity = bt.net_equity();
    s.open_profit = bt.open_profit();
    s.net_profit = bt.net_profit();
    s.gross_profit = bt.gross_profit();
    s.gross_loss = bt.gross_loss();
    s.winning_trades = bt.winning_trades();
    s.losing_trades = bt.losing_trades();
    s.position_size = bt.position_size();
    s.open_trades = bt.open_trades().size();
    s.closed_trades = bt.closed_trades().size();
    // Must run last: derive reads the counts and sums set above.
    s.derive(risk_free_rate);
    return s;
}

}  // namespace zelto_core
