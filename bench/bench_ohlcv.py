"""Bar series throughput on 1,000,000 bars: DataFrame in and out, a column, the bars, the sort.

    PYTHONPATH=build/<dir> python bench/bench_ohlcv.py [rows]

The column getter is compared with list() of a NumPy float64 array of the same length; the target is
at most 1.5 times its time.
"""
import sys
import time

import numpy as np
import pandas as pd

from zelto_core import Ohlcv


def best_of(fn, repeat=3):
    """The fastest of `repeat` runs, in seconds, and the last result."""
    best, result = float("inf"), None
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def report(name, seconds, rows):
    print(f"{name:<28} {seconds * 1e3:10.1f} ms {rows / seconds:16,.0f} rows/s")


def main(rows):
    rng = np.random.default_rng(1)
    open_time = pd.date_range("2000-01-01", periods=rows, freq="min", tz="UTC")
    close = 100 + rng.standard_normal(rows).cumsum()
    df = pd.DataFrame({
        "open_time": open_time,
        "close_time": open_time + pd.Timedelta(minutes=1),
        "open": close + rng.standard_normal(rows) * 0.1,
        "high": close + 1.0,
        "low": close - 1.0,
        "close": close,
        "volume": rng.uniform(1, 100, rows),
    })
    print(f"{rows:,} bars")

    seconds, o = best_of(lambda: Ohlcv.from_pandas(df), repeat=1)
    report("from_pandas", seconds, rows)
    numbers_only = df[["open", "high", "low", "close", "volume"]]
    seconds, _ = best_of(lambda: Ohlcv.from_pandas(numbers_only))
    report("from_pandas (no times)", seconds, rows)
    arrays = type("Arrays", (), {c: numbers_only[c].to_numpy() for c in numbers_only.columns})()
    seconds, _ = best_of(lambda: Ohlcv.from_pandas(arrays))
    report("from_pandas (NumPy arrays)", seconds, rows)

    seconds, _ = best_of(lambda: o.to_pandas(), repeat=1)
    report("to_pandas", seconds, rows)

    column_s, _ = best_of(lambda: o.close)
    baseline_s, _ = best_of(lambda: list(close))
    report("close getter", column_s, rows)
    report("list(float64 array)", baseline_s, rows)
    print(f"{'close getter / list(array)':<28} {column_s / baseline_s:10.2f} x (target <= 1.5)")

    seconds, _ = best_of(lambda: o.bars)
    report("bars getter", seconds, rows)

    o.reverse()
    seconds, _ = best_of(lambda: (o.sort(True), o.sort(False)), repeat=1)
    report("sort (two directions)", seconds / 2, rows)


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000)
