// backtest/metrics_py.cpp: the module functions over backtest/metrics.h.
/*
    expectancy(pnl: Sequence[float]) -> float        # not a str
    win_rate(profitable_trades: int, total_trades: int) -> float   # counts: int or __index__, [0, 2**64)
    avg_trade(net_profit: float, closed_trades: int) -> float ... f1(precision, recall) -> float
*/
#include "backtest/metrics_py.h"

#include <vector>

#include "backtest/metrics.h"

namespace zelto_core::metrics_py {

namespace {

/// A sequence of floats, refusing a str; a bad item is a TypeError naming the argument.
struct FloatList {
    // Filled by the FromPy conversion below. The wrapper hands it to metrics::expectancy as a span
    // that points into this vector, so it must live through that call, which it does as the
    // by-value argument.
    std::vector<double> values;
};

}  // namespace

}  // namespace zelto_core::metrics_py

// The specialisation has to sit in namespace bind, which is why zelto_core::metrics_py is closed
// here and reopened after it. With it, bind::function can take a FloatList parameter like any
// other argument type.
template <>
struct bind::FromPy<zelto_core::metrics_py::FloatList> {
    // Builds the vector with to_vector, converting each item by to_f64.
    static zelto_core::metrics_py::FloatList convert(PyObject* o) { return {to_vector<double>(o, &to_f64)}; }
};

namespace zelto_core::metrics_py {

namespace {

// The binding converts arguments by parameter type, and a span parameter has no conversion here.
// This wrapper takes a FloatList instead, and its vector converts implicitly to std::span<const
// double> for the call.
double expectancy(FloatList pnl) { return metrics::expectancy(pnl.values); }

// One row per module function: the Python name, then the keyword names in parameter order. The
// array order is the module's order, 22 rows. Only expectancy goes through the local wrapper;
// every other row binds a metrics function directly, its double and uint64_t parameters converted
// by bind.
const bind::Method rows[] = {
    bind::function<&expectancy>("expectancy", "pnl"),
    bind::function<&metrics::expectancy_score>("expectancy_score", "expectancy", "opportunity_bars"),
    bind::function<&metrics::pnl>("pnl", "qty", "entry_price", "current_price"),
    bind::function<&metrics::profit_factor>("profit_factor", "gross_profit", "gross_loss"),
    bind::function<&metrics::long_net_profit_ratio>("long_net_profit_ratio", "long_net_profit", "short_net_profit"),
    bind::function<&metrics::win_rate>("win_rate", "profitable_trades", "total_trades"),
    bind::function<&metrics::avg_trade>("avg_trade", "net_profit", "closed_trades"),
    bind::function<&metrics::avg_winning_trade>("avg_winning_trade", "gross_profit", "winning_trades"),
    bind::function<&metrics::avg_losing_trade>("avg_losing_trade", "gross_loss", "losing_trades"),
    bind::function<&metrics::avg_win_loss_ratio>("avg_win_loss_ratio", "avg_winning_trade", "avg_losing_trade"),
    bind::function<&metrics::sharpe_ratio>("sharpe_ratio", "mean_returns", "std_returns", "risk_free_rate"),
    bind::function<&metrics::sortino_ratio>("sortino_ratio", "mean_returns", "negative_returns_stdev", "risk_free_rate"),
    bind::function<&metrics::omega_ratio>("omega_ratio", "positive_returns_sum", "negative_returns_sum", "risk_free_rate"),
    bind::function<&metrics::net_profit_pct>("net_profit_pct", "net_profit", "initial_capital"),
    bind::function<&metrics::gross_profit_pct>("gross_profit_pct", "gross_profit", "initial_capital"),
    bind::function<&metrics::gross_loss_pct>("gross_loss_pct", "gross_loss", "initial_capital"),
    bind::function<&metrics::long_net_profit_pct>("long_net_profit_pct", "long_net_profit", "initial_capital"),
    bind::function<&metrics::short_net_profit_pct>("short_net_profit_pct", "short_net_profit", "initial_capital"),
    bind::function<&metrics::accuracy>("accuracy", "tp_count", "fp_count", "fn_count", "tn_count"),
    bind::function<&metrics::precision>("precision", "tp_count", "fp_count"),
    bind::function<&metrics::recall>("recall", "tp_count", "fn_count"),
    bind::function<&metrics::f1>("f1", "precision", "recall"),
};

}  // namespace

// The span views the namespace-scope array, so it stays valid for the life of the program and
// nothing is copied.
std::span<const bind::Method> functions() { return rows; }

}  // namespace zelto_core::metrics_py
