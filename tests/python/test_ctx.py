"""Ctx, the bar cursor over a shared store, and CtxSkip, its jump targets."""
import gc
import math
import sys
from datetime import datetime, timedelta, timezone

import pytest

from standins import Index
from zelto_core import Ctx, CtxSkip, Ohlcv, OhlcvBar, Sym, Timeframe

UTC = timezone.utc
T0 = datetime(2024, 1, 1, tzinfo=UTC)


def hour(h):
    return T0 + timedelta(hours=h)


def bar(close, open_time=None):
    return OhlcvBar(open_time=open_time, close=close)


def series(n):
    """n bars whose close is their position."""
    return Ohlcv.from_bars([bar(float(i)) for i in range(n)])


def walk(ctx, steps):
    for _ in range(steps):
        ctx.next()
    return ctx


@pytest.fixture(scope="module")
def fatal():
    """The library's fatal-error class (its qualified name is not fixed)."""
    with pytest.raises(BaseException) as exc:
        Ctx().bar
    assert not isinstance(exc.value, Exception)
    return type(exc.value)


# ---- a new cursor -------------------------------------------------------------------------------

@pytest.mark.parametrize("make", [
    lambda: Ctx(),
    lambda: Ctx(None, None),              # None is the same as leaving an argument out
    lambda: Ctx(ohlcv=None, sym=None),
])
def test_new_cursor_without_source(make, fatal):
    ctx = make()
    assert len(ctx) == 0
    assert ctx.bar_index == 0
    assert ctx.is_initialized is False
    assert ctx.next() is None
    with pytest.raises(StopIteration, match="^No more items$"):
        next(iter(ctx))
    with pytest.raises(fatal):
        ctx.bar
    assert repr(ctx.sym) == repr(Sym()) and math.isnan(ctx.sym.min_tick)
    assert len(ctx.ohlcv) == 0
    assert repr(ctx.ohlcv.timeframe) == repr(Timeframe.Unknown())


@pytest.mark.parametrize("args, kwargs, msg", [
    ((5,), {}, "argument 'ohlcv': 'int' object cannot be converted to 'Ohlcv'"),
    ((), {"sym": 5}, "argument 'sym': 'int' object cannot be converted to 'Sym'"),
    ((None, Ohlcv()), {}, "argument 'sym': 'Ohlcv' object cannot be converted to 'Sym'"),   # swapped
    ((Sym(),), {}, "argument 'ohlcv': 'Sym' object cannot be converted to 'Ohlcv'"),
    ((None, None, None), {}, "Ctx() takes from 0 to 2 positional arguments but 3 were given"),
    ((), {"bars": None}, "Ctx() got an unexpected keyword argument 'bars'"),
])
def test_constructor_refuses(args, kwargs, msg):
    with pytest.raises(TypeError) as exc:
        Ctx(*args, **kwargs)
    assert str(exc.value) == msg


def test_constructor_reads_the_given_store_and_copies_the_sym():
    o = series(2)
    s = Sym.BTC_USD()
    ctx = Ctx(o, s)
    s.min_tick = 0.5                       # the cursor holds its own copy
    o.push(bar(2.0))                       # the cursor reads the object's store itself
    assert len(ctx) == 3
    assert ctx.sym.min_tick == 1.0
    assert ctx.ohlcv is not o
    ctx.ohlcv.push(bar(3.0))               # and what ctx.ohlcv hands out is that store too
    assert len(o) == 4


def test_sym_getter_returns_a_copy():
    ctx = Ctx(sym=Sym.ETH_USD())
    got = ctx.sym
    got.min_tick = 0.5
    assert ctx.sym.min_tick == 0.1
    assert ctx.sym is not ctx.sym


def test_class_surface():
    assert Ctx.__doc__ == ""
    assert Ctx.__text_signature__ == "(ohlcv=None, sym=None)"
    for name, sig in [("copy", "($self)"), ("reset", "($self)"), ("next", "($self)"), ("skip", "($self, skip)")]:
        assert getattr(Ctx, name).__text_signature__ == sig
    ctx = Ctx()
    assert iter(ctx) is ctx
    assert repr(ctx).startswith("<builtins.Ctx object at ")   # no text form of its own
    assert ctx != Ctx()
    for name in ["bar_index", "bar", "is_initialized", "sym", "ohlcv"]:
        with pytest.raises(AttributeError):
            setattr(ctx, name, 0)


# ---- advancing ----------------------------------------------------------------------------------

def test_next_walks_then_stays_at_the_end():
    o = series(3)
    ctx = Ctx(o)
    assert [ctx.next(), ctx.next(), ctx.next()] == [0, 1, 2]
    for _ in range(3):
        assert ctx.next() is None
        assert (ctx.bar_index, ctx.is_initialized) == (2, True)
    ctx.ohlcv.push(bar(3.0))               # bars appended since the last call count
    assert ctx.next() == 3
    assert ctx.bar.close == 3.0


def test_iteration_and_reset():
    ctx = Ctx(series(3))
    assert list(ctx) == [0, 1, 2]
    assert list(ctx) == []
    with pytest.raises(StopIteration) as exc:
        next(ctx)
    assert str(exc.value) == "No more items"
    assert (ctx.bar_index, ctx.is_initialized) == (2, True)    # unchanged by the failed advance
    assert ctx.reset() is None
    assert (ctx.bar_index, ctx.is_initialized) == (0, False)
    assert list(ctx) == [0, 1, 2]


def test_bar_reads_bar_index_and_fails_without_a_bar(fatal):
    o = Ohlcv.from_bars([bar(10.0, hour(1)), bar(11.0)])
    ctx = Ctx(o)
    b = ctx.bar                            # bar 0 before the first advance
    assert (b.close, b.open_time) == (10.0, hour(1))
    b.close = 99.0                         # a copy
    assert ctx.bar.close == 10.0
    walk(ctx, 2)
    assert ctx.bar.close == 11.0
    o.clear()
    assert len(ctx) == 0
    with pytest.raises(fatal) as exc:
        ctx.bar
    assert "bar_index 1" in str(exc.value)
    assert (ctx.bar_index, ctx.is_initialized) == (1, True)   # the cursor is unchanged


def test_bars_removed_behind_the_cursor(fatal):
    o = series(5)
    ctx = walk(Ctx(o), 4)
    o.pop()
    o.pop()
    assert ctx.bar_index == 3              # now past the last bar
    with pytest.raises(fatal):
        ctx.bar
    assert ctx.next() is None
    o.push_many([bar(3.0), bar(4.0)])
    assert ctx.next() == 4                 # continues after the index it kept


# ---- skip ---------------------------------------------------------------------------------------
# The skip rules are tested in C++ (tests/cpp/ctx_test.cpp); here, that each CtxSkip reaches the cursor
# as the variant and value it was made with.

@pytest.mark.parametrize("skip, expected", [
    (CtxSkip.bars(2), 3),                  # counted from the current bar
    (CtxSkip.bars(2**64 - 1), 4),          # the largest count converts, and clamps to the last bar
    (CtxSkip.bar_index(0), 0),
    (CtxSkip.bar_index(2**64 - 1), 4),
    (CtxSkip.end(), 4),
])
def test_skip_from_an_advanced_cursor(skip, expected):
    ctx = walk(Ctx(series(5)), 2)
    assert ctx.skip(skip) is None
    assert ctx.bar_index == expected
    assert ctx.is_initialized is True
    assert ctx.bar.close == float(expected)


def test_skip_on_a_never_advanced_cursor():
    ctx = Ctx(series(5))
    ctx.skip(CtxSkip.bar_index(3))
    assert (ctx.bar_index, ctx.is_initialized) == (3, False)
    assert ctx.bar.close == 3.0
    assert ctx.next() == 0                 # the first advance still starts at bar 0


OPEN_TIMES = [9, None, 11, 10, 11]         # unsorted, one missing, one repeated


@pytest.mark.parametrize("skip, expected", [
    (CtxSkip.open_time_eq(hour(11)), 2),   # the first of two equal times
    (CtxSkip.open_time_eq(hour(10) + timedelta(microseconds=1)), 4),   # the microseconds reach the cursor
    (CtxSkip.open_time_geq(hour(10)), 2),  # the first in stored order, not the earliest time
    (CtxSkip.open_time_geq(datetime(1, 1, 1, tzinfo=UTC)), 0),   # the earliest datetime converts
])
def test_skip_by_open_time(skip, expected):
    o = Ohlcv.from_bars([bar(float(i), None if h is None else hour(h)) for i, h in enumerate(OPEN_TIMES)])
    ctx = Ctx(o)
    ctx.skip(skip)
    assert ctx.bar_index == expected
    assert ctx.is_initialized is False


@pytest.mark.parametrize("skip", [CtxSkip.end(), CtxSkip.open_time_geq(T0)])
def test_skip_on_an_empty_source_goes_to_zero(skip, fatal):
    o = series(4)
    ctx = walk(Ctx(o), 3)
    o.clear()
    ctx.skip(skip)
    assert (ctx.bar_index, ctx.is_initialized) == (0, True)
    with pytest.raises(fatal):
        ctx.bar
    o.push_many([bar(0.0), bar(1.0)])
    assert ctx.next() == 1


def test_skip_refuses_anything_but_a_ctx_skip():
    ctx = walk(Ctx(series(3)), 2)
    for arg, type_name in [(3, "int"), (None, "NoneType"), (CtxSkip, "type")]:
        with pytest.raises(TypeError) as exc:
            ctx.skip(arg)
        assert str(exc.value) == f"argument 'skip': '{type_name}' object cannot be converted to 'CtxSkip'"
    assert ctx.bar_index == 1
    ctx.skip(skip=CtxSkip.end())           # by keyword
    assert ctx.bar_index == 2


# ---- CtxSkip ------------------------------------------------------------------------------------

@pytest.mark.parametrize("make, expected", [
    (lambda: CtxSkip.bars(Index(2)), 3),      # __index__ is accepted
    (lambda: CtxSkip.bar_index(Index(2)), 2),
    (lambda: CtxSkip.bars(bars=1), 2),        # by keyword
    (lambda: CtxSkip.bar_index(bar_index=0), 0),
    (lambda: CtxSkip.open_time_eq(open_time=hour(3)), 3),
    (lambda: CtxSkip.open_time_geq(open_time=hour(2) + timedelta(minutes=1)), 3),
])
def test_ctx_skip_constructors(make, expected):
    ctx = Ctx(Ohlcv.from_bars([bar(float(i), hour(i)) for i in range(5)]))
    ctx.next()
    ctx.next()
    ctx.skip(make())
    assert ctx.bar_index == expected


@pytest.mark.parametrize("call, error, msg", [
    (lambda: CtxSkip(), TypeError, "No constructor defined for CtxSkip"),
    (lambda: CtxSkip.bars(-1), OverflowError, None),                 # negative
    (lambda: CtxSkip.bar_index(2**64), OverflowError, None),          # beyond 64 bits
    (lambda: CtxSkip.bars(1.0), TypeError, "argument 'bars': "),      # a float is not an index
    (lambda: CtxSkip.bar_index("1"), TypeError, "argument 'bar_index': "),
    (lambda: CtxSkip.open_time_eq(datetime(2024, 1, 1)), TypeError,   # naive
     "argument 'open_time': expected a datetime with non-None tzinfo"),
    (lambda: CtxSkip.open_time_geq(5), TypeError, "argument 'open_time': "),
    (lambda: CtxSkip.open_time_geq(datetime(2024, 1, 1, tzinfo=timezone(timedelta(hours=1)))), ValueError,
     "expected datetime.timezone.utc"),                                # another zone
    (lambda: CtxSkip.end(1), TypeError, "CtxSkip.end() takes 0 positional arguments but 1 was given"),
])
def test_ctx_skip_refuses(call, error, msg):
    with pytest.raises(error) as exc:
        call()
    if msg is not None:
        assert str(exc.value).startswith(msg)


def test_ctx_skip_surface():
    assert CtxSkip.__doc__ is None
    for name, sig in [("end", "()"), ("bars", "(bars)"), ("bar_index", "(bar_index)"),
                      ("open_time_eq", "(open_time)"), ("open_time_geq", "(open_time)")]:
        assert getattr(CtxSkip, name).__text_signature__ == sig
    with pytest.raises(AttributeError):
        CtxSkip.end().bars = 1


def test_one_ctx_skip_serves_many_cursors():
    s = CtxSkip.bars(1)
    a, b = Ctx(series(5)), Ctx(series(5))
    a.skip(s)
    a.skip(s)
    b.skip(s)
    assert (a.bar_index, b.bar_index) == (2, 1)


# ---- copies and shared stores -------------------------------------------------------------------

def test_copy_is_a_separate_cursor_on_the_same_store():
    ctx = walk(Ctx(series(4), Sym.SOL_USD()), 3)
    c = ctx.copy()
    assert type(c) is Ctx and c is not ctx
    assert (c.bar_index, c.is_initialized) == (2, True)
    assert c.next() == 3
    assert ctx.bar_index == 2              # the original did not move
    c.reset()
    assert ctx.bar_index == 2
    ctx.skip(CtxSkip.bar_index(0))
    assert c.bar_index == 0 and c.is_initialized is False
    ctx.ohlcv.push(bar(4.0))               # both read the same bars
    assert len(c) == 5
    c.ohlcv.clear()
    assert len(ctx) == 0
    assert repr(c.sym) == repr(ctx.sym) and c.sym.min_tick == 0.01


def test_copy_of_a_copy_and_a_fresh_cursor_are_independent_walks():
    o = series(3)
    a = Ctx(o)
    b = Ctx(o)                             # a second cursor on one store
    a.next()
    c = a.copy().copy()
    assert [b.next(), a.next(), c.next(), c.next()] == [0, 1, 1, 2]


def test_a_cursor_keeps_its_store_alive():
    ctx = Ctx(series(3))                   # no other holder of the store
    gc.collect()
    assert len(ctx) == 3
    c = ctx.copy()
    del ctx
    gc.collect()
    assert list(c) == [0, 1, 2]


def test_no_reference_leaks():
    o = series(3)
    s = Sym.BTC_USD()
    skip = CtxSkip.end()
    gc.collect()
    before = (sys.getrefcount(o), sys.getrefcount(s), sys.getrefcount(skip))
    for _ in range(2000):
        ctx = Ctx(o, s)
        ctx.skip(skip)
        ctx.copy().reset()
        ctx.bar, ctx.sym, ctx.ohlcv, len(ctx), list(ctx), ctx.next()
    del ctx
    gc.collect()
    assert (sys.getrefcount(o), sys.getrefcount(s), sys.getrefcount(skip)) == before
