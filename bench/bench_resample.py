"""bench/bench_resample.py: Ohlcv.resample on one-minute bars beside pandas on the same data.

    PYTHONPATH=build/<dir> python bench/bench_resample.py [bars]

Only the resample call is timed (best of several runs); building the inputs is not.
"""
import datetime as dt
import sys
import time

import numpy as np
import pandas as pd

from zelto_core import Ohlcv, OhlcvBar, Timeframe

AGG = {"open": "first", "high": "max", "low": "min", "close": "last", "volume": "sum"}


def best_of(fn, runs):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def make_data(n):
    rng = np.random.default_rng(7)
    close = 100 + np.cumsum(rng.normal(0, 0.05, n))
    open_ = np.concatenate(([100.0], close[:-1]))
    spread = np.abs(rng.normal(0, 0.03, n))
    high = np.maximum(open_, close) + spread
    low = np.minimum(open_, close) - spread
    volume = rng.integers(1, 1000, n).astype(float)
    index = pd.date_range("2020-01-01", periods=n, freq="1min", tz="UTC")
    df = pd.DataFrame({"open": open_, "high": high, "low": low, "close": close, "volume": volume}, index=index)

    start = dt.datetime(2020, 1, 1, tzinfo=dt.timezone.utc)
    minute = dt.timedelta(minutes=1)
    bars = [OhlcvBar(start + i * minute, start + (i + 1) * minute, o, h, lo, c, v)
            for i, (o, h, lo, c, v) in enumerate(zip(open_.tolist(), high.tolist(), low.tolist(),
                                                     close.tolist(), volume.tolist()))]
    return Ohlcv.from_bars(bars), df


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    runs = 7
    print(f"building {n:,} one-minute bars ...", flush=True)
    ohlcv, df = make_data(n)
    groups = np.arange(n) // 5

    cases = [
        ("Hours(1) aligned", lambda: ohlcv.resample(Timeframe.Hours(1), True),
         "resample('1h')", lambda: df.resample("1h").agg(AGG)),
        ("Days(1) aligned", lambda: ohlcv.resample(Timeframe.Days(1), True),
         "resample('1D')", lambda: df.resample("1D").agg(AGG)),
        ("Ticks(5)", lambda: ohlcv.resample(Timeframe.Ticks(5), False),
         "groupby(i // 5)", lambda: df.groupby(groups).agg(AGG)),
        # One bucket: little more than reading every bar once, the floor for the rules above.
        (f"Ticks({n})", lambda: ohlcv.resample(Timeframe.Ticks(n), False),
         "groupby(0)", lambda: df.groupby(np.zeros(n, dtype=np.int64)).agg(AGG)),
    ]
    print(f"{'zelto_core':<20}{'bars/s':>14}   {'pandas':<18}{'bars/s':>14}   speed-up")
    for name, ours, pname, theirs in cases:
        # Same bucket count on both sides, so both do the same job.
        assert len(ours()) == len(theirs()), name
        a, b = best_of(ours, runs), best_of(theirs, runs)
        print(f"{name:<20}{n / a:>14,.0f}   {pname:<18}{n / b:>14,.0f}   {b / a:6.1f}x")


if __name__ == "__main__":
    main()
