"""The 22 metric functions: their place in the module, call forms, conversions, zero rules and expectancy."""
import inspect
import math

import pytest

import zelto_core
from standins import Floaty, Index
from zelto_core import (accuracy, avg_losing_trade, avg_trade, avg_win_loss_ratio, avg_winning_trade, expectancy,
                        expectancy_score, f1, gross_loss_pct, gross_profit_pct, long_net_profit_pct,
                        long_net_profit_ratio, net_profit_pct, omega_ratio, pnl, precision, profit_factor, recall,
                        sharpe_ratio, short_net_profit_pct, sortino_ratio, win_rate)

NAN = math.nan
INF = math.inf

SIGNATURES = [
    ("expectancy", "(pnl)"),
    ("expectancy_score", "(expectancy, opportunity_bars)"),
    ("pnl", "(qty, entry_price, current_price)"),
    ("profit_factor", "(gross_profit, gross_loss)"),
    ("long_net_profit_ratio", "(long_net_profit, short_net_profit)"),
    ("win_rate", "(profitable_trades, total_trades)"),
    ("avg_trade", "(net_profit, closed_trades)"),
    ("avg_winning_trade", "(gross_profit, winning_trades)"),
    ("avg_losing_trade", "(gross_loss, losing_trades)"),
    ("avg_win_loss_ratio", "(avg_winning_trade, avg_losing_trade)"),
    ("sharpe_ratio", "(mean_returns, std_returns, risk_free_rate)"),
    ("sortino_ratio", "(mean_returns, negative_returns_stdev, risk_free_rate)"),
    ("omega_ratio", "(positive_returns_sum, negative_returns_sum, risk_free_rate)"),
    ("net_profit_pct", "(net_profit, initial_capital)"),
    ("gross_profit_pct", "(gross_profit, initial_capital)"),
    ("gross_loss_pct", "(gross_loss, initial_capital)"),
    ("long_net_profit_pct", "(long_net_profit, initial_capital)"),
    ("short_net_profit_pct", "(short_net_profit, initial_capital)"),
    ("accuracy", "(tp_count, fp_count, fn_count, tn_count)"),
    ("precision", "(tp_count, fp_count)"),
    ("recall", "(tp_count, fn_count)"),
    ("f1", "(precision, recall)"),
]


def same(got, want):
    """NaN matches NaN; otherwise equal with the same sign (so -0.0 is not 0.0)."""
    assert isinstance(got, float)
    if math.isnan(want):
        return math.isnan(got)
    return got == want and math.copysign(1, got) == math.copysign(1, want)


def test_functions_follow_the_classes_in_order():
    names = [name for name, _ in SIGNATURES]
    assert zelto_core.__all__[-23:] == ["_get_core_version", *names]


@pytest.mark.parametrize("name, signature", SIGNATURES)
def test_doc_is_the_parameter_list_only(name, signature):
    f = getattr(zelto_core, name)
    assert f.__text_signature__ == signature
    assert f.__doc__ is None
    assert f.__module__ == "zelto_core"
    assert f.__self__ is zelto_core
    assert str(inspect.signature(f)) == signature


@pytest.mark.parametrize("call, want", [
    (lambda: profit_factor(10.0, 0.0), NAN),           # zero rule
    (lambda: profit_factor(10.0, -0.0), NAN),          # -0.0 is zero too
    (lambda: profit_factor(10.0, NAN), NAN),           # a NaN divisor is not zero: it divides
    (lambda: profit_factor(10, 4), 2.5),
    (lambda: net_profit_pct(10.0, 0.0), INF),          # no zero rule: IEEE division
    (lambda: gross_profit_pct(-1.0, 0.0), -INF),
    (lambda: gross_loss_pct(0.0, 0.0), NAN),
    (lambda: long_net_profit_pct(25.0, 100.0), 0.25),  # a fraction, not percent
    (lambda: short_net_profit_pct(-5.0, 100.0), -0.05),
    (lambda: precision(0.0, 0.0), NAN),
    (lambda: recall(3.0, 1.0), 0.75),
    (lambda: accuracy(1.5, 0.5, 1.0, 1.0), 0.625),     # counts of these three are floats
    (lambda: accuracy(1, 1e16, -1e16, 1), 2.0),        # the divisor adds fp + tp first
    (lambda: long_net_profit_ratio(50.0, -25.0), 2.0), # the sign is flipped
    (lambda: long_net_profit_ratio(50.0, 0.0), NAN),
    (lambda: win_rate(3, 4), 0.75),
    (lambda: win_rate(True, 2), 0.5),                  # a bool is an int
    (lambda: win_rate(0, 0), NAN),
    (lambda: win_rate(2**64 - 1, 2**64 - 1), 1.0),
    (lambda: avg_trade(-0.0, 3), -0.0),
    (lambda: avg_trade(5.0, 0), NAN),
    (lambda: avg_winning_trade(9.0, 3), 3.0),
    (lambda: avg_losing_trade(9.0, 0), NAN),
    (lambda: avg_win_loss_ratio(2.0, 0.0), NAN),
    (lambda: sharpe_ratio(0.3, 0.5, 0.1), (0.3 - 0.1) / 0.5),  # the rate is not scaled
    (lambda: sharpe_ratio(1.0, 0.0, 0.0), NAN),
    (lambda: sortino_ratio(0.5, 0.25, 0.0), 2.0),
    (lambda: sortino_ratio(0.5, -0.0, 0.0), NAN),
    (lambda: omega_ratio(3.0, 2.0, 1.0), 1.0),
    (lambda: omega_ratio(3.0, 0.0, 1.0), NAN),
    (lambda: f1(0.5, 0.5), 0.5),
    (lambda: f1(0.0, 0.0), NAN),
    (lambda: pnl(-2.0, 10.0, 7.0), 6.0),               # a short gains as the price falls
    (lambda: expectancy_score(1.5, 4), 6.0),
])
def test_formulas_and_zero_rules(call, want):
    assert same(call(), want)


@pytest.mark.parametrize("values, want", [
    ([10.0, -5.0], 0.5),            # a single win stays
    ([10.0, 20.0, -5.0], 1.5),      # the smallest of the wins is dropped
    ((10.0, 20.0, -5.0), 1.5),      # any sequence
    ([], NAN),
    ([1.0, 2.0], NAN),              # no loss
    ([-1.0, -2.0], NAN),            # no win
    ([10.0, 0.0], INF),             # zero is a loss, and the losses sum to zero
    ([10.0, NAN], NAN),             # NaN is a loss
    ([3, True, -1], (3 * 0.5 + 0.5 * -1) / 1),  # ints and bools convert; the win 1 is dropped
])
def test_expectancy(values, want):
    assert same(expectancy(values), want)


def test_arguments_by_keyword_and_by_protocol():
    assert win_rate(total_trades=4, profitable_trades=1) == 0.25
    assert pnl(Floaty(2.0), 1, current_price=Index(3)) == 4.0  # __float__, and __index__ for a float
    assert win_rate(Index(3), Index(3)) == 1.0                 # __index__ for a count
    assert expectancy(pnl=[Floaty(2.0), -1]) == 0.5


@pytest.mark.parametrize("call, error, message", [
    (lambda: win_rate(3.0, 4), TypeError, "argument 'profitable_trades': "),  # a float is not a count
    (lambda: win_rate(1, "4"), TypeError, "argument 'total_trades': "),
    (lambda: win_rate(-1, 4), OverflowError, None),
    (lambda: avg_trade(1.0, 2**64), OverflowError, None),
    (lambda: profit_factor("1", 2.0), TypeError, "argument 'gross_profit': "),
    (lambda: sharpe_ratio(1.0, None, 0.0), TypeError, "argument 'std_returns': "),
    (lambda: expectancy("12"), TypeError, "argument 'pnl': "),   # a str is refused although a sequence
    (lambda: expectancy(5.0), TypeError, "argument 'pnl': "),
    (lambda: expectancy([1.0, "x"]), TypeError, "argument 'pnl': "),
    (lambda: precision(1.0), TypeError, "missing"),
    (lambda: f1(1.0, 2.0, 3.0), TypeError, None),
    (lambda: recall(1.0, 2.0, tp_count=1.0), TypeError, None),   # given twice
    (lambda: recall(1.0, 2.0, rate=1.0), TypeError, "rate"),      # unknown keyword
])
def test_argument_errors(call, error, message):
    with pytest.raises(error) as exc:
        call()
    assert type(exc.value) is error
    if message:
        assert message in str(exc.value)
