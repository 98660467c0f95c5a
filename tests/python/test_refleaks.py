"""Reference leaks: every member of every class and every module function, called many times with
valid and with refused arguments, gives back what it took: neither the interpreter's block count nor
the reference count of any class's type object grows with the number of calls."""
import datetime as dt
import gc
import inspect
import queue
import sys
import threading
import tracemalloc
import types

import pytest

import _lib
import zelto_core
from standins import Columns, OneItem
from zelto_core import (Backtest, BacktestSummary, Ctx, CtxSkip, Ohlcv, OhlcvBar, Signal, Sym, SymKind, Timeframe, Trade,
                        TradeDirection, TradeEvent)

UTC = dt.timezone.utc
T0 = dt.datetime(2024, 1, 2, tzinfo=UTC)
HOUR = dt.timedelta(hours=1)
RSI, ACCDIST = _lib.Incr_fn_rsi_085b61, _lib.Incr_fn_accdist_648dad

CLASSES = [getattr(zelto_core, n) for n in zelto_core.__all__ if isinstance(getattr(zelto_core, n), type)]
CLASSES += [RSI, ACCDIST]


def fatal_error_class():
    try:
        Ohlcv().head(1)
    except BaseException as e:  # the library's one fatal-error class
        return type(e)


class Frame:
    """pandas.DataFrame as to_pandas meets it, holding the columns it is given. The real one fills
    caches of pandas and numpy over hundreds of calls, by chance more than a block per few calls in
    every round, which would hide what the library itself keeps."""

    def __init__(self, columns):
        self.columns = columns


PANDAS = types.ModuleType("pandas")
PANDAS.DataFrame = Frame


def with_pandas(module, fn):
    """fn() with `module` in the place of pandas, which the library imports at each call."""
    real = sys.modules["pandas"]
    sys.modules["pandas"] = module
    try:
        return fn()
    finally:
        sys.modules["pandas"] = real


TYPES = CLASSES + [fatal_error_class(), Frame]   # a leaked exception would hold its class, a frame its own
FUNCTIONS = [(m, n) for m in (zelto_core, _lib) for n in dir(m)
             if not n.startswith("__") and callable(getattr(m, n)) and not isinstance(getattr(m, n), type)]


def bars(n=6):
    return [OhlcvBar(T0 + i * HOUR, T0 + (i + 1) * HOUR, 100.0 + i, 102.0 + i, 99.0 + i, 101.0 + i, 10.0 + i)
            for i in range(n)]


def world():
    """Objects that the calls share; a call that changes one makes its own."""
    w = types.SimpleNamespace()
    w.bars = bars()
    w.bar = w.bars[0]
    w.series = Ohlcv.from_bars(w.bars)
    w.series.timeframe = Timeframe.Hours(1)
    w.ctx = Ctx(w.series, Sym.BTC_USD())
    w.ctx.next()
    w.bt = finished_backtest(w.series)
    w.trade = w.bt.trades[0]
    w.event = w.trade.entry
    w.sym = Sym.BTC_USD()
    w.frame = w.series.to_pandas()
    w.summary = w.bt.summary()
    return w


def finished_backtest(series):
    bt = Backtest(Ctx(series, Sym.BTC_USD()), initial_capital=1000.0)
    bt.signal_list([Signal.Long(), None, Signal.Short(), None, Signal.Close_all(), None])
    return bt


def fresh_ctx(w):
    c = Ctx(w.series, Sym.BTC_USD())
    c.next()
    return c


class Number:
    """A float and an index that call back into an object first."""

    def __init__(self, use):
        self.use = use

    def __float__(self):
        self.use()
        return 1.0

    def __index__(self):
        self.use()
        return 1


METRICS = [getattr(zelto_core, n) for n in zelto_core.__all__[zelto_core.__all__.index("_get_core_version") + 1:]]


def metric_args(f):
    """Valid arguments: counts of trades are integers, a pnl is a list, the rest are floats."""
    return [[1.5, -2.0, 0.5] if p == "pnl" else 3 if p.endswith("trades") else 1.5
            for p in inspect.signature(f).parameters]


# (member, call): the member is "Class.name" or "module.function"; a member may have several rows.
CALLS = [
    # ---- module functions
    ("zelto_core._get_core_version", lambda w: zelto_core._get_core_version()),
    ("zelto_core._get_core_version", lambda w: zelto_core._get_core_version(1)),
    ("_lib.get_core_version", lambda w: _lib.get_core_version()),
    ("_lib.get_core_version", lambda w: _lib.get_core_version(x=1)),
    *[(f"zelto_core.{f.__name__}", lambda w, f=f: f(*metric_args(f))) for f in METRICS],
    *[(f"zelto_core.{f.__name__}", lambda w, f=f: f(*["x"] * len(metric_args(f)))) for f in METRICS],
    *[(f"zelto_core.{f.__name__}", lambda w, f=f: f()) for f in METRICS],
    ("zelto_core.expectancy", lambda w: zelto_core.expectancy([])),
    ("zelto_core.expectancy", lambda w: zelto_core.expectancy((1.0, "x"))),
    ("zelto_core.win_rate", lambda w: zelto_core.win_rate(2**64, 1)),
    # ---- Timeframe
    ("Timeframe.__new__", lambda w: Timeframe()),
    *[(f"Timeframe.{n}", lambda w, n=n: getattr(Timeframe, n)(3))
      for n in ("Years", "Months", "Weeks", "Days", "Hours", "Minutes", "Seconds", "Ticks", "Ranges")],
    ("Timeframe.Days", lambda w: Timeframe.Days(-1)),
    ("Timeframe.Days", lambda w: Timeframe.Days("1")),
    ("Timeframe.Days", lambda w: Timeframe.Days(2**64)),
    ("Timeframe.Unknown", lambda w: Timeframe.Unknown()),
    ("Timeframe.from_str", lambda w: Timeframe.from_str("4h")),
    ("Timeframe.from_str", lambda w: Timeframe.from_str(b"4h")),
    ("Timeframe.from_duration", lambda w: Timeframe.from_duration(dt.timedelta(hours=2))),
    ("Timeframe.from_duration", lambda w: Timeframe.from_duration(dt.timedelta(microseconds=3))),
    ("Timeframe.from_duration", lambda w: Timeframe.from_duration(3)),
    *[(f"Timeframe.{n}", lambda w, n=n: getattr(Timeframe.Hours(2), n))
      for n in ("years", "months", "weeks", "days", "hours", "minutes", "seconds", "ticks", "ranges",
                "unknown", "duration")],
    ("Timeframe.duration", lambda w: Timeframe.Ticks(2).duration),
    ("Timeframe.duration", lambda w: Timeframe.Years(2**62).duration),
    ("Timeframe.__repr__", lambda w: repr(Timeframe.Weeks(2))),
    ("Timeframe.__str__", lambda w: str(Timeframe.Weeks(2))),
    # ---- Sym and SymKind
    ("Sym.__new__", lambda w: Sym()),
    ("Sym.__new__", lambda w: Sym(1)),
    *[(f"Sym.{n}", lambda w, n=n: getattr(Sym, n)()) for n in ("BTC_USD", "ETH_USD", "SOL_USD", "DOGE_USD")],
    ("Sym.to_dict", lambda w: w.sym.to_dict()),
    ("Sym.from_dict", lambda w: Sym.from_dict(w.sym)),
    ("Sym.from_dict", lambda w: Sym.from_dict({"id": "x"})),
    ("Sym.__repr__", lambda w: repr(w.sym)),
    ("Sym.__str__", lambda w: str(w.sym)),
    *[(f"Sym.{n}", lambda w, n=n: getattr(w.sym, n))
      for n in ("id", "ticker_id", "kind", "min_tick", "min_qty", "prefix", "currency", "base_currency",
                "ticker", "country", "price_scale", "point_value", "metadata")],
    *[(f"Sym.{n}", lambda w, n=n, v=v: setattr(Sym(), n, v))
      for n, v in (("id", "X"), ("ticker_id", "X:Y"), ("kind", SymKind.Forex()), ("min_tick", 0.5),
                   ("min_qty", 0.25), ("prefix", "P"), ("currency", "EUR"), ("base_currency", "USD"),
                   ("ticker", "T"), ("country", "DE"), ("price_scale", 100), ("point_value", 2.0),
                   ("metadata", "m"))],
    ("Sym.min_tick", lambda w: setattr(Sym(), "min_tick", "x")),
    ("Sym.kind", lambda w: setattr(Sym(), "kind", "Crypto")),
    ("Sym.price_scale", lambda w: setattr(Sym(), "price_scale", -1)),
    ("Sym.metadata", lambda w: delattr(Sym(), "metadata")),
    *[(f"SymKind.{n}", lambda w, n=n: str(getattr(SymKind, n)()))
      for n in ("Stock", "Future", "Option", "Forex", "Crypto", "Unknown")],
    ("SymKind.Other", lambda w: repr(SymKind.Other("custom"))),
    ("SymKind.Other", lambda w: SymKind.Other(5)),
    ("SymKind.from_str", lambda w: SymKind.from_str("crypto")),
    ("SymKind.from_str", lambda w: SymKind.from_str(None)),
    ("SymKind.__new__", lambda w: SymKind()),
    ("SymKind.__repr__", lambda w: repr(SymKind.Crypto())),
    ("SymKind.__str__", lambda w: str(SymKind.Crypto())),
    # ---- OhlcvBar
    ("OhlcvBar.__new__", lambda w: OhlcvBar(T0, T0 + HOUR, 1.0, 2.0, 0.5, 1.5, 3.0)),
    ("OhlcvBar.__new__", lambda w: OhlcvBar(open_time=dt.datetime(2024, 1, 1))),      # naive
    ("OhlcvBar.__new__", lambda w: OhlcvBar(close="x")),
    ("OhlcvBar.__new__", lambda w: OhlcvBar(volume=1.0, bogus=2)),
    ("OhlcvBar.merge", lambda w: w.bar.merge(w.bars[1])),
    ("OhlcvBar.merge", lambda w: w.bar.merge(1)),
    ("OhlcvBar.to_dict", lambda w: w.bar.to_dict()),
    ("OhlcvBar.from_dict", lambda w: OhlcvBar.from_dict(w.bar)),
    ("OhlcvBar.from_dict", lambda w: OhlcvBar.from_dict({"open": 1.0})),
    ("OhlcvBar.__repr__", lambda w: repr(w.bar)),
    ("OhlcvBar.__str__", lambda w: str(w.bar)),
    *[(f"OhlcvBar.{n}", lambda w, n=n: getattr(w.bar, n))
      for n in ("open_time", "close_time", "open", "high", "low", "close", "volume")],
    *[(f"OhlcvBar.{n}", lambda w, n=n, v=v: setattr(OhlcvBar(), n, v))
      for n, v in (("open_time", T0), ("close_time", None), ("open", 1.0), ("high", 2), ("low", 0.5),
                   ("close", 1.5), ("volume", 3.0))],
    ("OhlcvBar.open_time", lambda w: setattr(OhlcvBar(), "open_time", "2024")),
    ("OhlcvBar.close", lambda w: setattr(OhlcvBar(), "close", None)),
    ("OhlcvBar.volume", lambda w: delattr(OhlcvBar(), "volume")),
    # ---- Ohlcv: reads
    ("Ohlcv.__new__", lambda w: Ohlcv()),
    ("Ohlcv.__new__", lambda w: Ohlcv(1)),
    ("Ohlcv.from_bars", lambda w: Ohlcv.from_bars(w.bars)),
    ("Ohlcv.from_bars", lambda w: Ohlcv.from_bars([w.bar, 1])),
    ("Ohlcv.from_bars", lambda w: Ohlcv.from_bars("bars")),
    ("Ohlcv.__len__", lambda w: len(w.series)),
    ("Ohlcv.__getitem__", lambda w: (w.series[0], w.series[-1], w.series[1:3])),
    ("Ohlcv.__getitem__", lambda w: w.series[99]),
    ("Ohlcv.__getitem__", lambda w: w.series["a"]),
    ("Ohlcv.__getitem__", lambda w: w.series[2**40]),
    ("Ohlcv.slice", lambda w: w.series.slice(slice(1, -1))),
    ("Ohlcv.slice", lambda w: w.series.slice(slice(3, 1, -1))),
    ("Ohlcv.slice", lambda w: w.series.slice(3)),
    ("Ohlcv.head", lambda w: w.series.head(2)),
    ("Ohlcv.head", lambda w: w.series.head(99)),
    ("Ohlcv.head", lambda w: w.series.head(-1)),
    ("Ohlcv.tail", lambda w: w.series.tail(99)),
    ("Ohlcv.tail", lambda w: w.series.tail(2.0)),
    ("Ohlcv.copy", lambda w: w.series.copy()),
    ("Ohlcv.ref", lambda w: w.series.ref()),
    ("Ohlcv.resample", lambda w: w.series.resample(Timeframe.Days(1), True)),
    ("Ohlcv.resample", lambda w: w.series.resample(Timeframe.Ticks(1), False)),
    ("Ohlcv.resample", lambda w: w.series.resample(Timeframe.Days(1), 1)),
    ("Ohlcv.to_pandas", lambda w: with_pandas(PANDAS, w.series.to_pandas)),
    ("Ohlcv.from_pandas", lambda w: Ohlcv.from_pandas(w.frame)),
    ("Ohlcv.from_pandas", lambda w: Ohlcv.from_pandas(Columns(close=[1.0, 2.0], open=[1.0]))),
    ("Ohlcv.from_pandas", lambda w: Ohlcv.from_pandas(Columns(close=[1.0, "x"]))),
    ("Ohlcv.from_pandas", lambda w: Ohlcv.from_pandas(Columns(open_time=[T0, None], close=[1.0, 2.0]))),
    ("Ohlcv.sanity_check", lambda w: w.series.sanity_check()),
    ("Ohlcv.sanity_check", lambda w: Ohlcv.from_bars([OhlcvBar(close=1.0), OhlcvBar(high=-1.0)]).sanity_check()),
    *[(f"Ohlcv.{n}", lambda w, n=n: getattr(w.series, n))
      for n in ("timeframe", "open_time", "close_time", "open", "high", "low", "close", "volume", "bars")],
    ("Ohlcv.timeframe", lambda w: setattr(Ohlcv(), "timeframe", Timeframe.Days(1))),
    ("Ohlcv.timeframe", lambda w: setattr(Ohlcv(), "timeframe", "1d")),
    ("Ohlcv.timeframe", lambda w: delattr(Ohlcv(), "timeframe")),
    ("Ohlcv.open", lambda w: setattr(w.series, "open", [1.0])),
    # ---- Ohlcv: changes, each on a series of its own
    ("Ohlcv.extend", lambda w: Ohlcv.from_bars(w.bars).extend(w.series)),
    ("Ohlcv.extend", lambda w: Ohlcv().extend(w.bars)),
    ("Ohlcv.sort", lambda w: Ohlcv.from_bars(w.bars).sort(False)),
    ("Ohlcv.sort", lambda w: Ohlcv.from_bars(w.bars).sort(1)),
    ("Ohlcv.reverse", lambda w: Ohlcv.from_bars(w.bars).reverse()),
    ("Ohlcv.clear", lambda w: Ohlcv.from_bars(w.bars).clear()),
    ("Ohlcv.pop", lambda w: (Ohlcv.from_bars(w.bars).pop(), Ohlcv().pop())),
    ("Ohlcv.shift", lambda w: (Ohlcv.from_bars(w.bars).shift(), Ohlcv().shift())),
    ("Ohlcv.push", lambda w: Ohlcv().push(w.bar)),
    ("Ohlcv.push", lambda w: Ohlcv().push(None)),
    ("Ohlcv.push_many", lambda w: Ohlcv().push_many(w.bars)),
    ("Ohlcv.push_many", lambda w: Ohlcv().push_many((w.bar, "x"))),
    ("Ohlcv.push_many", lambda w: Ohlcv().push_many(5)),
    # a conversion that calls back into the series: a borrow conflict
    ("Ohlcv.head", lambda w: (lambda s: s.head(Number(lambda: s.push(w.bar))))(Ohlcv.from_bars(w.bars))),
    ("Ohlcv.push_many", lambda w: (lambda s: s.push_many(OneItem(lambda: s.clear())))(Ohlcv.from_bars(w.bars))),
    # the fatal error
    ("Ohlcv.head", lambda w: Ohlcv().head(1)),
    # ---- CtxSkip
    ("CtxSkip.__new__", lambda w: CtxSkip()),
    ("CtxSkip.end", lambda w: CtxSkip.end()),
    ("CtxSkip.bars", lambda w: CtxSkip.bars(3)),
    ("CtxSkip.bars", lambda w: CtxSkip.bars(-3)),
    ("CtxSkip.bar_index", lambda w: CtxSkip.bar_index(2**64 - 1)),
    ("CtxSkip.bar_index", lambda w: CtxSkip.bar_index(2**64)),
    ("CtxSkip.open_time_eq", lambda w: CtxSkip.open_time_eq(T0)),
    ("CtxSkip.open_time_eq", lambda w: CtxSkip.open_time_eq(None)),
    ("CtxSkip.open_time_geq", lambda w: CtxSkip.open_time_geq(T0 + HOUR)),
    ("CtxSkip.open_time_geq", lambda w: CtxSkip.open_time_geq(dt.datetime(2024, 1, 1, tzinfo=dt.timezone(HOUR)))),
    # ---- Ctx
    ("Ctx.__new__", lambda w: Ctx(w.series, w.sym)),
    ("Ctx.__new__", lambda w: Ctx()),
    ("Ctx.__new__", lambda w: Ctx(w.bars)),
    ("Ctx.__new__", lambda w: Ctx(w.series, "BTC")),
    ("Ctx.__len__", lambda w: len(w.ctx)),
    ("Ctx.__iter__", lambda w: list(fresh_ctx(w))),
    ("Ctx.__next__", lambda w: next(fresh_ctx(w))),
    ("Ctx.__next__", lambda w: next(Ctx())),
    ("Ctx.next", lambda w: (lambda c: [c.next() for _ in range(8)])(Ctx(w.series))),
    ("Ctx.copy", lambda w: w.ctx.copy()),
    ("Ctx.reset", lambda w: fresh_ctx(w).reset()),
    *[(f"Ctx.skip", lambda w, s=s: fresh_ctx(w).skip(s))
      for s in (CtxSkip.end(), CtxSkip.bars(2), CtxSkip.bar_index(4), CtxSkip.open_time_eq(T0 + 3 * HOUR))],
    ("Ctx.skip", lambda w: fresh_ctx(w).skip(2)),
    *[(f"Ctx.{n}", lambda w, n=n: getattr(w.ctx, n)) for n in ("bar_index", "bar", "is_initialized", "sym", "ohlcv")],
    ("Ctx.bar", lambda w: Ctx(w.series).bar),            # before the first bar
    ("Ctx.bar", lambda w: (lambda c: (c.next(), c.ohlcv.clear(), c.bar))(Ctx(Ohlcv.from_bars(w.bars)))),
    # ---- Signal
    *[(f"Signal.{n}", lambda w, n=n: getattr(Signal, n)()) for n in ("Hold", "Close_all", "Long", "Short")],
    ("Signal.Size", lambda w: Signal.Size(2.5)),
    ("Signal.Size", lambda w: Signal.Size("2")),
    ("Signal.Equity_pct", lambda w: Signal.Equity_pct(0.5)),
    ("Signal.Equity_pct", lambda w: Signal.Equity_pct(None)),
    ("Signal.__new__", lambda w: Signal()),
    ("Signal.id", lambda w: (lambda s: (setattr(s, "id", "a"), s.id))(Signal.Long())),
    ("Signal.id", lambda w: setattr(Signal.Long(), "id", 5)),
    ("Signal.id", lambda w: delattr(Signal.Long(), "id")),
    ("Signal.comment", lambda w: (lambda s: (setattr(s, "comment", "c"), s.comment))(Signal.Short())),
    ("Signal.comment", lambda w: setattr(Signal.Short(), "comment", b"c")),
    # ---- Backtest
    ("Backtest.__new__", lambda w: Backtest(fresh_ctx(w), initial_capital=500.0, process_orders_on_close=True)),
    ("Backtest.__new__", lambda w: Backtest(w.series)),
    ("Backtest.__new__", lambda w: Backtest(Ctx(), initial_capital="x")),
    ("Backtest.__new__", lambda w: Backtest(Ctx(), debug=1)),
    ("Backtest.__iter__", lambda w: list(Backtest(Ctx(w.series, w.sym)))),
    ("Backtest.__next__", lambda w: next(Backtest(Ctx()))),
    ("Backtest.__len__", lambda w: len(w.bt)),
    ("Backtest.on_bar_open", lambda w: (lambda b: (next(b), b.on_bar_open(), b.on_bar_close()))(
        Backtest(Ctx(w.series, w.sym)))),
    ("Backtest.on_bar_open", lambda w: Backtest(Ctx()).on_bar_open()),
    ("Backtest.on_bar_close", lambda w: Backtest(Ctx()).on_bar_close()),
    ("Backtest.signal", lambda w: (lambda b: (next(b), b.signal(Signal.Long()), b.on_bar_close(), next(b)))(
        Backtest(Ctx(w.series, w.sym)))),
    ("Backtest.signal", lambda w: Backtest(Ctx(w.series, w.sym)).signal("long")),
    ("Backtest.signal", lambda w: (lambda b: (next(b), b.signal(Signal.Equity_pct(float("nan")))))(
        Backtest(Ctx(w.series, w.sym)))),
    ("Backtest.signal_list", lambda w: finished_backtest(w.series)),
    ("Backtest.signal_list", lambda w: Backtest(Ctx(w.series, w.sym)).signal_list([Signal.Long(), 3])),
    ("Backtest.signal_list", lambda w: Backtest(Ctx(w.series, w.sym)).signal_list([Signal.Size(float("nan"))])),
    ("Backtest.signal_list", lambda w: (lambda b: b.signal_list(OneItem(lambda: b.on_bar_close())))(
        Backtest(Ctx(w.series, w.sym)))),
    ("Backtest.signal_dict", lambda w: Backtest(Ctx(w.series, w.sym)).signal_dict({0: Signal.Long(), 3: Signal.Close_all()})),
    ("Backtest.signal_dict", lambda w: Backtest(Ctx(w.series, w.sym)).signal_dict({"0": Signal.Long()})),
    ("Backtest.signal_dict", lambda w: (lambda b: b.signal_dict({Number(lambda: b.equity): Signal.Long()}))(
        Backtest(Ctx(w.series, w.sym)))),
    ("Backtest.skip", lambda w: Backtest(Ctx(w.series, w.sym)).skip(CtxSkip.bars(3))),
    ("Backtest.skip", lambda w: Backtest(Ctx(w.series, w.sym)).skip(None)),
    ("Backtest.summary", lambda w: w.bt.summary()),
    ("Backtest.summary", lambda w: w.bt.summary(risk_free_rate=0.02)),
    ("Backtest.summary", lambda w: w.bt.summary(risk_free_rate="x")),
    ("Backtest.summary", lambda w: Backtest(Ctx()).summary()),
    ("Backtest.to_pine", lambda w: w.bt.to_pine()),
    ("Backtest.to_pine", lambda w: Backtest(Ctx()).to_pine()),
    ("Backtest.to_pine", lambda w: w.bt.to_pine(1)),
    # ---- BacktestSummary
    ("BacktestSummary.__new__", lambda w: BacktestSummary()),
    ("BacktestSummary.to_dict", lambda w: w.summary.to_dict()),
    ("BacktestSummary.to_dict", lambda w: Backtest(Ctx()).summary().to_dict()),
    ("BacktestSummary.print", lambda w: w.summary.print()),
    ("BacktestSummary.print", lambda w: w.summary.print(True)),
    *[(f"Backtest.{n}", lambda w, n=n: getattr(w.bt, n))
      for n in ("initial_capital", "process_orders_on_close", "ctx", "equity", "net_equity", "equity_list",
                "net_equity_list", "pnl_list", "open_profit", "net_profit", "gross_profit", "gross_loss",
                "position_size", "trades")],
    # ---- Trade, TradeEvent, TradeDirection
    ("Trade.__new__", lambda w: Trade()),
    ("Trade.to_dict", lambda w: w.trade.to_dict()),
    *[(f"Trade.{n}", lambda w, n=n: getattr(w.trade, n))
      for n in ("size", "entry", "exit", "pnl", "direction", "is_active", "is_closed")],
    ("TradeEvent.__new__", lambda w: TradeEvent()),
    ("TradeEvent.to_dict", lambda w: w.event.to_dict()),
    *[(f"TradeEvent.{n}", lambda w, n=n: getattr(w.event, n))
      for n in ("id", "order_bar_index", "fill_bar_index", "price", "comment")],
    ("TradeDirection.__new__", lambda w: TradeDirection()),
    ("TradeDirection.Long", lambda w: TradeDirection.Long),
    ("TradeDirection.Short", lambda w: TradeDirection.Short),
    ("TradeDirection.__eq__", lambda w: (TradeDirection.Long == w.trade.direction, TradeDirection.Long != 1)),
    ("TradeDirection.__lt__", lambda w: TradeDirection.Long < TradeDirection.Short),
    ("TradeDirection.__hash__", lambda w: hash(TradeDirection.Short)),
    ("TradeDirection.__repr__", lambda w: repr(TradeDirection.Short)),
    ("TradeDirection.__str__", lambda w: str(TradeDirection.Short)),
    # ---- indicators
    *[(f"{cls.__name__}.__new__", lambda w, cls=cls: cls(fresh_ctx(w))) for cls in (RSI, ACCDIST)],
    *[(f"{cls.__name__}.__new__", lambda w, cls=cls: cls(w.series)) for cls in (RSI, ACCDIST)],
    *[(f"{cls.__name__}.collect", lambda w, cls=cls: cls(Ctx(w.series)).collect()) for cls in (RSI, ACCDIST)],
    *[(f"{cls.__name__}.next", lambda w, cls=cls: cls(fresh_ctx(w)).next()) for cls in (RSI, ACCDIST)],
    *[(f"{cls.__name__}.next", lambda w, cls=cls: cls(Ctx(w.series)).next()) for cls in (RSI, ACCDIST)],  # no bar
    ("Incr_fn_rsi_085b61.next", lambda w: RSI(fresh_ctx(w)).next(101.0, length=3)),
    ("Incr_fn_rsi_085b61.next", lambda w: RSI(fresh_ctx(w)).next("x")),
    ("Incr_fn_rsi_085b61.next", lambda w: RSI(fresh_ctx(w)).next(1.0, length=-1)),
    ("Incr_fn_rsi_085b61.next", lambda w: (lambda r: r.next(Number(lambda: r.next(1.0))))(RSI(fresh_ctx(w)))),
    ("Incr_fn_rsi_085b61.collect", lambda w: RSI(Ctx(w.series)).collect(length=0)),
    ("Incr_fn_rsi_085b61.collect", lambda w: (lambda r: r.collect(length=Number(lambda: r.collect())))(
        RSI(Ctx(w.series)))),
    ("Incr_fn_accdist_648dad.next", lambda w: ACCDIST(fresh_ctx(w)).next(1.0)),
]


class Worker:
    """One long-lived second thread, so that its own allocations (thread state, frames) are made once."""

    def __init__(self):
        self.jobs, self.results = queue.Queue(), queue.Queue()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            job = self.jobs.get()
            try:
                job()
            except BaseException as e:  # the fatal error is not an Exception
                e.__traceback__ = None
                self.results.put(e)
            else:
                self.results.put(None)
            del job

    def run(self, fn):
        self.jobs.put(fn)
        return self.results.get()


WORKER = Worker()


# Objects bound to the thread that made them, used from another: the fatal error each time.
FOREIGN = [
    ("Ctx", lambda w: w.ctx.bar_index),
    ("Ctx", lambda w: w.ctx.skip(5)),
    ("Backtest", lambda w: w.bt.equity_list),
    ("Backtest", lambda w: w.bt.signal(Signal.Long())),
    ("Incr_fn_rsi_085b61", lambda w: w.rsi.next(1.0)),
    ("Incr_fn_accdist_648dad", lambda w: w.accdist.collect()),
    ("BacktestSummary", lambda w: w.summary.to_dict()),
    ("BacktestSummary", lambda w: w.summary.print()),
]



def dropped_on_worker(make):
    """Makes a thread-bound object here and lets its last reference go on the worker: the report goes
    to the unraisable hook and the object's contents are kept, but its block and its type's
    reference are given back."""
    def call(w):
        holder = [make(w)]
        old, sys.unraisablehook = sys.unraisablehook, lambda u: None
        try:
            WORKER.run(holder.clear)
        finally:
            sys.unraisablehook = old
    return call


DROPPED = [
    ("Ctx", lambda w: fresh_ctx(w)),
    ("Backtest", lambda w: Backtest(fresh_ctx(w))),
    ("Incr_fn_rsi_085b61", lambda w: RSI(fresh_ctx(w))),
    ("Incr_fn_accdist_648dad", lambda w: ACCDIST(fresh_ctx(w))),
    ("BacktestSummary", lambda w: w.bt.summary()),
]

ALL = ([(m, call) for m, call in CALLS]
       + [(f"{c} from another thread", lambda w, u=use: WORKER.run(lambda: u(w))) for c, use in FOREIGN]
       + [(f"{c} dropped on another thread", dropped_on_worker(make)) for c, make in DROPPED])


def call_many(call, w, n):
    for _ in range(n):
        try:
            call(w)
        except BaseException as e:  # refused calls and the fatal error count as much as results
            e.__traceback__ = None
            del e


def snapshot(blocks=sys.getallocatedblocks):
    gc.collect()
    return blocks(), [sys.getrefcount(c) for c in TYPES]


def blocks_made_here():
    """Live blocks allocated while code of this file was the innermost Python frame: what the library's
    C code made (it runs in the frame that calls it), not what the Python code of importlib, which
    the library's import at each call runs, keeps in its caches."""
    here = tracemalloc.take_snapshot().filter_traces([tracemalloc.Filter(True, __file__)])
    return sum(stat.count for stat in here.statistics("filename"))


# Rows whose calls run Python code of the interpreter's own (the import at each call), which grows
# its caches by chance over hundreds of calls: they count only the blocks made here.
COUNTED_HERE = {"Ohlcv.to_pandas"}


@pytest.fixture(scope="module")
def w():
    out = world()
    out.rsi = RSI(fresh_ctx(out))
    out.accdist = ACCDIST(fresh_ctx(out))
    return out


@pytest.mark.parametrize("member, call", ALL, ids=[f"{i}:{m}" for i, (m, _) in enumerate(ALL)])
def test_calls_give_back_what_they_take(member, call, w):
    counted_here = member in COUNTED_HERE
    if counted_here:
        tracemalloc.start()
    try:
        call_many(call, w, 100)   # warm-up: caches (pandas and numpy fill theirs slowly), free lists
        rounds, per_round = 3, 100
        count = blocks_made_here if counted_here else sys.getallocatedblocks
        before = snapshot(count)
        blocks, types_grown = [], []
        for _ in range(rounds):
            call_many(call, w, per_round)
            after = snapshot(count)
            blocks.append(after[0] - before[0])
            types_grown.append({c.__name__ for c, a, b in zip(TYPES, before[1], after[1]) if b > a})
            before = after
    finally:
        if counted_here:
            tracemalloc.stop()
    # A leak grows every round in proportion to the calls; caches (pandas keeps a few) fill up or
    # drain in one round or another, but not by a block per few calls in every round.
    assert min(blocks) < per_round // 4, blocks
    assert set.intersection(*types_grown) == set(), types_grown


def members_of(cls):
    names = {n for n in vars(cls) if not n.startswith("__")}
    names |= {n for n in ("__new__", "__len__", "__iter__", "__next__", "__getitem__", "__repr__", "__str__",
                          "__eq__", "__lt__", "__hash__") if n in vars(cls)}
    if cls.__new__ is not object.__new__ or getattr(cls, "__text_signature__", None) is None:
        names.add("__new__")   # made by its constructor, or refused by it
    return {f"{cls.__name__}.{n}" for n in names}


def test_the_table_covers_every_member_and_function():
    wanted = set().union(*(members_of(c) for c in CLASSES))
    wanted |= {f"{m.__name__}.{n}" for m, n in FUNCTIONS}
    covered = {m for m, _ in CALLS}
    assert wanted - covered == set()
    assert covered - wanted == set()   # no row for a member that does not exist
