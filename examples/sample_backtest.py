"""examples/sample_backtest.py: a back-test of the bundled hourly BTC/USD series, start to finish.

Reads examples/data/btc_usd_1h.csv with pandas, makes an Ohlcv of it, walks it bar by bar with a
Backtest on a Ctx for Sym.BTC_USD(), trades a simple rule, prints the summary (metric table, headline
and net-equity chart) and writes the trades as a Pine Script strategy.

The rule steps the compiled RSI of the module _lib on the same cursor: go long when the RSI falls
below 30, go flat when it rises above 70. Positions are set as fractions of equity: Long() is all in and
Equity_pct(0.0) flat (Close_all() would leave the last fraction at 1.0, so a later Long() would
place no order). Before the summary the script says what was tested (data, period, capital, sizing,
fills); its last line counts the closed and the open trades apart.

    python examples/sample_backtest.py [BARS.csv] [--pine OUT.pine]
"""

import argparse
import sys
import textwrap
from pathlib import Path

import pandas as pd

import zelto_core
from _lib import Incr_fn_rsi_085b61
from zelto_core import Backtest, Ctx, Ohlcv, Signal, Sym, Timeframe

HERE = Path(__file__).resolve().parent
DATA = HERE / "data" / "btc_usd_1h.csv"
PINE = HERE.parent / "build" / "sample_backtest.pine"
FLAT = Signal.Equity_pct(0.0)
WIDTH = 79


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


def say(label: str, text: str) -> None:
    """One item of what was tested, wrapped at words to WIDTH columns under its label."""
    indent = " " * 9
    print(textwrap.fill(text, WIDTH, initial_indent=f"{label + ':':<9}", subsequent_indent=indent,
                        break_long_words=False, break_on_hyphens=False))


def plain(x: float) -> str:
    """A quantity without exponent or trailing zeros: 1e-06 as 0.000001, 1.0 as 1."""
    return f"{x:.12f}".rstrip("0").rstrip(".")


def describe(ohlcv: Ohlcv, ctx: Ctx, backtest: Backtest, csv: Path) -> None:
    """What the back-test tests: the data, its period, the capital, the rule, the sizing and the fills."""
    sym = ctx.sym
    print(f"zelto_core {zelto_core._get_core_version()}: a back-test of BTC/USD on {csv.name}")
    if csv.resolve() == DATA:
        say("Data", "synthetic, a seeded random walk made by examples/data/make_sample.py, "
                    "not market data")
    else:
        say("Data", str(csv))
    times = ohlcv.open_time
    if times:
        first, last = (f"{t:%Y-%m-%d %H:%M} UTC" if t else "unknown" for t in (times[0], times[-1]))
        say("Period", f"{len(times)} bars of {ohlcv.timeframe}, open times {first} (first bar) "
                      f"to {last} (last bar)")
    else:
        say("Period", "no bars")
    say("Capital", f"{backtest.initial_capital:.2f} {sym.currency} at the start")
    say("Rule", "RSI(14) of the closes: below 30 buys, above 70 sells")
    say("Sizing", f"all in when long, flat otherwise, never short. A buy is for the equity at the "
                  f"close of the bar it is given on, divided by that close, in steps of "
                  f"{plain(sym.min_qty)} {sym.base_currency} (its fill at the next open may cost a "
                  f"little more or less); that size is held until the sell, which sells all of it")
    say("Orders", f"fill at the next bar's open, rounded to the symbol's tick "
                  f"({plain(sym.min_tick)} {sym.currency}); no fees, no slippage")


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("csv", nargs="?", type=Path, default=DATA, help="bars in the sample's columns")
    parser.add_argument("--pine", type=Path, default=PINE, help=f"where the Pine Script goes ({PINE})")
    args = parser.parse_args(argv[1:])

    ohlcv = load(args.csv)
    ctx = Ctx(ohlcv, Sym.BTC_USD())
    backtest = Backtest(ctx, initial_capital=1000.0)
    rule = rsi_rule(ctx)
    describe(ohlcv, ctx, backtest, args.csv)

    for _ in backtest:
        signal = rule(ctx.bar.close, backtest.position_size > 0)
        if signal is not None:
            backtest.signal(signal)
        backtest.on_bar_close()

    summary = backtest.summary()
    summary.print()
    say("Chart", f"net equity in {ctx.sym.currency} (capital plus realised profit) at each bar, "
                 f"bars 1 to {len(backtest.net_equity_list)} from left to right")

    args.pine.parent.mkdir(parents=True, exist_ok=True)
    args.pine.write_text(backtest.to_pine(), encoding="utf-8")
    say("Pine", f"the trades as a Pine Script strategy, written to {args.pine}")
    counts = summary.to_dict()
    say("Trades", f"{counts['closed_trades']} closed, {counts['open_trades']} still open at the last bar")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
