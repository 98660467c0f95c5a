"""examples/sample_backtest.py: the sample hourly series, resampled to days and walked bar by bar.

Reads examples/data/btc_usd_1h.csv with the csv module, builds an Ohlcv from its columns, checks it,
resamples it to daily bars on the UTC calendar and walks those with a Ctx, then prints the first
days and a short summary. The back-test on that cursor is still to come. Parts of the API that this
build of zelto_core does not have yet are skipped with a note.

    python examples/sample_backtest.py [BARS.csv]
"""

import csv
import math
import sys
from datetime import datetime
from pathlib import Path
from types import SimpleNamespace

import zelto_core
from zelto_core import OhlcvBar, Timeframe

DATA = Path(__file__).with_name("data") / "btc_usd_1h.csv"
# Column order of the file and of OhlcvBar's parameters.
TIMES = ("open_time", "close_time")
NUMBERS = ("open", "high", "low", "close", "volume")
SHOWN_BARS = 5


def skipped(what: str) -> None:
    print(f"  [{what} is not in this build of zelto_core yet: skipped]")


def read_columns(path: Path) -> dict[str, list]:
    """The file as one list per column: UTC datetimes for the times, floats for the rest."""
    columns = {name: [] for name in TIMES + NUMBERS}
    with path.open(newline="") as f:
        for row in csv.DictReader(f):
            for name in TIMES:
                columns[name].append(datetime.fromisoformat(row[name]))  # "...Z" reads as UTC
            for name in NUMBERS:
                columns[name].append(float(row[name]))
    return columns


def build_series(columns: dict[str, list]):
    """An Ohlcv of the columns, or None when this build has no way to make one."""
    ohlcv = getattr(zelto_core, "Ohlcv", None)
    if ohlcv is None:
        skipped("Ohlcv")
        return None
    if hasattr(ohlcv, "from_pandas"):
        # from_pandas reads the columns as attributes of whatever it is given; pandas is not needed.
        print("  built with Ohlcv.from_pandas")
        return ohlcv.from_pandas(SimpleNamespace(**columns))
    if hasattr(ohlcv, "from_bars"):
        print("  built with Ohlcv.from_bars")
        return ohlcv.from_bars([OhlcvBar(*values) for values in zip(*columns.values())])
    skipped("Ohlcv.from_pandas and Ohlcv.from_bars")
    return None


def check(series, label: str) -> None:
    if not hasattr(series, "sanity_check"):
        skipped("Ohlcv.sanity_check")
        return
    ok, messages = series.sanity_check()
    print(f"  sanity check of the {label} bars: {'ok' if ok else f'{len(messages)} problem(s)'}")
    for message in messages[:5]:
        print(f"    {message}")


def walk(series) -> list:
    """The bars in order: through a Ctx cursor where there is one, else by index."""
    ctx_class = getattr(zelto_core, "Ctx", None)
    if ctx_class is None:
        skipped("Ctx")
        return [series[i] for i in range(len(series))]
    ctx = ctx_class(series)
    bars = []
    for bar_index in ctx:
        assert bar_index == len(bars)
        bars.append(ctx.bar)
    print(f"  walked {len(bars)} bars with a Ctx; the cursor stands on bar {ctx.bar_index}")
    return bars


def show(bars: list) -> None:
    print(f"  {'open_time':<17} {'open':>10} {'high':>10} {'low':>10} {'close':>10} {'volume':>10}")
    rows = bars if len(bars) <= SHOWN_BARS + 1 else bars[:SHOWN_BARS] + [None] + bars[-1:]
    for bar in rows:
        if bar is None:
            print("  ...")
            continue
        when = bar.open_time.strftime("%Y-%m-%d %H:%M") if bar.open_time else "None"
        print(f"  {when:<17} {bar.open:>10.2f} {bar.high:>10.2f} {bar.low:>10.2f} {bar.close:>10.2f} "
              f"{bar.volume:>10.2f}")


def summarize(bars: list, label: str) -> None:
    if not bars:
        print("  no bars")
        return
    first, last = bars[0], bars[-1]
    change = (last.close / first.open - 1.0) * 100.0
    up = sum(1 for bar in bars if bar.close > bar.open)
    widest = max(bars, key=lambda bar: bar.high - bar.low)
    print(f"  {len(bars)} {label} bars from {first.open_time} to {last.close_time}")
    print(f"  open {first.open:.2f}, close {last.close:.2f} ({change:+.2f} %)")
    print(f"  high {max(bar.high for bar in bars):.2f}, low {min(bar.low for bar in bars):.2f}, "
          f"volume {math.fsum(bar.volume for bar in bars):.2f}")
    print(f"  {up} up, {len(bars) - up} down or flat; widest range {widest.high - widest.low:.2f} "
          f"on {widest.open_time:%Y-%m-%d}")


def main(argv: list[str]) -> int:
    path = Path(argv[1]) if len(argv) > 1 else DATA
    columns = read_columns(path)
    print(f"zelto_core {zelto_core._get_core_version()}: {len(columns['open'])} bars from {path.name}")

    hourly = build_series(columns)
    if hourly is None:
        show([OhlcvBar(*values) for values in zip(*columns.values())][: SHOWN_BARS + 1])
        return 0
    if hasattr(type(hourly), "timeframe"):
        hourly.timeframe = Timeframe.Hours(1)
    check(hourly, "hourly")

    series, label = hourly, "hourly"
    if hasattr(hourly, "resample"):
        series, label = hourly.resample(Timeframe.Days(1), True), "daily"
        print(f"  resampled {len(hourly)} hourly bars to {len(series)} daily bars")
        check(series, label)
    else:
        skipped("Ohlcv.resample")

    bars = walk(series)
    print(f"\n{label} bars:")
    show(bars)
    print("\nsummary:")
    summarize(bars, label)
    if not hasattr(zelto_core, "Backtest"):
        print()
        skipped("Backtest")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
