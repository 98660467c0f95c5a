"""The module _lib: its contents, the indicator protocol on a shared Ctx, the RSI and the A/D line."""
import gc
import math
import random
import sys

import numpy as np
import pandas as pd
import pytest

import _lib
import zelto_core
from _lib import Incr_fn_accdist_648dad as AccDist
from _lib import Incr_fn_rsi_085b61 as Rsi
from standins import Floaty, Index
from test_threads import in_other_thread
from zelto_core import Ctx, Ohlcv, OhlcvBar

NAN = float("nan")
INF = float("inf")
CLASSES = [AccDist, Rsi]
RSI_SENT = "lusk_builder_workspace::Incr_fn_rsi_085b61 is unsendable, but sent to another thread"


def hlcv(rows):
    """A series from (high, low, close, volume) rows; open is 1.0."""
    return Ohlcv.from_bars([OhlcvBar(open=1.0, high=h, low=l, close=c, volume=v) for h, l, c, v in rows])


def closes(values):
    """A series whose closes are `values`."""
    return Ohlcv.from_bars([OhlcvBar(close=float(c)) for c in values])


def same(a, b):
    """Equal lists of floats, NaN equal to NaN."""
    return len(a) == len(b) and all((math.isnan(x) and math.isnan(y)) or x == y for x, y in zip(a, b))


def stepped(ctx, make, step):
    """The values of one step per bar after moving the cursor onto it, as a caller's loop does."""
    ind = make(ctx)
    out = []
    while (i := ctx.next()) is not None:
        out.append(step(ind, i))
    return out


def wilder_rsi(src, length):
    """Textbook Wilder RSI: the first averages are the means of the first `length` changes."""
    out = [NAN] * len(src)
    up = down = 0.0
    for i in range(1, len(src)):
        change = src[i] - src[i - 1]
        gain, loss = max(change, 0.0), max(-change, 0.0)
        if i <= length:
            up += gain / length
            down += loss / length
            if i < length:
                continue
        else:
            up = (up * (length - 1) + gain) / length
            down = (down * (length - 1) + loss) / length
        out[i] = 100.0 - 100.0 / (1.0 + up / down)
    return out


@pytest.fixture
def walk():
    """A random walk of 300 closes."""
    rng = random.Random(5)
    x, out = 100.0, []
    for _ in range(300):
        x += rng.gauss(0, 1)
        out.append(x)
    return out


# ---- the module ---------------------------------------------------------------------------------

def test_module_contents_and_version():
    assert _lib.__all__ == ["get_core_version", "Incr_fn_accdist_648dad", "Incr_fn_rsi_085b61"]
    assert _lib.get_core_version() == "0.0.1-dev.29" == zelto_core._get_core_version()
    assert _lib.__doc__ == ""
    assert _lib.get_core_version.__text_signature__ == "()" and _lib.get_core_version.__doc__ is None
    with pytest.raises(TypeError):
        _lib.get_core_version(1)


@pytest.mark.parametrize("cls, methods", [
    (AccDist, {"next": "($self)", "collect": "($self)"}),
    (Rsi, {"next": "($self, src=..., length=None)", "collect": "($self, src=..., length=None)"}),
])
def test_class_tables(cls, methods):
    assert cls.__doc__ == "" and cls.__text_signature__ == "(ctx)"
    assert cls.__module__ == "builtins"
    for name, sig in methods.items():
        assert getattr(cls, name).__text_signature__ == sig
        assert getattr(cls, name).__doc__ is None
    # No attributes of their own beside the two methods.
    assert sorted(k for k in vars(cls) if not k.startswith("__")) == ["collect", "next"]


# ---- construction ---------------------------------------------------------------------------------

@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("arg", [
    5,
    None,               # not read as "no cursor"
    Ohlcv(),            # a series is not a cursor
    "ctx",
])
def test_constructor_takes_only_a_ctx(cls, arg):
    with pytest.raises(TypeError, match="^argument 'ctx': "):
        cls(arg)


@pytest.mark.parametrize("cls", CLASSES)
def test_constructor_argument_errors(cls):
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        cls(Ctx(), Ctx())
    assert isinstance(cls(ctx=Ctx()), cls)


@pytest.mark.parametrize("cls", CLASSES)
def test_constructor_neither_reads_nor_moves_the_cursor_nor_keeps_the_ctx(cls):
    ctx = Ctx()  # no bar at all: reading would fail
    before = sys.getrefcount(ctx)
    ind = cls(ctx)
    assert sys.getrefcount(ctx) == before  # only the cursor cell is shared, not the object
    assert (ctx.bar_index, ctx.is_initialized) == (0, False)
    del ind


@pytest.mark.parametrize("cls", CLASSES)
def test_indicator_keeps_the_cursor_alive(cls, ten_bars):
    ctx = Ctx(ten_bars)
    ind = cls(ctx)
    ctx.next()
    del ctx
    gc.collect()
    assert len(ind.collect()) == 9  # bars 1 to 9 of the cursor the Ctx left behind


# ---- the step protocol ---------------------------------------------------------------------------

def test_next_on_a_never_advanced_cursor_reads_bar_zero():
    ctx = Ctx(hlcv([(2.0, 0.0, 2.0, 10.0), (2.0, 0.0, 0.0, 1.0)]))
    assert AccDist(ctx).next() == 10.0
    assert (ctx.bar_index, ctx.is_initialized) == (0, False)


def test_two_next_calls_on_one_bar_are_two_steps():
    ctx = Ctx(hlcv([(2.0, 0.0, 2.0, 10.0)]))
    ad = AccDist(ctx)
    assert [ad.next(), ad.next()] == [10.0, 20.0]
    rsi = Rsi(ctx)
    # One bar, two sources: the second step has a change, and with length 1 a value.
    assert same([rsi.next(1.0, 1), rsi.next(3.0, 1)], [NAN, 100.0])


@pytest.mark.parametrize("make, collect", [
    (AccDist, lambda ind: ind.collect()),
    (Rsi, lambda ind: ind.collect(list(range(10)))),
])
def test_collect_walks_the_cursor_to_its_last_bar(make, collect, ten_bars):
    ctx = Ctx(ten_bars)
    ind = make(ctx)
    assert len(collect(ind)) == 10
    assert (ctx.bar_index, ctx.is_initialized) == (9, True)
    assert collect(ind) == []
    assert (ctx.bar_index, ctx.is_initialized) == (9, True)
    assert ctx.next() is None


@pytest.mark.parametrize("advance", [
    0,  # never advanced: from bar 0
    1,  # on bar 0: from bar 1
    4,
    6,  # on the last bar: nothing
])
def test_collect_starts_after_the_current_bar(advance):
    volumes = [2.0 ** i for i in range(6)]  # each bar closes at its high and adds its volume
    ctx = Ctx(hlcv([(2.0, 0.0, 2.0, v) for v in volumes]))
    for _ in range(advance):
        ctx.next()
    expect, total = [], 0.0
    for v in volumes[advance:]:
        total += v
        expect.append(total)
    assert AccDist(ctx).collect() == expect


@pytest.mark.parametrize("cls", CLASSES)
def test_empty_series(cls, fatal_error):
    ctx = Ctx()
    ind = cls(ctx)
    assert ind.collect() == []
    with pytest.raises(fatal_error, match="No bar at the cursor"):
        ind.next()
    assert (ctx.bar_index, ctx.is_initialized) == (0, False)


def test_indicators_on_one_cursor_move_together(ten_bars):
    ctx = Ctx(ten_bars)
    first, second = AccDist(ctx), Rsi(ctx)
    first.collect()
    assert second.collect([1.0] * 10) == []
    # A copy is a cursor of its own: an indicator on it starts where the copy stood.
    other = ctx.copy()
    other.reset()
    assert len(Rsi(other).collect()) == 10
    assert ctx.bar_index == 9


needs_backtest = pytest.mark.skipif(not hasattr(zelto_core, "Backtest"), reason="zelto_core has no Backtest yet")


@needs_backtest
def test_collect_then_backtest_on_the_same_cursor_finds_no_bar(ten_bars):
    ctx = Ctx(ten_bars)
    Rsi(ctx).collect(ten_bars.close)
    assert list(zelto_core.Backtest(ctx)) == []
    assert (ctx.bar_index, ctx.is_initialized) == (9, True)


@needs_backtest
def test_rsi_stepped_in_a_backtest_loop_equals_collect(walk):
    # The caller's loop: the back-test moves the shared cursor, the RSI reads the bar it stands on.
    o = closes(walk[:50])
    ctx = Ctx(o)
    rsi = Rsi(ctx)
    values = [rsi.next(ctx.bar.close) for _ in zelto_core.Backtest(ctx)]
    assert same(values, Rsi(Ctx(o)).collect(o.close))


@pytest.mark.parametrize("cls, step", [
    (AccDist, lambda ind: ind.next()),
    (Rsi, lambda ind: ind.next(5.0)),
])
def test_series_shortened_behind_the_cursor_is_fatal_and_keeps_the_series(cls, step, ten_bars, fatal_error):
    ctx = Ctx(ten_bars)
    ind = cls(ctx)
    for _ in range(6):
        ctx.next()
    ten_bars.pop()  # the store is shared: the cursor still stands on bar 5 of 9
    step(ind)
    for _ in range(5):
        ten_bars.pop()
    with pytest.raises(fatal_error, match="bar_index 5"):
        step(ind)
    assert len(ten_bars) == 4 and [b.close for b in ten_bars.bars] == [0.0, 1.0, 2.0, 3.0]
    assert ind.collect() == []  # the cursor is past the last bar: nothing to visit
    assert ctx.bar_index == 5


def test_missing_bar_keeps_the_total(fatal_error):
    o = hlcv([(2.0, 0.0, 2.0, 10.0)])
    ctx = Ctx(o)
    ad = AccDist(ctx)
    ad.next()
    o.clear()
    with pytest.raises(fatal_error, match="No bar at the cursor"):
        ad.next()
    o.push(OhlcvBar(open=1.0, high=2.0, low=0.0, close=0.0, volume=3.0))
    assert ad.next() == 7.0


def test_missing_bar_keeps_the_recorded_rsi_source(fatal_error):
    o = closes([0.0])
    ctx = Ctx(o)
    rsi = Rsi(ctx)
    assert same([rsi.next(1.0, 1), rsi.next(2.0, 1)], [NAN, 100.0])
    o.clear()
    with pytest.raises(fatal_error, match="No bar at the cursor"):
        rsi.next(5.0, 1)
    o.push(OhlcvBar(close=0.0))
    # The change is taken against the recorded 5.0: a fall, so 0 (against 2.0 it would rise, 100).
    assert rsi.next(4.0, 1) == 0.0


# ---- RSI values -----------------------------------------------------------------------------------

@pytest.mark.parametrize("src, length, expect", [
    ([1, 2, 4, 7, 8], 3, [NAN, NAN, NAN, 100.0, 100.0]),   # rising: 100 from the first number
    ([9, 8, 6, 3, 2], 3, [NAN, NAN, NAN, 0.0, 0.0]),       # falling: 0
    ([5, 5, 5, 5, 5], 3, [NAN] * 5),                        # constant: 0 / 0
    ([1, 2, 1, 2], 0, [NAN] * 4),                           # length 0
    ([1, 2, 1, 1], 1, [NAN, 100.0, 0.0, NAN]),              # length 1
    ([1, 2, 1], -1, [NAN, 100.0, 100.0 - 100.0 / 3.0]),     # negative lengths are used as given
    # a NaN source after the first number: NaN, then a re-seed from the window sums as they stood
    # after the last seeding step, which here lies outside 0..100
    ([1, 2, 4, 3, NAN, 5, 6], 2, [NAN, NAN, 100.0, 60.0, NAN, 150.0, 125.0]),
])
def test_rsi_values(src, length, expect):
    assert same(stepped(Ctx(closes(src)), Rsi, lambda r, i: r.next(src[i], length)), expect)


def test_rsi_default_length_seeds_with_fourteen_changes(walk):
    ctx = Ctx(closes(walk))
    values = stepped(ctx, Rsi, lambda r, i: r.next(walk[i]))
    assert all(math.isnan(v) for v in values[:14]) and not math.isnan(values[14])
    reference = wilder_rsi(walk, 14)
    assert max(abs(a - b) for a, b in zip(values[14:], reference[14:])) < 1e-9
    # length=None is the default too
    assert same(stepped(Ctx(closes(walk)), Rsi, lambda r, i: r.next(src=walk[i], length=None)), values)


def test_rsi_next_without_src_records_nan():
    src = [1.0, 2.0, 4.0, NAN, 5.0, 6.0]
    omitted = stepped(Ctx(closes(src)), Rsi, lambda r, i: r.next(length=2) if i == 3 else r.next(src[i], 2))
    # The step without a source and the next have NaN changes; the next one seeds again (gain (3 - 2) / 2,
    # loss 0), so it already has a value.
    assert same(omitted, [NAN, NAN, 100.0, NAN, 100.0, 100.0])
    assert same(omitted, stepped(Ctx(closes(src)), Rsi, lambda r, i: r.next(src[i], 2)))


def test_rsi_length_is_taken_per_step():
    rsi = Rsi(Ctx(closes([0.0])))
    for s in (1.0, 2.0, 4.0):
        rsi.next(s, 2)  # averages 1.5 and 0
    assert rsi.next(3.0, 4) == pytest.approx(100.0 - 100.0 / (1.0 + (0.75 * 1.5) / 0.25))


# ---- RSI collect -----------------------------------------------------------------------------------

@pytest.mark.parametrize("as_src", [
    list,
    tuple,
    np.array,
    lambda v: np.array(v[::-1])[::-1],        # a view with a negative stride
    lambda v: np.array(v, dtype=np.float32),  # not float64: item by item
    pd.Series,
    # a Series is read by position, whatever its index
    lambda v: pd.Series(v, index=pd.date_range("2024", periods=len(v), tz="UTC")),
    lambda v: pd.Series(v, index=range(100, 100 + len(v))),
])
def test_collect_equals_repeated_next(as_src, walk):
    src = walk[:60]
    src[20] = src[21] = NAN
    given = as_src(src)
    items = [float(x) for x in given]  # what each step is given (float32 rounds)
    expect = stepped(Ctx(closes(src)), Rsi, lambda r, i: r.next(items[i]))
    got = Rsi(Ctx(closes(src))).collect(given)
    assert same(got, expect)
    assert all(type(v) is float for v in got)


def test_collect_indexes_src_by_bar_index_and_pads_with_nan():
    src = [10.0, 11.0, 13.0, 12.0, 15.0, 14.0]
    ctx = Ctx(closes(range(8)))
    rsi = Rsi(ctx)
    ctx.next()
    rsi.next(src[0], 2)
    ctx.next()
    rsi.next(src[1], 2)
    rest = rsi.collect(src, 2)  # bars 2 to 7, src[2] first; bars 6 and 7 have none
    padded = src + [NAN, NAN]
    assert same(rest, stepped(Ctx(closes(range(8))), Rsi, lambda r, i: r.next(padded[i], 2))[2:])
    # next continues the history that collect built: a ninth step, on the last bar again
    ref = Rsi(Ctx(closes(range(8))))
    assert same([ref.next(v, 2) for v in padded + [20.0, 21.0]][8:], [rsi.next(20.0, 2), rsi.next(21.0, 2)])


def test_collect_without_src_is_all_nan(ten_bars):
    assert same(Rsi(Ctx(ten_bars)).collect(), [NAN] * 10)


# ---- RSI argument conversions ----------------------------------------------------------------------

@pytest.mark.parametrize("src", [2.5, 3, True, Floaty(2.5), Index(3), np.float64(2.5), np.int64(3)])
def test_next_src_takes_numbers(src):
    rsi = Rsi(Ctx(closes([0.0])))
    rsi.next(0.0, 1)
    assert rsi.next(src, 1) == 100.0  # a rise from 0


@pytest.mark.parametrize("call, exc, msg", [
    (lambda r: r.next(None), TypeError, "argument 'src': "),
    (lambda r: r.next("1.0"), TypeError, "argument 'src': "),      # text is refused even when numeric
    (lambda r: r.next([1.0]), TypeError, "argument 'src': "),
    (lambda r: r.next(10 ** 400), OverflowError, ""),              # too large for a float: not prefixed
    (lambda r: r.next(1.0, 1.5), TypeError, "argument 'length': "),
    (lambda r: r.next(1.0, "14"), TypeError, "argument 'length': "),
    (lambda r: r.next(1.0, 2 ** 63), OverflowError, ""),
    (lambda r: r.next(1.0, -2 ** 63 - 1), OverflowError, ""),
    (lambda r: r.next(1.0, 14, 3), TypeError, ""),
    (lambda r: r.next(value=1.0), TypeError, ""),
    (lambda r: r.collect("1234"), TypeError, "argument 'src': "),  # a str is a sequence, but refused
    (lambda r: r.collect(5.0), TypeError, "argument 'src': "),
    (lambda r: r.collect(None), TypeError, "argument 'src': "),
    (lambda r: r.collect({1.0, 2.0}), TypeError, "argument 'src': "),
    (lambda r: r.collect(x for x in [1.0]), TypeError, "argument 'src': "),  # an iterator is no sequence
    (lambda r: r.collect([1.0, "2"]), TypeError, "argument 'src': "),
    (lambda r: r.collect([1.0, None]), TypeError, "argument 'src': "),
    (lambda r: r.collect([1.0, 10 ** 400]), OverflowError, ""),
    (lambda r: r.collect([1.0], 1.5), TypeError, "argument 'length': "),
    (lambda r: r.collect([1.0], 2 ** 64), OverflowError, ""),
    (lambda r: r.collect(src=[1.0], lenght=3), TypeError, ""),
])
def test_argument_errors_change_nothing(call, exc, msg):
    src = [1.0, 2.0, 4.0, 3.0, 5.0]

    def first_step():
        ctx = Ctx(closes(src))
        rsi = Rsi(ctx)
        ctx.next()
        rsi.next(src[0], 2)
        return ctx, rsi

    ctx, rsi = first_step()
    with pytest.raises(exc) as info:
        call(rsi)
    assert type(info.value) is exc and str(info.value).startswith(msg)
    assert (ctx.bar_index, ctx.is_initialized) == (0, True)  # collect never started
    # The state goes on as if the failed call had not been made.
    _, untouched = first_step()
    assert same(rsi.collect(src, 2), untouched.collect(src, 2))


# ---- re-entrant use --------------------------------------------------------------------------------

@pytest.mark.parametrize("call", [
    lambda r, v: r.next(v),
    lambda r, v: r.collect([1.0, v]),
])
@pytest.mark.parametrize("inner", [
    lambda r: r.next(1.0),
    lambda r: r.collect(),
])
def test_reentrant_call_is_already_borrowed(call, inner, ten_bars):
    ctx = Ctx(ten_bars)
    rsi = Rsi(ctx)
    seen = []

    def reenter():
        with pytest.raises(RuntimeError, match="^Already borrowed$") as info:
            inner(rsi)
        seen.append(info.value)

    call(rsi, Floaty(1.0, reenter))
    assert len(seen) == 1
    assert type(rsi.next(1.0)) is float  # the indicator is free again


def test_conversion_may_move_the_shared_cursor():
    # The cursor cell is not held while src converts: moving the cursor there is no conflict, and the
    # step or the loop starts from where the conversion left it.
    ctx = Ctx(closes(range(4)))
    rsi = Rsi(ctx)
    rsi.next(Floaty(1.0, ctx.next))
    assert (ctx.bar_index, ctx.is_initialized) == (0, True)
    assert len(rsi.collect([Floaty(1.0, ctx.next), 1.0])) == 2  # the conversion moved onto bar 1
    assert ctx.bar_index == 3


# ---- A/D values --------------------------------------------------------------------------------------

@pytest.mark.parametrize("rows, totals", [
    ([(2, 0, 2, 10)], [10.0]),                                   # closes at its high: adds the volume
    ([(4, 2, 4, 5), (4, 2, 2, 3), (4, 2, 3, 100)], [5.0, 2.0, 2.0]),  # at the low subtracts, midway 0
    ([(NAN, 0, 1, 1)], [0.0]),                                   # NaN adds nothing, 0.0 on the first step
    ([(2, 0, 2, 1), (NAN, 0, 1, 1), (2, NAN, 1, 1), (2, 0, NAN, 1), (2, 0, 1.5, NAN), (3, 3, 3, 7)],
     [1.0] * 6),                                                 # and high = low = close neither
    # high = low with another close adds an infinity until one of the other sign: NaN, then from 0
    ([(1, 1, 2, 5), (2, 0, 2, 1), (1, 1, 0, 5), (2, 0, 2, 3)], [INF, INF, NAN, 3.0]),
])
def test_accdist_totals(rows, totals):
    assert same(stepped(Ctx(hlcv(rows)), AccDist, lambda a, i: a.next()), totals)
    assert same(AccDist(Ctx(hlcv(rows))).collect(), totals)


def test_accdist_next_after_collect_adds_the_last_bar_again():
    ctx = Ctx(hlcv([(4, 2, 4, 5), (4, 2, 2, 3), (4, 0, 3, 2)]))
    ad = AccDist(ctx)
    assert ad.collect() == [5.0, 2.0, 3.0]
    assert ad.next() == 4.0


# ---- threads -----------------------------------------------------------------------------------------

@pytest.mark.parametrize("cls, use", [
    (Rsi, lambda r: r.next(1.0)),
    (Rsi, lambda r: r.next("bad")),  # the thread is checked before the arguments
    (Rsi, lambda r: r.collect([1.0])),
    (AccDist, lambda a: a.next()),
    (AccDist, lambda a: a.collect()),
])
def test_use_from_another_thread_is_fatal(cls, use, ten_bars):
    ctx = Ctx(ten_bars)
    ind = cls(ctx)
    err = in_other_thread(lambda: use(ind))
    assert isinstance(err, BaseException) and not isinstance(err, Exception)
    path = "lusk_builder_workspace::" + cls.__name__
    assert str(err) == path + " is unsendable, but sent to another thread"
    assert (ctx.bar_index, ctx.is_initialized) == (0, False)
    assert len(ind.collect()) == 10  # still whole for its own thread


@pytest.mark.parametrize("cls", CLASSES)
def test_constructor_on_another_thread_checks_the_ctx(cls, ten_bars):
    ctx = Ctx(ten_bars)
    err = in_other_thread(lambda: cls(ctx))
    assert "zelto_core::ctx_py::PyCtx is unsendable, but sent to another thread" in str(err)


@pytest.mark.parametrize("cls", CLASSES)
def test_drop_on_another_thread_is_reported(cls, monkeypatch):
    gc.collect()
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append((type(u.exc_value), str(u.exc_value))))
    holder = [cls(Ctx())]
    in_other_thread(holder.clear)
    path = "lusk_builder_workspace::" + cls.__name__
    assert seen == [(RuntimeError, path + " is unsendable, but is being dropped on another thread")]
