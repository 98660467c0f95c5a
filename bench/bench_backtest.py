"""The back-tester on a random-walk close series, beside vectorbt and backtesting.py.

    build/bench-venv/bin/python bench/bench_backtest.py [bars] [--json]

Peers live in their own venv, never in the test venv:

    python3.12 -m venv build/bench-venv
    build/bench-venv/bin/pip install vectorbt backtesting dist/zelto_core-*.whl   # or PYTHONPATH=build/<dir>

Figures, each measured alternately with its peer in this one run (best of the rounds):
- signal_list with Long()/Short() alternating every 50 bars, against vectorbt.Portfolio.from_signals on
  the same closes, entries and exits (after a first call that compiles it); target: at least 3x faster;
- the bar-by-bar loop `for i in bt: signal(s) when there is one; on_bar_close()`, against the same
  strategy as a backtesting.Strategy on 50,000 bars (per bar; target: at least 20x faster), and against
  floor loops over a C iterator calling no-op C methods instead (target: within 1.5x): one of the same
  shape, and one making two calls on every bar;
- the peak memory that signal_list adds, beside its slots plus 16 bytes of equity per bar.

With --json the lines above go to stderr and stdout gets one JSON object of the same figures
(ns per bar under "ns", how many times faster or slower under "ratios"), as bench/compare_builds.py reads.
"""
import gc
import json
import os
import subprocess
import sys
import time

# NumPy's BLAS threads spin after each call and take the CPU from the loops measured here.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np
import pandas as pd

from zelto_core import Backtest, Ctx, Ohlcv, Signal

EVERY = 50
PEER_LOOP_BARS = 50_000
OUT = sys.stdout  # where the lines for a reader go: stderr under --json


def say(*args):
    print(*args, file=OUT)


def random_walk(n, seed=7):
    rng = np.random.default_rng(seed)
    close = 40_000.0 * np.exp(np.cumsum(rng.standard_normal(n) * 0.001))
    open_ = np.concatenate(([close[0]], close[:-1]))
    return open_, close


def series(open_, close):
    cols = type("Columns", (), {"open": open_, "high": np.maximum(open_, close), "low": np.minimum(open_, close),
                                "close": close, "volume": np.ones_like(close)})()
    return Ohlcv.from_pandas(cols)


def slots_for(n):
    """Long() at bars 0, 100, ...; Short() at bars 50, 150, ...; None elsewhere."""
    slots = [None] * n
    for i in range(0, n, EVERY):
        slots[i] = Signal.Long() if (i // EVERY) % 2 == 0 else Signal.Short()
    return slots


def timed(fn):
    gc.collect()
    start = time.perf_counter()
    result = fn()
    return time.perf_counter() - start, result


def alternate(rounds, *fns):
    """Runs the functions in turn, `rounds` times; the best time of each."""
    best = [float("inf")] * len(fns)
    for _ in range(rounds):
        for k, fn in enumerate(fns):
            best[k] = min(best[k], timed(fn)[0])
    return best


def report(name, seconds, bars, peer_name, peer_seconds, peer_bars, slower=False):
    """One line: our ns per bar, the peer's, and how many times faster we are (or, with slower, how
    many times the peer's time ours takes). Returns the two ns per bar and that ratio."""
    ns = seconds / bars * 1e9
    peer_ns = peer_seconds / peer_bars * 1e9
    ratio = ns / peer_ns if slower else peer_ns / ns
    shown = f"{ratio:5.2f}x its time" if slower else f"{ratio:5.1f}x faster"
    say(f"{name:<18} {ns:8.1f} ns/bar   {peer_name:<30} {peer_ns:8.1f} ns/bar   {shown}")
    return ns, peer_ns, ratio


# ---- signal_list against vectorbt --------------------------------------------------------------

def bench_signal_list(n, rounds):
    import vectorbt as vbt

    open_, close = random_walk(n)
    o = series(open_, close)
    slots = slots_for(n)
    entries = np.zeros(n, dtype=bool)
    exits = np.zeros(n, dtype=bool)
    entries[0::2 * EVERY] = True
    exits[EVERY::2 * EVERY] = True
    close_s = pd.Series(close)

    def ours():
        bt = Backtest(Ctx(o))
        bt.signal_list(slots)
        return bt

    def peer():
        return vbt.Portfolio.from_signals(close_s, entries, exits, direction="both", init_cash=1000.0, freq="1h")

    peer()  # compiles
    bt = ours()
    pf = peer()
    say(f"signal_list: {len(bt.trades)} lots, net profit {bt.net_profit:.2f}; "
          f"vectorbt: {pf.trades.count()} trades, total profit {pf.total_profit():.2f}")
    ours_s, peer_s = alternate(rounds, ours, peer)
    ns, peer_ns, faster = report("signal_list", ours_s, n, "vectorbt from_signals", peer_s, n)
    return {"ns": {"signal_list": ns, "vectorbt_from_signals": peer_ns},
            "ratios": {"signal_list_vs_vectorbt_faster": faster}}


# ---- the bar-by-bar loop against backtesting.py and a floor loop -------------------------------

def loop_ours(o, slots):
    bt = Backtest(Ctx(o))
    signal, close = bt.signal, bt.on_bar_close
    for i in bt:
        s = slots[i]
        if s is not None:
            signal(s)
        close()
    return bt


def loop_floor(n, slots):
    """The loop's shape with no-op C methods: the signal call only where a slot holds a signal."""
    d = {}
    signal, close = d.get, d.__len__  # fetched once, as in the loop measured
    for i in iter(range(n)):
        s = slots[i]
        if s is not None:
            signal(s)
        close()


def loop_floor_two_calls(n, slots):
    """Two no-op C method calls on every bar, the signal slot (mostly None) handed to the first."""
    d = {}
    signal, close = d.get, d.__len__
    for i in iter(range(n)):
        signal(slots[i])
        close()


def bench_loop(n, rounds):
    import backtesting

    open_, close = random_walk(n)
    o = series(open_, close)
    slots = slots_for(n)

    m = PEER_LOOP_BARS
    index = pd.date_range("2020-01-01", periods=m, freq="h")
    df = pd.DataFrame({"Open": open_[:m], "High": np.maximum(open_, close)[:m], "Low": np.minimum(open_, close)[:m],
                       "Close": close[:m], "Volume": np.ones(m)}, index=index)

    class Alternate(backtesting.Strategy):
        def init(self):
            pass

        def next(self):
            i = len(self.data) - 1
            if i % EVERY == 0:
                if (i // EVERY) % 2 == 0:
                    self.buy()
                else:
                    self.sell()

    from backtesting.lib import FractionalBacktest

    def peer():
        # Fractional units, as in our run: the closes are near 40,000 and the cash is 1000.
        bt = FractionalBacktest(df, Alternate, cash=1000.0, exclusive_orders=True, finalize_trades=True)
        with open(os.devnull, "w") as quiet:  # its progress bar
            err, sys.stderr = sys.stderr, quiet
            try:
                return bt.run()
            finally:
                sys.stderr = err

    import warnings
    warnings.simplefilter("ignore")
    stats = peer()
    bt = loop_ours(o, slots)
    say(f"loop: {len(bt.trades)} lots; backtesting.py: {stats['# Trades']} trades on {m:,} bars")
    ours_s, peer_s, floor_s, floor2_s = alternate(rounds, lambda: loop_ours(o, slots), peer,
                                                  lambda: loop_floor(n, slots), lambda: loop_floor_two_calls(n, slots))
    ns, peer_ns, faster = report("bar-by-bar loop", ours_s, n, "backtesting.Strategy", peer_s, m)
    _, floor_ns, over_floor = report("bar-by-bar loop", ours_s, n, "floor, same shape", floor_s, n, slower=True)
    _, floor2_ns, over_floor2 = report("bar-by-bar loop", ours_s, n, "floor, two calls every bar", floor2_s, n,
                                       slower=True)
    return {"ns": {"bar_loop": ns, "backtesting_strategy": peer_ns, "floor_same_shape": floor_ns,
                   "floor_two_calls": floor2_ns},
            "ratios": {"bar_loop_vs_backtesting_faster": faster, "bar_loop/floor_same_shape": over_floor,
                       "bar_loop/floor_two_calls": over_floor2}}


# ---- memory ----------------------------------------------------------------------------------

MEMORY_CHILD = """
import ctypes, gc, sys
sys.path[:0] = {path!r}
import bench_backtest as b
from zelto_core import Backtest, Ctx

def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(key))

n = {n}
o = b.series(*b.random_walk(n))
slots = b.slots_for(n)
bt = Backtest(Ctx(o))
gc.collect()
ctypes.CDLL(None).malloc_trim(0)  # freed heap goes back to the system, so that reuse does not hide growth
with open("/proc/self/clear_refs", "w") as f:  # restarts the peak at the current resident size
    f.write("5")
before = status("VmRSS:")
bt.signal_list(slots)
print(status("VmHWM:") - before)
"""


def bench_memory(n):
    """Peak resident memory added by one signal_list call, measured in a fresh process."""
    here = [sys.path[0]] + sys.path[1:]
    out = subprocess.run([sys.executable, "-c", MEMORY_CHILD.format(path=here, n=n)], check=True,
                         capture_output=True, text=True).stdout
    peak = int(out.split()[-1])
    expected = n * (16 + 16)  # a 16-byte slot and two equity figures per bar
    say(f"signal_list peak memory {peak / 2**20:8.1f} MiB  ({peak / n:5.1f} B/bar; slots + equity: "
          f"{expected / 2**20:.1f} MiB, {expected / n:.0f} B/bar)")
    return {"signal_list_peak_bytes_per_bar": peak / n}


def main(n, as_json=False):
    global OUT
    OUT = sys.stderr if as_json else sys.stdout
    say(f"{n:,} bars, Python {sys.version.split()[0]}")
    signals = bench_signal_list(n, rounds=5)
    loop = bench_loop(n, rounds=5)
    memory = bench_memory(n)
    if as_json:
        print(json.dumps({"bars": n, "ns": {**signals["ns"], **loop["ns"]},
                          "ratios": {**signals["ratios"], **loop["ratios"]}, "memory": memory}, indent=1))


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--json"]
    main(int(args[0]) if args else 1_000_000, as_json="--json" in sys.argv[1:])
