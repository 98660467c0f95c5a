"""examples/sample_backtest.py: a back-test of the bundled hourly BTC/USD series, start to finish.

Reads examples/data/btc_usd_1h.csv with pandas, makes an Ohlcv of it, walks it bar by bar with a
Backtest on a Ctx for Sym.BTC_USD(), trades a simple rule, prints the summary (metric table, headline
and net-equity chart) and writes the trades as a Pine Script strategy.

The rule steps the compiled RSI of the module _lib on the same cursor: go long when the RSI falls
below 30, go flat when it rises above 70. Positions are set as fractions of equity: Long() is all in and
Equity_pct(0.0) flat (Close_all() would leave the last fraction at 1.0, so a later Long() would
place no order).

    python examples/sample_backtest.py [BARS.csv] [--pine OUT.pine]
"""

import argparse
import sys
from pathlib import Path

import pandas as pd

import zelto_core
from _lib import Incr_fn_rsi_085b61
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
    """RSI(14) of the closes below 30 buys, above 70 goes flat: a function of the bar's close that steps
    the compiled RSI on the back-test's own cursor."""
    rsi = Incr_fn_rsi_085b61(ctx)

    def rule(close: float, long: bool):
        value = rsi.next(src=close)
        if value != value:  # NaN: not warmed up yet
            return None
        if value < 30 and not long:
            return Signal.Long()
        if value > 70 and long:
            return FLAT
        return None

    return rule


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("csv", nargs="?", type=Path, default=DATA, help="bars in the sample's columns")
    parser.add_argument("--pine", type=Path, default=PINE, help=f"where the Pine Script goes ({PINE})")
    args = parser.parse_args(argv[1:])

    ohlcv = load(args.csv)
    ctx = Ctx(ohlcv, Sym.BTC_USD())
    backtest = Backtest(ctx, initial_capital=1000.0)
    rule = rsi_rule(ctx)
    print(f"zelto_core {zelto_core._get_core_version()}: {len(ohlcv)} bars {ohlcv.timeframe} of BTC/USD "
          f"from {args.csv.name}; rule: RSI(14) below 30 buys, above 70 goes flat")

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
