"""Backtest: construction, iteration, the bar steps seen from Python, signals one by one and in batches,
skips, the read-outs, borrow errors and thread binding."""
import math

import numpy as np
import pytest

from standins import FloatRaises, OneItem
from test_threads import in_other_thread
from zelto_core import Backtest, Ctx, CtxSkip, Ohlcv, OhlcvBar, Signal, Sym

WORKED = [(10, 11), (12, 13), (14, 15), (16, 15)]


def series(open_close):
    return Ohlcv.from_bars([OhlcvBar(open=float(o), close=float(c)) for o, c in open_close])


def sym_with(**fields):
    sym = Sym()
    for name, value in fields.items():
        setattr(sym, name, value)
    return sym


def backtest(open_close=WORKED, sym=None, **kw):
    return Backtest(Ctx(series(open_close), sym), **kw)


def flat(n, price=100.0):
    return [(price, price)] * n


def drive(bt, signals):
    """The bar-by-bar loop of a strategy: advance, the bar's signal if any, close."""
    for s in signals:
        next(bt)
        if s is not None:
            bt.signal(s)
        bt.on_bar_close()


def lots(bt):
    return [t.to_dict() for t in bt.trades]


# ---- construction -------------------------------------------------------------------------------

def test_fresh_backtest():
    bt = backtest()
    assert (bt.equity, bt.net_equity) == (1000.0, 1000.0)
    assert bt.equity_list == bt.net_equity_list == bt.pnl_list == bt.trades == []
    assert bt.position_size == 0.0 and bt.open_profit == 0.0
    assert (bt.net_profit, bt.gross_profit, bt.gross_loss) == (0.0, 0.0, 0.0)
    assert bt.initial_capital == 1000.0 and bt.process_orders_on_close is False
    assert len(bt) == 4
    assert iter(bt) is bt
    assert Backtest.__text_signature__ == "(ctx, initial_capital=1000.0, process_orders_on_close=False, debug=False)"
    assert Backtest.__doc__ == ""
    assert Backtest.net_equity.__doc__ == "`initial_capital + net_profit`"
    assert Backtest.equity.__doc__ is None


@pytest.mark.parametrize("kwargs, capital, on_close", [
    ({"initial_capital": 500}, 500.0, False),                    # an int is a float
    ({"initial_capital": True}, 1.0, False),
    ({"initial_capital": -5.0}, -5.0, False),                    # no range check
    ({"process_orders_on_close": True, "debug": True}, 1000.0, True),
    ({"process_orders_on_close": np.bool_(True)}, 1000.0, True),  # a NumPy boolean
])
def test_constructor_conversions(kwargs, capital, on_close):
    bt = Backtest(Ctx(), **kwargs)
    assert bt.initial_capital == capital and type(bt.initial_capital) is float
    assert bt.process_orders_on_close is on_close


def test_positional_arguments():
    bt = Backtest(Ctx(series(WORKED)), 2.0, True, False)
    assert (bt.initial_capital, bt.process_orders_on_close) == (2.0, True)


@pytest.mark.parametrize("call, name", [
    (lambda: Backtest(), None),                                   # ctx is required
    (lambda: Backtest(5), "ctx"),
    (lambda: Backtest(Ohlcv()), "ctx"),
    (lambda: Backtest(Ctx(), "1000"), "initial_capital"),
    (lambda: Backtest(Ctx(), None), "initial_capital"),
    (lambda: Backtest(Ctx(), process_orders_on_close=1), "process_orders_on_close"),  # an int is no bool
    (lambda: Backtest(Ctx(), debug="yes"), "debug"),
    (lambda: Backtest(Ctx(), 1000.0, False, False, 1), None),      # surplus
    (lambda: Backtest(Ctx(), capital=1.0), None),                  # unknown keyword
    (lambda: Backtest(5, FloatRaises(AssertionError("converted out of order"))), "ctx"),  # ctx is converted first
    (lambda: Backtest(Ctx(), 1.0, 1, FloatRaises(AssertionError("converted out of order"))), "process_orders_on_close"),
])
def test_constructor_refuses(call, name):
    with pytest.raises(TypeError) as exc:
        call()
    if name:
        assert str(exc.value).startswith(f"argument '{name}': ")


def test_a_known_min_qty_rounds_sizes_to_the_size_step():
    bt = backtest(flat(3), sym_with(min_qty=0.0001))
    bt.signal_list([Signal.Size(0.1234567), None])
    assert bt.position_size == 0.123457 and bt.trades[0].size == 0.123457


# ---- iteration ----------------------------------------------------------------------------------

def test_iteration_yields_bar_indexes_then_stops():
    bt = backtest()
    assert list(bt) == [0, 1, 2, 3]
    for _ in range(2):
        with pytest.raises(StopIteration, match="^No more items$"):
            next(bt)
    assert list(bt) == []
    assert len(bt.equity_list) == 4


def test_iteration_continues_from_the_cursor():
    ctx = Ctx(series(WORKED))
    ctx.next()
    ctx.next()
    assert list(Backtest(ctx)) == [2, 3]


def test_backtests_on_one_ctx_move_together():
    ctx = Ctx(series(WORKED))
    a, b = Backtest(ctx), Backtest(ctx)
    assert next(a) == 0
    assert next(b) == 1
    assert ctx.bar_index == 1
    view = a.ctx
    assert view is not ctx and type(view) is Ctx
    next(a)
    assert view.bar_index == 2 and a.ctx.bar_index == 2
    assert len(a.equity_list) == 2 and len(b.equity_list) == 1


def test_reset_appends_to_the_same_lists():
    bt = backtest()
    list(bt)
    bt.ctx.reset()
    assert list(bt) == [0, 1, 2, 3]
    assert len(bt.equity_list) == len(bt.net_equity_list) == 8


def test_bars_appended_later_are_reached():
    o = series(WORKED[:2])
    bt = Backtest(Ctx(o))
    assert list(bt) == [0, 1]
    o.push(OhlcvBar(open=1.0, close=2.0))
    assert len(bt) == 3
    assert next(bt) == 2


# ---- the worked examples ------------------------------------------------------------------------

WORKED_SIGNALS = [Signal.Size(2), Signal.Size(-3), Signal.Close_all(), None]


@pytest.mark.parametrize("run", [
    lambda bt: drive(bt, WORKED_SIGNALS),
    lambda bt: bt.signal_list(WORKED_SIGNALS),
    lambda bt: bt.signal_dict({0: Signal.Size(2), 1: Signal.Size(-3), 2: Signal.Close_all()}),
], ids=["loop", "signal_list", "signal_dict"])
def test_worked_example(run):
    bt = backtest()
    run(bt)
    assert bt.equity_list == [1000.0, 1002.0, 1003.0, 1002.0]
    assert bt.net_equity_list == [1000.0, 1000.0, 1004.0, 1002.0]
    assert (bt.equity, bt.net_equity) == (1002.0, 1002.0)
    assert (bt.net_profit, bt.gross_profit, bt.gross_loss, bt.open_profit) == (2.0, 4.0, 2.0, 0.0)
    assert bt.position_size == 0.0
    assert bt.pnl_list == [4.0, -2.0]
    ev = lambda order_bar, fill_bar, price: {"id": None, "order_bar_index": order_bar,
                                             "fill_bar_index": fill_bar, "price": price, "comment": None}
    assert lots(bt) == [
        {"size": 2.0, "pnl": 4.0, "entry": ev(0, 1, 12.0), "exit": ev(1, 2, 14.0)},
        {"size": -1.0, "pnl": -2.0, "entry": ev(1, 2, 14.0), "exit": ev(2, 3, 16.0)},
    ]


def test_partial_close():
    bt = backtest([(9, 9), (10, 10), (12, 12), (12, 12)])
    bt.signal_list([Signal.Size(3), Signal.Size(-1), None])
    open_lot, part = bt.trades
    assert open_lot.is_active and open_lot.size == 2.0 and open_lot.entry.price == 10.0
    assert part.is_closed and part.size == 1.0 and part.pnl == 2.0
    assert part.entry.to_dict() == open_lot.entry.to_dict()
    assert part.exit.price == 12.0
    assert bt.position_size == 2.0


def test_orders_on_close():
    bt = backtest(process_orders_on_close=True)
    next(bt)
    assert math.isnan(bt.equity) and math.isnan(bt.net_equity)
    assert math.isnan(bt.equity_list[0])
    bt.signal(Signal.Size(2))
    bt.on_bar_close()
    assert bt.equity == 1000.0
    (lot,) = bt.trades
    assert (lot.entry.order_bar_index, lot.entry.fill_bar_index, lot.entry.price) == (0, 0, 11.0)
    drive(bt, [Signal.Close_all()])
    assert bt.pnl_list == [4.0]  # (13 - 11) * 2
    assert bt.trades[0].exit.to_dict()["order_bar_index"] == bt.trades[0].exit.fill_bar_index == 1
    assert bt.equity_list == [1000.0, 1004.0]


@pytest.mark.parametrize("between, equity", [
    (lambda o, ctx: None, 1002.0),                                    # bar 1 closes at 13
    (lambda o, ctx: o.reverse(), 1004.0),                             # bar 1 is now (14, 15)
    (lambda o, ctx: o.shift(), 1004.0),
    (lambda o, ctx: o.push(OhlcvBar(open=1.0, close=1.0)), 1002.0),  # a bar behind the cursor's
    (lambda o, ctx: ctx.next(), 1004.0),                              # the cursor went on to bar 2
])
def test_the_close_step_prices_the_bar_as_it_is_then(between, equity):
    o = series(WORKED)
    ctx = Ctx(o)
    bt = Backtest(ctx, process_orders_on_close=True)
    drive(bt, [Signal.Size(1)])  # one lot entered at 11
    next(bt)
    between(o, ctx)
    bt.on_bar_close()
    assert bt.equity == equity


def test_an_order_given_before_the_first_bar_counts_as_given_on_bar_zero():
    bt = backtest()
    bt.signal(Signal.Size(1))
    next(bt)
    (lot,) = bt.trades
    assert (lot.entry.order_bar_index, lot.entry.fill_bar_index, lot.entry.price) == (0, 0, 10.0)


def test_on_bar_open_opens_another_slot_on_the_same_bar():
    bt = backtest()
    next(bt)
    bt.on_bar_open()
    assert bt.ctx.bar_index == 0
    assert bt.equity_list == [1000.0, 1000.0]


def shrunk_behind_the_cursor():
    o = series(WORKED)
    bt = Backtest(Ctx(o))
    drive(bt, [None, None])
    o.clear()
    return bt


@pytest.mark.parametrize("make", [lambda: Backtest(Ctx(Ohlcv())), shrunk_behind_the_cursor],
                         ids=["empty", "shrunk"])
def test_on_bar_open_opens_its_slots_before_it_reads_the_bar(make, fatal_error):
    bt = make()
    before = len(bt.equity_list)
    with pytest.raises(fatal_error, match="No bar at the cursor"):
        bt.on_bar_open()
    assert len(bt.equity_list) == len(bt.net_equity_list) == before + 1
    assert math.isnan(bt.equity_list[-1]) and math.isnan(bt.net_equity_list[-1])


# ---- lot matching -------------------------------------------------------------------------------

# Bar k opens and closes at 10 + k, so a lot's entry price names the bar it was filled on.
RISING = [(10 + k, 10 + k) for k in range(6)]


@pytest.mark.parametrize("signals, expected", [
    # Pyramiding, then a partial close: the oldest lot goes first, whole, then part of the next one.
    ([Signal.Size(1), Signal.Size(2), Signal.Size(-1.5)],
     [(1.5, 12.0, None), (1.0, 11.0, 13.0), (0.5, 12.0, 13.0)]),
    # Part of the oldest lot only; the younger one is left alone.
    ([Signal.Size(2), Signal.Size(1), Signal.Size(-1)],
     [(1.0, 11.0, None), (1.0, 12.0, None), (1.0, 11.0, 13.0)]),
    # The same on the short side.
    ([Signal.Size(-1), Signal.Size(-2), Signal.Size(1.5)],
     [(-1.5, 12.0, None), (-1.0, 11.0, 13.0), (-0.5, 12.0, 13.0)]),
    # Past flat: both lots close, oldest first, and the remainder opens the other way.
    ([Signal.Size(1), Signal.Size(2), Signal.Size(-4)],
     [(-1.0, 13.0, None), (1.0, 11.0, 13.0), (2.0, 12.0, 13.0)]),
    # A tie closes in full.
    ([Signal.Size(2), Signal.Size(-2)], [(2.0, 11.0, 12.0)]),
], ids=["pyramid-partial", "oldest-part", "short-pyramid", "reversal", "tie"])
def test_lots_match_oldest_first(signals, expected):
    bt = backtest(RISING)
    bt.signal_list(signals + [None])
    got = [(t.size, t.entry.price, t.exit.price if t.exit else None) for t in bt.trades]
    assert got == expected


# Lots opened on separate bars and closed together must not leave float noise as a lot.
DUST_CASES = {
    "close_all": [Signal.Size(0.1), Signal.Size(0.2), Signal.Close_all()],
    "opposite": [Signal.Size(0.1), Signal.Size(0.2), Signal.Size(-0.3)],
    "three_lots": [Signal.Size(0.1), Signal.Size(0.2), Signal.Size(0.3), Signal.Close_all()],
    "short_lots": [Signal.Size(-0.1), Signal.Size(-0.2), Signal.Close_all()],
    "split_close": [Signal.Size(0.3), Signal.Size(-0.1), Signal.Size(-0.2)],
}


@pytest.mark.parametrize("on_close", [False, True], ids=["at_open", "on_close"])
@pytest.mark.parametrize("sym", [None, Sym.BTC_USD()], ids=["default", "BTC_USD"])
@pytest.mark.parametrize("case", DUST_CASES)
def test_closing_everything_leaves_no_dust_lot(case, sym, on_close):
    bt = backtest(flat(6), sym, process_orders_on_close=on_close)
    bt.signal_list(DUST_CASES[case] + [None])
    assert bt.position_size == 0.0
    assert not [t for t in bt.trades if t.is_active]
    assert min(abs(t.size) for t in bt.trades) > 1e-9
    assert bt.summary().to_dict()["open_trades"] == 0


@pytest.mark.parametrize("sym", [None, Sym.BTC_USD()], ids=["default", "BTC_USD"])
def test_a_real_remainder_past_flat_still_opens(sym):
    bt = backtest(flat(5), sym)
    bt.signal_list([Signal.Size(0.1), Signal.Size(0.2), Signal.Size(-0.5), None])
    (opened,) = [t for t in bt.trades if t.is_active]
    assert opened.size == pytest.approx(-0.2, abs=1e-12)
    assert bt.position_size == pytest.approx(-0.2, abs=1e-12)


# ---- sizing -------------------------------------------------------------------------------------

def test_equity_pct_targets_a_fraction_of_equity():
    bt = backtest(flat(4))
    drive(bt, [Signal.Equity_pct(0.5), Signal.Equity_pct(0.5)])
    (lot,) = bt.trades
    assert lot.size == 5.0 and lot.entry.id == "0"


def test_long_then_short_reverses():
    bt = backtest([(100, 100), (100, 100), (110, 110), (110, 110)])
    drive(bt, [Signal.Long(), None, Signal.Short(), None])
    closed, = [t for t in bt.trades if t.is_closed]
    opened, = [t for t in bt.trades if t.is_active]
    assert closed.size == 10.0 and closed.pnl == 100.0
    assert opened.size == -10.0 and opened.entry.id == "2"  # 1100 / 110 the other way
    assert bt.position_size == -10.0


def test_equity_pct_before_the_first_bar_is_a_fatal_nan_order(fatal_error):
    bt = backtest(flat(2))
    bt.signal(Signal.Long())  # no price yet: an order of NaN size
    with pytest.raises(fatal_error, match=r"InvalidTradeSize\(NaN\)$"):
        next(bt)
    assert len(bt.equity_list) == 1 and math.isnan(bt.equity)


@pytest.mark.parametrize("signal, sign", [(Signal.Long(), 1.0), (Signal.Short(), -1.0)], ids=["long", "short"])
def test_an_infinite_lot_is_no_float_noise(signal, sign, fatal_error):
    # A NaN close prices the bar at 0.0, so the equity target, and the lot, is infinite.
    bt = backtest([(100, math.nan), (100, 110), (100, 100), (120, 120)])
    drive(bt, [signal, None])
    (lot,) = bt.trades
    assert bt.position_size == lot.size == sign * math.inf
    drive(bt, [Signal.Close_all()])
    with pytest.raises(fatal_error, match=r"InvalidTradeSize\(NaN\)$"):  # inf - inf is no zero
        next(bt)
    assert [t.size for t in bt.trades] == [sign * math.inf]  # the lot stays as it was


@pytest.mark.parametrize("sym", [None, Sym.BTC_USD()], ids=["no min_qty", "BTC_USD"])
def test_nan_sizes(sym, fatal_error):
    bt = backtest(flat(3), sym)
    bt.signal_list([Signal.Size(float("nan"))])
    if sym is None:
        with pytest.raises(fatal_error, match=r"InvalidTradeSize\(NaN\)$"):
            next(bt)
    else:  # a known min_qty drops it
        next(bt)
        assert bt.trades == [] and bt.equity == 1000.0


def test_nan_size_against_an_open_lot_is_fatal(fatal_error):
    bt = backtest(flat(3))
    bt.signal_list([Signal.Size(1.0), Signal.Size(float("nan"))])
    with pytest.raises(fatal_error, match=r"InvalidTradeSize\(NaN\)$"):
        bt.signal_list([None])
    assert [t.size for t in bt.trades] == [1.0]


def test_preset_symbols_round_quantities_to_the_size_step():
    # BTC_USD has a price_scale of 1: rounding a quantity with it would turn 0.025 BTC into nothing.
    bt = backtest(flat(3, 40000.0), Sym.BTC_USD())
    bt.signal_list([Signal.Long(), None])
    (lot,) = bt.trades
    assert lot.size == 0.025 and bt.position_size == 0.025
    assert bt.equity == 1000.0

    half = backtest(flat(3, 40000.0), Sym.BTC_USD())
    half.signal_list([Signal.Size(0.5), Signal.Close_all(), None])
    assert [t.size for t in half.trades] == [0.5]
    assert half.trades[0].is_closed and half.position_size == 0.0


def test_min_qty_drops_a_remainder_below_it():
    bt = backtest(flat(4), sym_with(min_qty=1.0))
    bt.signal_list([Signal.Size(1.0), Signal.Size(-1.5), None])
    assert [t.is_closed for t in bt.trades] == [True] and bt.position_size == 0.0


@pytest.mark.parametrize("given", ["loop", "signal_list"])
def test_equity_pct_on_close_sizes_from_the_bar_before(given):
    # In this mode the bar's equity slot is NaN until its close; the order is sized from the slot
    # before, or from the initial capital on the first bar.
    bt = backtest([(100, 100), (100, 200), (100, 200), (100, 200)], process_orders_on_close=True)
    signals = [Signal.Long(), None, Signal.Short()]
    drive(bt, signals) if given == "loop" else bt.signal_list(signals)
    long_, = [t for t in bt.trades if t.is_closed]
    short, = [t for t in bt.trades if t.is_active]
    assert long_.size == 10.0 and long_.pnl == 1000.0
    assert short.size == -10.0 and short.entry.id == "2"   # 2000 / 200
    assert bt.equity_list == [1000.0, 2000.0, 2000.0]


@pytest.mark.parametrize("before, size", [
    (lambda bt: None, 10.0),                                # the slot before holds 1000
    (lambda bt: next(bt), 10.0),                            # a bar without its close step: NaN too
    (lambda bt: (next(bt), bt.on_bar_open()), 10.0),        # and a second open step on it
], ids=["close_step", "no_close_step", "extra_open_step"])
def test_equity_pct_on_close_sizes_from_the_last_slot_that_is_a_number(before, size):
    bt = backtest(flat(5), process_orders_on_close=True)
    drive(bt, [None])  # one closed bar: its slot is 1000
    before(bt)
    next(bt)
    assert math.isnan(bt.equity_list[-1])
    bt.signal(Signal.Long())
    bt.on_bar_close()
    assert bt.position_size == size


def test_equity_pct_on_close_with_no_number_yet_sizes_from_the_capital():
    bt = backtest(flat(3), initial_capital=500.0, process_orders_on_close=True)
    next(bt)
    bt.on_bar_open()  # two NaN slots, none a number
    bt.signal(Signal.Long())
    bt.on_bar_close()
    assert bt.position_size == 5.0


def test_equity_shows_nan_while_an_on_close_bar_is_open():
    bt = backtest(flat(3), process_orders_on_close=True)
    drive(bt, [Signal.Long()])
    next(bt)
    assert math.isnan(bt.equity) and math.isnan(bt.equity_list[-1])
    bt.signal(Signal.Equity_pct(0.5))
    bt.on_bar_close()
    assert bt.position_size == 5.0


# ---- batches and skips --------------------------------------------------------------------------

def test_signal_list_cases(fatal_error):
    bt = backtest()
    bt.signal_list([None, None])
    assert bt.ctx.bar_index == 1 and bt.trades == [] and bt.equity_list == [1000.0, 1000.0]
    bt.signal_list((Signal.Size(1.0),) * 5)  # a tuple; slots past the data are dropped
    assert bt.ctx.bar_index == 3 and len(bt.equity_list) == 4
    bt.signal_list([Signal.Size(1.0)])  # a finished cursor: nothing
    assert len(bt.equity_list) == 4 and [t.size for t in bt.trades] == [1.0]


@pytest.mark.parametrize("bad", [
    "abc",                        # a text is no list of signals
    5,
    [Signal.Long(), 3],           # an item that is neither a Signal nor None
    [CtxSkip.end()],
])
def test_signal_list_refuses_before_any_bar(bad):
    bt = backtest()
    with pytest.raises(TypeError, match="^argument 'signals': "):
        bt.signal_list(bad)
    assert bt.equity_list == [] and bt.ctx.is_initialized is False


def test_signal_dict_applies_by_position_from_the_cursor():
    fresh = backtest(flat(8))
    fresh.signal_dict({0: Signal.Long(), 99: Signal.Short()})
    assert [t.entry.order_bar_index for t in fresh.trades] == [0]
    assert fresh.position_size == 10.0 and fresh.ctx.bar_index == 7

    later = backtest(flat(8))
    later.skip(CtxSkip.bars(4))
    assert later.ctx.bar_index == 4
    later.signal_dict({0: Signal.Long(), 99: Signal.Short()})
    assert [t.entry.order_bar_index for t in later.trades] == [5]


@pytest.mark.parametrize("bad, error", [
    ([(0, Signal.Long())], TypeError),     # not a dict
    ({0: None}, TypeError),                # None is no signal here
    ({0: 5}, TypeError),
    ({"0": Signal.Long()}, TypeError),
    ({-1: Signal.Long()}, OverflowError),  # keys are unsigned
    ({2**64: Signal.Long()}, OverflowError),
])
def test_signal_dict_refuses_before_any_bar(bad, error):
    bt = backtest()
    with pytest.raises(error):
        bt.signal_dict(bad)
    assert bt.equity_list == []


def test_signal_dict_takes_dict_subclasses():
    class Signals(dict):
        pass
    bt = backtest()
    bt.signal_dict(Signals({1: Signal.Size(2.0)}))
    assert [t.entry.order_bar_index for t in bt.trades] == [1]


@pytest.mark.parametrize("start, skip, end, opened", [
    (None, CtxSkip.end(), 9, 10),           # every bar, with no signal
    (5, CtxSkip.bars(3), 8, 3),             # bars 6, 7 and 8
    (5, CtxSkip.bar_index(2), 5, 0),        # behind the cursor: nothing
    (5, CtxSkip.bar_index(50), 9, 4),       # beyond the data: the last bar
    (None, CtxSkip.bar_index(0), 0, 0),     # a fresh cursor stays unstarted
    (3, CtxSkip.bars(2**64 - 1), 9, 6),
])
def test_skip(start, skip, end, opened):
    bt = backtest(flat(10))
    if start is not None:
        for _ in range(start + 1):
            next(bt)
    before = len(bt.equity_list)
    bt.skip(skip)
    assert bt.ctx.bar_index == end
    assert len(bt.equity_list) - before == opened
    assert bt.ctx.is_initialized is (start is not None or opened > 0)


def test_skip_by_time_and_fills_on_the_way(ten_bars):
    bt = Backtest(Ctx(ten_bars))
    next(bt)
    bt.signal(Signal.Size(1.0))
    bt.skip(CtxSkip.open_time_geq(ten_bars[4].open_time))
    assert bt.ctx.bar_index == 4
    (lot,) = bt.trades
    assert lot.entry.fill_bar_index == 1 and lot.pnl == 4.0 - 0.5  # close 4, filled at the open of bar 1
    assert len(bt.equity_list) == 5


def test_skip_refuses_other_arguments():
    bt = backtest()
    with pytest.raises(TypeError, match="^argument 'skip': "):
        bt.skip(3)


def test_an_empty_series(fatal_error):
    bt = Backtest(Ctx())
    assert len(bt) == 0
    with pytest.raises(StopIteration, match="^No more items$"):
        next(bt)
    bt.skip(CtxSkip.end())
    bt.signal_list([Signal.Long(), None])
    bt.signal_dict({0: Signal.Long()})
    assert bt.equity_list == [] and bt.ctx.is_initialized is False
    with pytest.raises(fatal_error, match="No bar at the cursor"):
        bt.on_bar_open()


# ---- read-outs ----------------------------------------------------------------------------------

def test_read_outs_are_copies():
    bt = backtest()
    bt.signal_list(WORKED_SIGNALS[:2])
    eq = bt.equity_list
    eq.append(5.0)
    trades = bt.trades
    trades.clear()
    assert bt.equity_list == [1000.0, 1002.0] and len(bt.trades) == 1


@pytest.mark.parametrize("name", ["initial_capital", "process_orders_on_close", "ctx", "equity", "net_equity",
                                  "equity_list", "net_equity_list", "pnl_list", "open_profit", "net_profit",
                                  "gross_profit", "gross_loss", "position_size", "trades"])
def test_attributes_are_read_only(name):
    bt = backtest()
    getattr(bt, name)
    with pytest.raises(AttributeError):
        setattr(bt, name, 1.0)
    with pytest.raises(AttributeError):
        delattr(bt, name)


@pytest.mark.parametrize("name, signature", [
    ("on_bar_open", "($self)"), ("on_bar_close", "($self)"), ("signal", "($self, signal)"),
    ("signal_list", "($self, signals)"), ("signal_dict", "($self, signals)"), ("skip", "($self, skip)"),
])
def test_method_signatures(name, signature):
    m = getattr(Backtest, name)
    assert m.__text_signature__ == signature and m.__doc__ is None


def test_signal_refuses_other_arguments():
    bt = backtest()
    with pytest.raises(TypeError, match="^argument 'signal': "):
        bt.signal(None)
    with pytest.raises(TypeError):
        bt.signal()


# ---- borrows and threads ------------------------------------------------------------------------

@pytest.mark.parametrize("read, message", [
    (lambda bt: bt.position_size, "Already mutably borrowed"),   # a getter while the call holds it
    (lambda bt: bt.on_bar_close(), "Already borrowed"),
    (lambda bt: len(bt), "Already mutably borrowed"),
])
def test_borrow_conflicts_raise_runtime_error(read, message):
    bt = backtest()
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        bt.signal_list(OneItem(lambda: read(bt)))  # the item reads the back-test while it converts
    assert bt.equity_list == []
    bt.signal_list([None])  # the object is free again
    assert len(bt.equity_list) == 1


SENT = "zelto_core::backtest_py::PyBacktest is unsendable, but sent to another thread"


@pytest.mark.parametrize("use", [
    lambda bt: len(bt),
    lambda bt: next(bt),
    lambda bt: bt.equity,
    lambda bt: bt.signal(Signal.Long()),
    lambda bt: bt.signal_list(5),   # the thread is checked before the argument
])
def test_use_from_another_thread_is_fatal(use, fatal_error):
    bt = backtest()
    err = in_other_thread(lambda: use(bt))
    assert isinstance(err, fatal_error) and SENT in str(err)
    assert bt.equity_list == [] and next(bt) == 0


def test_a_ctx_from_another_thread_is_refused(fatal_error):
    ctx = Ctx(series(WORKED))
    err = in_other_thread(lambda: Backtest(ctx))
    assert isinstance(err, fatal_error)
    assert "zelto_core::ctx_py::PyCtx is unsendable, but sent to another thread" in str(err)


def test_drop_on_another_thread_is_reported_not_released(monkeypatch):
    seen = []
    monkeypatch.setattr("sys.unraisablehook", lambda u: seen.append(str(u.exc_value)))
    holder = [backtest()]
    in_other_thread(holder.clear)
    assert seen == ["zelto_core::backtest_py::PyBacktest is unsendable, but is being dropped on another thread"]
