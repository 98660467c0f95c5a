"""Extreme input over the whole surface: NaN and infinities, the ends of the calendar, sequences that lie
about their length or fail half way, very large counts and indices, and empty series."""
import datetime as dt
import math

import pytest

import _lib
import zelto_core
from standins import Columns
from zelto_core import Backtest, Ctx, CtxSkip, Ohlcv, OhlcvBar, Signal, Sym, Timeframe

UTC = dt.timezone.utc
NAN, INF = math.nan, math.inf
FIRST = dt.datetime.min.replace(tzinfo=UTC)
LAST = dt.datetime.max.replace(tzinfo=UTC)
HOUR = dt.timedelta(hours=1)
U64 = 2**64 - 1


def same(a, b):
    """Equal floats, NaN equal to NaN."""
    return a == b or (isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b))


def bar(close=1.0, t=None):
    t = t or dt.datetime(2024, 1, 1, tzinfo=UTC)
    return OhlcvBar(t, t + HOUR, close, close, close, close, 1.0)


# ---- sequences: no __len__, a lying __len__, a failure half way ---------------------------------

class ItemsOnly:
    """__getitem__ and no __len__: the interpreter's sequence check admits it, iteration reads it."""

    def __init__(self, items):
        self.items = items

    def __getitem__(self, i):
        return self.items[i]


class FailsAt:
    """A sequence that raises `error` when item `at` is read."""

    def __init__(self, items, at, error):
        self.items, self.at, self.error = items, at, error

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        if i == self.at:
            raise self.error
        return self.items[i]


B = [bar(1.0), bar(2.0), bar(3.0)]
TIMES = [b.open_time for b in B]
SEQUENCE_TAKERS = {
    # name: (call taking one sequence, items it reads, what the call gives for them)
    "from_bars": (lambda s: Ohlcv.from_bars(s).close, B, [1.0, 2.0, 3.0]),
    "push_many": (lambda s: (o := Ohlcv()).push_many(s) or o.close, B, [1.0, 2.0, 3.0]),
    "from_pandas float": (lambda s: Ohlcv.from_pandas(Columns(close=s)).close, [1.0, 2.0, 3.0], [1.0, 2.0, 3.0]),
    "from_pandas time": (lambda s: Ohlcv.from_pandas(Columns(open_time=s)).open_time, TIMES, TIMES),
    "signal_list": (lambda s: (bt := Backtest(Ctx(Ohlcv.from_bars(B)), process_orders_on_close=True)).signal_list(s)
                    or bt.position_size, [Signal.Size(2.0), None, None], 2.0),
    "rsi.collect": (lambda s: len(_lib.Incr_fn_rsi_085b61(Ctx(Ohlcv.from_bars(B))).collect(s)), [1.0, 2.0, 3.0], 3),
    "expectancy": (zelto_core.expectancy, [1.0, -1.0, 3.0], zelto_core.expectancy([1.0, -1.0, 3.0])),
}


@pytest.mark.parametrize("call, items, result", SEQUENCE_TAKERS.values(), ids=SEQUENCE_TAKERS.keys())
def test_sequence_without_len_is_iterated(call, items, result):
    assert call(ItemsOnly(items)) == call(list(items)) == result


@pytest.mark.parametrize("error", [ValueError("half way"), KeyboardInterrupt()], ids=["ValueError", "interrupt"])
@pytest.mark.parametrize("call, items, result", SEQUENCE_TAKERS.values(), ids=SEQUENCE_TAKERS.keys())
def test_sequence_failing_half_way_raises_its_error(call, items, result, error):
    with pytest.raises(type(error)):
        call(FailsAt(items, 1, error))


def test_push_many_failing_half_way_appends_nothing():
    o = Ohlcv.from_bars(B)
    with pytest.raises(ValueError):
        o.push_many(FailsAt(B, 2, ValueError()))
    with pytest.raises(ValueError):
        o.push_many(FailsAt(B, 0, ValueError()))
    assert o.close == [1.0, 2.0, 3.0]


def test_signal_list_failing_half_way_runs_no_bar():
    bt = Backtest(Ctx(Ohlcv.from_bars(B)))
    with pytest.raises(ValueError):
        bt.signal_list(FailsAt([Signal.Long()] * 3, 2, ValueError()))
    assert bt.equity_list == [] and bt.ctx.is_initialized is False


class HugeLen(ItemsOnly):
    def __len__(self):
        return 2**62


@pytest.mark.parametrize("call, items, result", SEQUENCE_TAKERS.values(), ids=SEQUENCE_TAKERS.keys())
def test_huge_len_allocates_nothing_up_front(call, items, result):
    # A __len__ that claims 2**62 items is only a size hint; reading stops where the items end or
    # fails cleanly at a missing item, but never tries to reserve the claimed size.
    try:
        got = call(HugeLen(items))
    except IndexError:
        return
    assert got == result


# ---- NaN and infinities -------------------------------------------------------------------------

ODD_FLOATS = [NAN, INF, -INF, -0.0, 5e-324, 1.7976931348623157e308]


@pytest.mark.parametrize("value", ODD_FLOATS)
@pytest.mark.parametrize("field", ["open", "high", "low", "close", "volume"])
def test_odd_float_in_every_bar_field_round_trips(field, value):
    t = dt.datetime(2024, 1, 1, tzinfo=UTC)
    b = OhlcvBar(t, t + HOUR, **{"open": 1.0, "high": 1.0, "low": 1.0, "close": 1.0, "volume": 1.0, field: value})
    assert same(getattr(b, field), value)
    o = Ohlcv.from_bars([b, bar()])
    assert same(getattr(o, field)[0], value)
    assert same(getattr(Ohlcv.from_pandas(Columns(**{field: getattr(o, field)})), field)[0], value)
    assert same(b.to_dict()[field], value)
    ok, messages = o.sanity_check()          # a message, never an exception
    assert isinstance(ok, bool) and all(isinstance(m, str) for m in messages)
    o.sort(True)
    assert len(o.resample(Timeframe.Days(1), True)) == 1   # both bars open on the same day


@pytest.mark.parametrize("value", ODD_FLOATS)
def test_odd_float_arguments(value, fatal_error):
    o = Ohlcv.from_bars([bar(value), bar(2.0, dt.datetime(2024, 1, 1, 1, tzinfo=UTC))])
    rsi = _lib.Incr_fn_rsi_085b61(Ctx(o))
    assert len(rsi.collect([value, value])) == 2
    assert len(_lib.Incr_fn_accdist_648dad(Ctx(o)).collect()) == 2
    for capital, signal in [(1000.0, Signal.Size(value)), (1000.0, Signal.Equity_pct(value)), (value, Signal.Long())]:
        run = Backtest(Ctx(o), initial_capital=capital)
        try:
            run.signal_list([signal, Signal.Close_all()])
        except fatal_error as e:
            # A size the engine cannot trade is its own error, reported with the engine's text.
            assert "InvalidTradeSize" in str(e)
        else:
            assert len(run.equity_list) == 2


@pytest.mark.parametrize("value", ODD_FLOATS + [0.0, -1.0])
@pytest.mark.parametrize("field", ["min_tick", "min_qty", "price_scale", "point_value"])
@pytest.mark.parametrize("signal", [Signal.Long(), Signal.Size(-3.0)], ids=["Long", "Size"])
def test_odd_float_in_every_symbol_field(field, value, signal, fatal_error):
    sym = Sym()
    setattr(sym, field, value)
    assert same(getattr(sym, field), value) and same(sym.to_dict()[field], value)
    o = Ohlcv.from_bars([bar(100.0), bar(101.0, dt.datetime(2024, 1, 1, 1, tzinfo=UTC))] * 2)
    bt = Backtest(Ctx(o, sym))
    try:
        bt.signal_list([signal, Signal.Close_all(), signal])
    except fatal_error as e:
        # A price rounded to a tick of 0 or inf is NaN, and an equity share of it no size.
        assert field == "min_tick" and "InvalidTradeSize" in str(e), e
        return
    assert len(bt.equity_list) == 3 and len(bt.trades) <= 2   # one bar per slot


# The metric functions: each parameter given every odd float (counts: the largest count) in turn.
COUNTS = {"profitable_trades", "total_trades", "closed_trades", "winning_trades", "losing_trades"}
METRICS = [
    (name, [p.strip() for p in getattr(zelto_core, name).__text_signature__.strip("()").split(",")])
    for name in zelto_core.__all__[14:] if name != "expectancy"
]


@pytest.mark.parametrize("name, params", METRICS, ids=[m[0] for m in METRICS])
def test_metric_functions_take_odd_values(name, params):
    fn = getattr(zelto_core, name)
    for i in range(len(params)):
        for odd in ([U64, 0] if params[i] in COUNTS else ODD_FLOATS):
            args = [1 if p in COUNTS else 1.0 for p in params]
            args[i] = odd
            assert isinstance(fn(*args), float)   # a value or NaN, never an error
    assert isinstance(zelto_core.expectancy([NAN, INF, -INF, -0.0]), float)


@pytest.mark.parametrize("prices, capital", [
    ([NAN, NAN, 1.0, NAN], 1000.0),       # bars without prices
    ([INF, 1.0, -INF, 2.0], 1000.0),
    ([1.0, 2.0, 3.0, 4.0], NAN),
    ([1.0, 2.0, 3.0, 4.0], INF),
    ([1.0, 2.0, 3.0, 4.0], 0.0),
    ([1e300, 1.7976931348623157e308, 1.0, 5e-324], 1e308),
], ids=["nan prices", "inf prices", "nan capital", "inf capital", "no capital", "huge"])
def test_results_of_odd_runs(prices, capital, capfd):
    t = dt.datetime(2024, 1, 1, tzinfo=UTC)
    o = Ohlcv.from_bars([OhlcvBar(t + i * HOUR, t + (i + 1) * HOUR, p, p, p, p, 1.0) for i, p in enumerate(prices)])
    bt = Backtest(Ctx(o), initial_capital=capital)
    bt.signal_list([Signal.Size(1.0), Signal.Size(-2.0), Signal.Close_all(), None])
    for rate in (0.0, NAN, INF, -INF):
        figures = bt.summary(rate).to_dict()
        assert figures["closed_trades"] + figures["open_trades"] == len(bt.trades)
    bt.summary().print()
    assert "Net Profit" in capfd.readouterr().out
    assert bt.to_pine().count("Trade.new(") == len(bt.trades)


# ---- the ends of the calendar -------------------------------------------------------------------

ENDS = [(FIRST, FIRST + HOUR), (LAST - HOUR, LAST), (FIRST, LAST), (LAST, LAST)]


@pytest.mark.parametrize("open_time, close_time", ENDS)
def test_times_at_the_ends_of_the_calendar(open_time, close_time):
    b = OhlcvBar(open_time, close_time, 1.0, 2.0, 0.5, 1.5, 1.0)
    assert (b.open_time, b.close_time) == (open_time, close_time)
    o = Ohlcv.from_bars([b])
    back = Ohlcv.from_pandas(Columns(open_time=o.open_time, close_time=o.close_time))
    assert (back.open_time, back.close_time) == ([open_time], [close_time])
    c = Ctx(o)
    c.skip(CtxSkip.open_time_geq(LAST))
    c.skip(CtxSkip.open_time_eq(FIRST))
    assert c.bar.open_time == open_time
    # Pine carries the open times as epoch milliseconds, rounded down before 1970.
    bt = Backtest(Ctx(Ohlcv.from_bars([b, b, b])), process_orders_on_close=True)
    bt.signal_list([Signal.Size(1.0), Signal.Close_all()])
    ms = (open_time - dt.datetime(1970, 1, 1, tzinfo=UTC)) // dt.timedelta(milliseconds=1)
    assert f"entry_open_time_ms={ms}" in bt.to_pine()


@pytest.mark.parametrize("timeframe", [
    Timeframe.Years(1), Timeframe.Months(1), Timeframe.Weeks(1), Timeframe.Days(1), Timeframe.Hours(1),
    Timeframe.Minutes(1), Timeframe.Seconds(1), Timeframe.Days(2**31 - 1), Timeframe.Seconds(U64),
], ids=str)
@pytest.mark.parametrize("align_utc", [True, False])
def test_resample_at_the_ends_of_the_calendar(timeframe, align_utc, fatal_error):
    o = Ohlcv.from_bars([OhlcvBar(FIRST, FIRST + HOUR, 1, 1, 1, 1, 1), OhlcvBar(LAST - HOUR, LAST, 2, 2, 2, 2, 2)])
    try:
        r = o.resample(timeframe, align_utc)
    except fatal_error as e:
        # A bucket that would end past year 9999, or a span the calendar cannot hold.
        assert "overflow" in str(e) or "out of bounds" in str(e), e
        return
    assert 1 <= len(r) <= 2 and sum(r.volume) == 3


# ---- very large counts and indices --------------------------------------------------------------

@pytest.mark.parametrize("call, error", [
    (lambda o: o[2**31], OverflowError),               # past the signed 32-bit subscript
    (lambda o: o[-2**31 - 1], OverflowError),
    (lambda o: o.head(2**64), OverflowError),
    (lambda o: o.tail(-1), OverflowError),
    (lambda o: o.head(U64), "fatal"),                  # a count past the bars
    (lambda o: CtxSkip.bars(2**64), OverflowError),
    (lambda o: Timeframe.Days(2**64), OverflowError),
    (lambda o: Timeframe.Seconds(U64).duration, "fatal"),
    (lambda o: Backtest(Ctx(o)).signal_dict({-1: Signal.Long()}), OverflowError),
    (lambda o: _lib.Incr_fn_rsi_085b61(Ctx(o)).next(1.0, 2**63), OverflowError),
])
def test_large_counts_refused(call, error, fatal_error):
    with pytest.raises(fatal_error if error == "fatal" else error):
        call(Ohlcv.from_bars(B))


@pytest.mark.parametrize("call, result", [
    (lambda o: o[2**31 - 1], None),
    (lambda o: o[-2**31], None),
    (lambda o: len(o.tail(U64)), 3),
    (lambda o: len(o.slice(slice(-2**100, 2**100))), 3),
    (lambda o: len(o.slice(slice(None, None, 2**100))), 3),
    (lambda o: (c := Ctx(o)).skip(CtxSkip.bars(U64)) or c.bar_index, 2),
    (lambda o: (c := Ctx(o)).skip(CtxSkip.bar_index(U64)) or c.bar_index, 2),
    (lambda o: (bt := Backtest(Ctx(o))).signal_dict({U64: Signal.Long()}) or bt.position_size, 0.0),
    (lambda o: len(_lib.Incr_fn_rsi_085b61(Ctx(o)).collect([1.0] * 3, 2**63 - 1)), 3),
    (lambda o: len(_lib.Incr_fn_rsi_085b61(Ctx(o)).collect([1.0] * 3, -2**63)), 3),
    (lambda o: str(Timeframe.Days(U64)), f"{U64}D"),
])
def test_large_counts_accepted(call, result):
    assert call(Ohlcv.from_bars(B)) == result


# ---- an empty series for every operation --------------------------------------------------------

@pytest.mark.parametrize("call, result", [
    (lambda o: len(o), 0), (lambda o: o[0], None), (lambda o: o[-1], None),
    (lambda o: o.bars, []), (lambda o: o.open_time, []), (lambda o: o.volume, []),
    (lambda o: o.pop(), None), (lambda o: o.shift(), None),
    (lambda o: (o.sort(True), o.reverse(), o.clear(), o.extend(Ohlcv()), o.push_many([])), (None,) * 5),
    (lambda o: len(o.slice(slice(None))), 0), (lambda o: len(o.head(0)), 0), (lambda o: len(o.tail(5)), 0),
    (lambda o: len(o.resample(Timeframe.Days(1), True)), 0),
    (lambda o: len(o.resample(Timeframe.Days(1), False)), 0),
    (lambda o: o.sanity_check()[0], False),
    (lambda o: len(o.to_pandas()), 0),
    (lambda o: len(Ohlcv.from_pandas(o.to_pandas())), 0),
    (lambda o: (c := Ctx(o)).next(), None),
    (lambda o: (c := Ctx(o)).skip(CtxSkip.end()) or (c.bar_index, c.is_initialized), (0, False)),
    (lambda o: list(Backtest(Ctx(o))), []),
    (lambda o: (bt := Backtest(Ctx(o))).signal_list([Signal.Long()]) or bt.equity_list, []),
    (lambda o: (bt := Backtest(Ctx(o))).signal_dict({0: Signal.Long()}) or bt.trades, []),
    (lambda o: (bt := Backtest(Ctx(o))).skip(CtxSkip.end()) or bt.net_profit, 0.0),
    (lambda o: _lib.Incr_fn_rsi_085b61(Ctx(o)).collect(), []),
    (lambda o: _lib.Incr_fn_accdist_648dad(Ctx(o)).collect(), []),
    (lambda o: Backtest(Ctx(o)).summary().to_dict()["closed_trades"], 0),
    (lambda o: Backtest(Ctx(o)).summary().print(), None),
    (lambda o: "Trade.new(" in Backtest(Ctx(o)).to_pine(), False),
])
def test_empty_series(call, result):
    assert call(Ohlcv()) == result


@pytest.mark.parametrize("call", [
    lambda o: Ctx(o).bar, lambda o: Backtest(Ctx(o)).on_bar_open(), lambda o: Backtest(Ctx(o)).on_bar_close(),
    lambda o: _lib.Incr_fn_rsi_085b61(Ctx(o)).next(1.0), lambda o: _lib.Incr_fn_accdist_648dad(Ctx(o)).next(),
    lambda o: o.head(1),
    lambda o: o.push(OhlcvBar()) or o.resample(Timeframe.Days(1), False),   # a bar without an open time
])
def test_empty_series_without_a_bar_is_fatal(call, fatal_error):
    # No bar at the cursor, or a bar without the open time a step needs.
    with pytest.raises(fatal_error):
        call(Ohlcv())
