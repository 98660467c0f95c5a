"""bench/bench_summary.py: Backtest.summary() and BacktestSummary.print() on a long back-test, beside
NumPy (the same figures) and tabulate with plotext (the same tables and a Braille chart).

    build/bench-venv/bin/python bench/bench_summary.py [bars] [trades]

Peers live in the benchmark's own venv, never in the test venv:

    python3 -m venv build/bench-venv
    build/bench-venv/bin/pip install numpy tabulate "plotext<6" dist/zelto_core-*.whl   # or PYTHONPATH=build/<dir>

The back-test is a random walk of `bars` (1,000,000) bars with a position flipped between long and short
every bars / trades bars, so it ends with about `trades` (20,000) closed trades. It is run at that size
and at half of it, to show how each figure grows. Each figure is measured alternately with its peer in
this one run (best of the rounds); print() and its peer write to a temporary file standing in for a
redirected standard output. Building the back-test is not timed.
"""
import gc
import math
import os
import sys
import tempfile
import time

import numpy as np
import plotext
from tabulate import tabulate

from zelto_core import Backtest, Ctx, Ohlcv, Signal, Sym

ROUNDS = 5


def backtest(bars, trades, seed=7):
    rng = np.random.default_rng(seed)
    close = 40_000.0 * np.exp(np.cumsum(rng.standard_normal(bars) * 0.001))
    open_ = np.concatenate(([close[0]], close[:-1]))
    cols = type("Columns", (), {"open": open_, "high": np.maximum(open_, close), "low": np.minimum(open_, close),
                                "close": close, "volume": np.ones_like(close)})()
    bt = Backtest(Ctx(Ohlcv.from_pandas(cols), Sym.BTC_USD()), initial_capital=1_000_000.0)
    every = max(1, bars // trades)
    slots = [None] * bars
    for k, i in enumerate(range(0, bars, every)):
        # One contract long, then two each way: every flip closes one lot and opens the next.
        slots[i] = Signal.Size(1.0) if k == 0 else Signal.Size(2.0 if k % 2 == 0 else -2.0)
    bt.signal_list(slots)
    return bt


# ---- the peers ---------------------------------------------------------------------------------

def numpy_summary(equity, net_equity, pnl, capital, rate=0.0):
    """The summary's figures with NumPy, from the lists the back-test hands out."""
    e = np.asarray(equity)
    r = np.diff(e) / e[:-1]
    mean, var = r.mean(), r.var()
    neg = r[r < 0]
    down = neg.var() if neg.size else math.nan
    p = np.asarray(pnl)
    wins, losses = p[p > 0], p[p <= 0]
    gross_profit, gross_loss = wins.sum(), -losses.sum()
    return {
        "net_profit": p.sum(), "net_profit_pct": p.sum() / capital, "gross_profit": gross_profit,
        "gross_loss": gross_loss, "win_rate": wins.size / max(p.size, 1),
        "profit_factor": gross_profit / gross_loss if gross_loss else math.nan,
        "avg_trade": p.mean() if p.size else math.nan,
        "sharpe": (mean - rate) / math.sqrt(var) if var else math.nan,
        "sortino": (mean - rate) / math.sqrt(down) if down else math.nan,
        "equity": e[-1], "net_equity": net_equity[-1],
    }


def peer_print(figures, net_equity, out):
    """The same three blocks: a metric table, a headline table and a 60 x 15 Braille chart."""
    rows = [(k, f"{v:.3f}") for k, v in figures.items()]
    out.write(tabulate(rows, headers=["Metric", "Value"], tablefmt="grid") + "\n")
    head = ["Net Profit", "Total Closed Trades", "% Profitable", "Profit Factor", "Avg Trade"]
    vals = [f"{figures['net_profit']:.2f}", "0", f"{figures['win_rate'] * 100:.2f}%",
            f"{figures['profit_factor']:.3f}", f"{figures['avg_trade']:.2f}"]
    out.write(tabulate([head, vals], tablefmt="simple_grid") + "\n")
    plotext.clear_figure()
    plotext.theme("clear")  # plain text, as a redirected printout has no escape codes
    plotext.plot_size(62, 17)
    plotext.plot(list(range(1, len(net_equity) + 1)), net_equity, marker="braille")
    out.write(plotext.build() + "\n\n")
    out.flush()


# ---- timing ------------------------------------------------------------------------------------

def timed(fn):
    gc.collect()
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def alternately(ours, theirs):
    a = b = math.inf
    for _ in range(ROUNDS):
        a = min(a, timed(ours))
        b = min(b, timed(theirs))
    return a, b


def to_file(fn, f):
    """Runs fn with file descriptor 1 on f, as when standard output is redirected."""
    def run():
        sys.stdout.flush()
        saved = os.dup(1)
        os.dup2(f.fileno(), 1)
        try:
            fn()
        finally:
            os.dup2(saved, 1)
            os.close(saved)
        f.seek(0)
        f.truncate()
    return run


def measure(bars, trades):
    print(f"building a back-test of {bars:,} bars ...", flush=True)
    bt = backtest(bars, trades)
    summary = bt.summary()
    closed = summary.to_dict()["closed_trades"]
    # The peer starts from the lists the back-test hands out, as a Python user of it would.
    equity, net_equity, pnl = bt.equity_list, bt.net_equity_list, bt.pnl_list
    capital = bt.initial_capital
    figures = numpy_summary(equity, net_equity, pnl, capital)
    assert math.isclose(figures["equity"], summary.to_dict()["equity"])

    s_ours, s_peer = alternately(lambda: bt.summary(), lambda: numpy_summary(equity, net_equity, pnl, capital))
    with tempfile.TemporaryFile("w+") as f:
        p_ours, p_peer = alternately(to_file(summary.print, f), to_file(lambda: peer_print(figures, net_equity, f), f))
    return closed, s_ours, s_peer, p_ours, p_peer


def main():
    bars = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    trades = int(sys.argv[2]) if len(sys.argv) > 2 else 20_000
    results = [(bars // 2, *measure(bars // 2, trades // 2)), (bars, *measure(bars, trades))]
    print(f"\n{'bars':>10} {'closed':>7}   {'summary()':>10} {'NumPy':>10} {'ratio':>6}   "
          f"{'print()':>10} {'tabulate+plotext':>17} {'ratio':>6}")
    for n, closed, s_ours, s_peer, p_ours, p_peer in results:
        print(f"{n:>10,} {closed:>7,}   {s_ours * 1e3:>8.2f}ms {s_peer * 1e3:>8.2f}ms {s_peer / s_ours:>5.1f}x   "
              f"{p_ours * 1e3:>8.2f}ms {p_peer * 1e3:>15.2f}ms {p_peer / p_ours:>5.1f}x")
    (h, _, hs, _, hp, _), (f, _, fs, _, fp, _) = results
    print(f"\ngrowth from {h:,} to {f:,} bars (2x): summary() {fs / hs:.2f}x, print() {fp / hp:.2f}x")


if __name__ == "__main__":
    main()
