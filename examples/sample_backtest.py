"""examples/sample_backtest.py: a back-test of the bundled hourly BTC/USD series, start to finish.

Reads examples/data/btc_usd_1h.csv with pandas, makes an Ohlcv of it, walks it bar by bar with a
Backtest on a Ctx for Sym.BTC_USD(), trades a simple rule, prints the summary (metric table, headline
and net-equity chart) and writes the trades as a Pine Script strategy.

The rule uses the compiled RSI of the module _lib on the same cursor when this build has it: go long
when the RSI falls below 30, go flat when it rises above 70. Without it, a crossing of two moving
averages of the closes does the same. Positions are set as fractions of equity: Long() is all in and
Equity_pct(0.0) flat (Close_all() would leave the last fraction at 1.0, so a later Long() would
place no order).

    python examples/sample_backtest.py [BARS.csv] [--pine OUT.pine]
"""

import argparse
import sys
from collections import deque
from pathlib import Path

import pandas as pd

import zelto_core
from zelto_core import Backtest, Ctx, Ohlcv, Signal, Sym, Timeframe

HERE = Path(__file__).resolve().parent
DATA = HERE / "data" / "btc_usd_1h.csv"
PINE = HERE.parent / "build" / "sample_backtest.pine"
FLAT = Signal.Equity_pct(0.0)


def load(path: Path) -> Ohlcv:
    df = pd.read_csv(path)
    for name in ("open_time", "close_time"):
        df[name] = pd.to_datetime(df[name], utc=True)
    ohlcv = Ohlcv.from_pandas(df)
    ohlcv.timeframe = Timeframe.Hours(1)
    return ohlcv


def rsi_rule(ctx: Ctx):
    """RSI below 30 buys, above 70 sells: a function of the bar's close, or None without _lib's RSI."""
    try:
        from _lib import Incr_fn_rsi_085b61
    except ImportError:
        return None
    rsi = Incr_fn_rsi_085b61(ctx)

    def rule(close: float, long: bool):
        value = rsi.next(src=close)
        if value is None or value != value:  # not warmed up yet
            return None
        if value < 30 and not long:
            return Signal.Long()
        if value > 70 and long:
            return FLAT
        return None

    rule.name = "RSI(14) below 30 buys, above 70 sells"
    return rule


def average_rule(fast: int = 12, slow: int = 48):
    """The fast moving average of the closes crossing above the slow one buys, crossing below sells."""
    closes = deque(maxlen=slow)
    above = None

    def rule(close: float, long: bool):
        nonlocal above
        closes.append(close)
        if len(closes) < slow:
            return None
        now = sum(list(closes)[-fast:]) / fast > sum(closes) / slow
        crossed, above = above is not None and now != above, now
        if crossed and now and not long:
            return Signal.Long()
        if crossed and not now and long:
            return FLAT
        return None

    rule.name = f"SMA({fast}) crossing SMA({slow}) of the closes"
    return rule


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("csv", nargs="?", type=Path, default=DATA, help="bars in the sample's columns")
    parser.add_argument("--pine", type=Path, default=PINE, help=f"where the Pine Script goes ({PINE})")
    args = parser.parse_args(argv[1:])

    ohlcv = load(args.csv)
    ctx = Ctx(ohlcv, Sym.BTC_USD())
    backtest = Backtest(ctx, initial_capital=1000.0)
    rule = rsi_rule(ctx) or average_rule()
    print(f"zelto_core {zelto_core._get_core_version()}: {len(ohlcv)} bars {ohlcv.timeframe} of BTC/USD "
          f"from {args.csv.name}; rule: {rule.name}")

    for _ in backtest:
        signal = rule(ctx.bar.close, backtest.position_size > 0)
        if signal is not None:
            backtest.signal(signal)
        backtest.on_bar_close()

    backtest.summary().print()

    args.pine.parent.mkdir(parents=True, exist_ok=True)
    args.pine.write_text(backtest.to_pine(), encoding="utf-8")
    print(f"{len(backtest.trades)} trades; Pine Script strategy written to {args.pine}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
