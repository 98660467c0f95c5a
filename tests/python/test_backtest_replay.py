"""The batch replay against the bar-by-bar loop: for random signals on random series, signal_list and a
Python loop of next, signal and on_bar_close must leave the same trades, lists and totals, also when the
series changes between runs of bars."""
import datetime as dt
import math

from hypothesis import given, settings, strategies as st

from zelto_core import Backtest, Ctx, Ohlcv, OhlcvBar, Signal, Sym

prices = st.floats(min_value=0.5, max_value=1000.0, allow_nan=False)
fractions = st.floats(min_value=-2.0, max_value=2.0, allow_nan=False)
# Sizes of a few decimals too: lots of such sizes closed together leave float noise to be caught.
sizes = st.one_of(st.floats(min_value=-50.0, max_value=50.0, allow_nan=False),
                  st.integers(min_value=-3000, max_value=3000).map(lambda k: k / 1000))

# A signal as data, so that each run gets its own Signal objects.
signals = st.one_of(
    st.none(),
    st.just(("Hold",)), st.just(("Long",)), st.just(("Short",)), st.just(("Close_all",)),
    st.tuples(st.just("Size"), sizes),
    st.tuples(st.just("Equity_pct"), fractions),
)


def make(drawn):
    return None if drawn is None else getattr(Signal, drawn[0])(*drawn[1:])


def same(a, b):
    return a == b or (isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b))


def state(bt):
    return {
        "trades": [t.to_dict() for t in bt.trades],
        "equity_list": bt.equity_list,
        "net_equity_list": bt.net_equity_list,
        "pnl_list": bt.pnl_list,
        "totals": [bt.net_profit, bt.gross_profit, bt.gross_loss, bt.open_profit, bt.position_size,
                   bt.equity, bt.net_equity],
        "bar_index": bt.ctx.bar_index,
    }


def assert_same(a, b):
    assert a.keys() == b.keys()
    for key in a:
        left, right = a[key], b[key]
        if isinstance(left, list) and all(isinstance(x, float) for x in left + right):
            assert len(left) == len(right) and all(map(same, left, right)), key
        else:
            assert left == right, key


@settings(max_examples=150, deadline=None)
@given(
    bars=st.lists(st.tuples(prices, prices), min_size=1, max_size=40),
    slots=st.lists(signals, max_size=45),
    on_close=st.booleans(),
    preset=st.booleans(),
)
def test_signal_list_matches_the_loop(bars, slots, on_close, preset):
    o = Ohlcv.from_bars([OhlcvBar(open=op, close=cl) for op, cl in bars])

    def fresh():
        return Backtest(Ctx(o, Sym.ETH_USD() if preset else None), process_orders_on_close=on_close)

    batch = fresh()
    batch.signal_list([make(s) for s in slots])

    loop = fresh()
    for drawn in slots:
        try:
            next(loop)
        except StopIteration:
            break
        s = make(drawn)
        if s is not None:
            loop.signal(s)
        loop.on_bar_close()

    assert_same(state(batch), state(loop))
    assert len(batch.equity_list) == min(len(bars), len(slots))


START = dt.datetime(2024, 1, 1, tzinfo=dt.timezone.utc)
# Open times drawn with repeats and out of order, so that a sort moves bars.
bar_rows = st.tuples(prices, prices, st.integers(min_value=0, max_value=200))


def bar_of(row):
    op, cl, hour = row
    return OhlcvBar(open_time=START + dt.timedelta(hours=hour), open=op, close=cl)


# A change of the store between two runs of bars, as a function of the store.
writes = st.one_of(
    st.none(),
    bar_rows.map(lambda row: lambda o: o.push(bar_of(row))),
    st.lists(bar_rows, min_size=1, max_size=40).map(
        lambda rows: lambda o: o.extend(Ohlcv.from_bars([bar_of(r) for r in rows]))),
    st.booleans().map(lambda ascending: lambda o: o.sort(ascending)),
    st.just(lambda o: o.reverse()),
    st.just(lambda o: o.shift()),
    st.just(lambda o: o.pop()),
)


@settings(max_examples=100, deadline=None)
@given(
    rows=st.lists(bar_rows, min_size=1, max_size=100),
    runs=st.lists(st.tuples(st.lists(signals, max_size=40), writes), min_size=1, max_size=6),
    on_close=st.booleans(),
)
def test_signal_list_matches_the_loop_across_writes(rows, runs, on_close):
    def fresh():
        o = Ohlcv.from_bars([bar_of(r) for r in rows])
        return o, Backtest(Ctx(o), process_orders_on_close=on_close)

    batch_store, batch = fresh()
    loop_store, loop = fresh()
    for slots, write in runs:
        batch.signal_list([make(s) for s in slots])
        for drawn in slots:
            try:
                next(loop)
            except StopIteration:
                break
            # The bar at the cursor, read ahead of it, against the store read directly.
            assert repr(loop.ctx.bar) == repr(loop_store[loop.ctx.bar_index])
            s = make(drawn)
            if s is not None:
                loop.signal(s)
            loop.on_bar_close()
        if write is not None:
            write(batch_store)
            write(loop_store)
    assert_same(state(batch), state(loop))
