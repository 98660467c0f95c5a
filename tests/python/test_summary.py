"""BacktestSummary: the record that Backtest.summary builds, its ratios, to_dict and its thread binding."""
import datetime as dt
import math

import pytest

from test_threads import in_other_thread
from zelto_core import Backtest, BacktestSummary, Ctx, Ohlcv, OhlcvBar, Signal, Sym

UTC = dt.timezone.utc
NAN = math.nan
KEYS = ["equity", "net_equity", "net_profit", "profit_factor", "win_rate", "position_size", "closed_trades",
        "open_trades"]
SENT = "zelto_core::backtest_py::PyBacktestSummary is unsendable, but sent to another thread"


def series(prices, start=dt.datetime(2024, 1, 1, tzinfo=UTC)):
    """Hourly bars; each item is a close (also the open), or an (open, close) pair."""
    hour = dt.timedelta(hours=1)
    bars = []
    for i, p in enumerate(prices):
        o, c = p if isinstance(p, tuple) else (p, p)
        bars.append(OhlcvBar(start + i * hour, start + (i + 1) * hour, o, max(o, c), min(o, c), c, 1.0))
    return Ohlcv.from_bars(bars)


def run(prices, signals=(), capital=1000.0, sym=None):
    """A back-test over the prices, bar by bar; signals maps a bar index to a Signal."""
    bt = Backtest(Ctx(series(prices), sym or Sym()), initial_capital=capital)
    signals = dict(signals)
    for i in bt:
        if i in signals:
            bt.signal(signals[i])
        bt.on_bar_close()
    return bt


def metric_values(summary, capfd):
    """The value column of the printed metric table by label, two-line cells joined by a blank."""
    capfd.readouterr()
    summary.print()
    rows, label = {}, None
    for line in capfd.readouterr().out.splitlines():
        if not line.startswith("| "):
            continue
        name, value = (part.strip() for part in line.split("|")[1:3])
        if name:
            label = name
            rows[label] = value
        else:
            rows[label] += " " + value
    return rows


def fixed(v, decimals=3):
    return "NaN" if math.isnan(v) else f"{v:.{decimals}f}"


def test_no_constructor():
    with pytest.raises(TypeError, match="^No constructor defined for BacktestSummary$"):
        BacktestSummary()


def test_before_any_bar():
    s = Backtest(Ctx(series([1.0, 2.0]))).summary()
    d = s.to_dict()
    assert list(d) == KEYS
    assert [type(v) for v in d.values()] == [float] * 6 + [int] * 2
    assert [d[k] for k in ("equity", "net_equity", "net_profit", "position_size", "closed_trades", "open_trades")] == [
        1000.0, 1000.0, 0.0, 0.0, 0, 0]
    assert math.isnan(d["profit_factor"]) and math.isnan(d["win_rate"])
    assert not hasattr(s, "sharpe_ratio") and not hasattr(s, "equity")  # the fields are not attributes


# One long contract bought at 100 on the open of bar 1 with a capital of 100: each bar's equity
# slot is 100 plus the mark to market at the bar's close.
@pytest.mark.parametrize("prices, rate, sharpe, sortino", [
    # returns -0.5, 1.0: mean 0.25, population variance 0.5625; one negative return: downside 0
    ([100, (100, 50), 100], 0.0, 1 / 3, NAN),
    # returns -0.25, -0.5, 1.0: the negatives' own mean is -0.375, downside variance 0.015625
    ([100, (100, 75), 37.5, 75], 0.0, (1 / 12) / math.sqrt(0.4305555555555556), 2 / 3),
    # returns 0.1, -0.1: mean 0; the rate is subtracted once, unscaled
    ([100, (100, 110), 99], 0.0, 0.0, NAN),
    ([100, (100, 110), 99], 0.1, -1.0, NAN),
    # two equal negative returns: no downside variance while the variance is not zero
    ([100, (100, 90), 81, 89.1], 0.0, -0.354, NAN),
    ([100, 100, 100], 0.0, NAN, NAN),   # constant equity
    ([100], 0.0, NAN, NAN),             # one slot: no return
])
def test_sharpe_and_sortino(prices, rate, sharpe, sortino, capfd):
    s = run(prices, {0: Signal.Size(1.0)}, capital=100.0).summary(rate)
    values = metric_values(s, capfd)
    assert (values["Sharpe Ratio"], values["Sortino Ratio"]) == (fixed(sharpe), fixed(sortino))


def test_rate_by_keyword_and_default(capfd):
    bt = run([100, (100, 110), 99], {0: Signal.Size(1.0)}, capital=100.0)
    sharpe = [metric_values(s, capfd)["Sharpe Ratio"]
              for s in (bt.summary(), bt.summary(0.0), bt.summary(risk_free_rate=0), bt.summary(risk_free_rate=0.1))]
    assert sharpe == ["0.000", "0.000", "0.000", "-1.000"]


@pytest.mark.parametrize("rate, error", [(None, TypeError), ("0.1", TypeError)])
def test_rate_must_be_a_float(rate, error):
    bt = run([1.0])
    with pytest.raises(error, match="^argument 'risk_free_rate': "):
        bt.summary(rate)


def test_a_nan_equity_slot(capfd):
    # With orders on close a bar's slots are NaN until its close step has run.
    bt = Backtest(Ctx(series([100, 110, 120])), process_orders_on_close=True)
    for _ in range(2):
        next(bt)
        bt.signal(Signal.Size(1.0))
        bt.on_bar_close()
    next(bt)
    s = bt.summary()
    assert math.isnan(s.to_dict()["equity"]) and math.isnan(s.to_dict()["net_equity"])
    values = metric_values(s, capfd)  # the printout completes over NaN points
    assert (values["Sharpe Ratio"], values["Sortino Ratio"]) == ("NaN", "NaN")


def test_counts_and_ratios_of_trades():
    # Long at the open of bar 1 (10), closed at the open of bar 3 (14): +4; short from there on, open.
    bt = run([10, 10, 12, 14, 13, 12], {0: Signal.Size(1.0), 2: Signal.Size(-2.0)})
    d = bt.summary().to_dict()
    assert (d["closed_trades"], d["open_trades"]) == (1, 1)
    assert d["win_rate"] == 0.5  # the open lot counts in the divisor
    assert math.isnan(d["profit_factor"])  # no loss yet
    assert d["net_profit"] == 4.0
    assert d["position_size"] == -1.0
    assert d["net_equity"] == 1004.0
    assert d["equity"] == 1004.0 + 2.0  # the short is 2 up at the close of 12


def test_a_summary_is_a_snapshot():
    bt = Backtest(Ctx(series([10, 11, 12, 13])))
    next(bt)
    bt.signal(Signal.Size(1.0))
    bt.on_bar_close()
    next(bt)
    bt.on_bar_close()
    first = bt.summary()
    before = repr(first.to_dict())  # NaN-aware: repr(nan) == "nan"
    for _ in bt:
        bt.on_bar_close()
    assert repr(first.to_dict()) == before
    assert bt.summary().to_dict()["equity"] != first.to_dict()["equity"]
    del bt  # the summary keeps neither the engine nor the cursor
    assert repr(first.to_dict()) == before


def test_bound_to_its_thread(fatal_error):
    s = run([1.0]).summary()
    err = in_other_thread(s.to_dict)
    assert type(err) is fatal_error
    assert SENT in str(err)


def test_freed_on_another_thread_is_reported(monkeypatch):
    seen = []
    monkeypatch.setattr("sys.unraisablehook", lambda u: seen.append((type(u.exc_value), str(u.exc_value))))
    box = [run([1.0]).summary()]
    in_other_thread(box.clear)
    assert seen == [(RuntimeError, "zelto_core::backtest_py::PyBacktestSummary is unsendable, but is being dropped "
                                   "on another thread")]
