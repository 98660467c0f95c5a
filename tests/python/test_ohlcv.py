"""Ohlcv: construction, reads, cuts, shared stores, mutators, attributes, and user code run mid-call."""
import datetime as dt
import gc
import math
import re
import threading

import numpy as np
import pytest

from standins import Index, IndexRaises
from zelto_core import Ohlcv, OhlcvBar, Timeframe

UTC = dt.timezone.utc


def t(h, m=0):
    return dt.datetime(2024, 1, 2, h, m, tzinfo=UTC)


def closes(o):
    return [b.close for b in o.bars]


def three():
    return Ohlcv.from_bars([OhlcvBar(t(i), close=float(i)) for i in range(3)])


# ---- class surface ---------------------------------------------------------------------------

@pytest.mark.parametrize("name, signature", [
    ("from_bars", "(bars)"), ("slice", "($self, slice)"), ("head", "($self, count)"),
    ("tail", "($self, count)"), ("copy", "($self)"), ("ref", "($self)"), ("extend", "($self, other)"),
    ("resample", "($self, timeframe, align_utc)"), ("sort", "($self, ascending)"), ("reverse", "($self)"),
    ("clear", "($self)"), ("pop", "($self)"), ("shift", "($self)"), ("push", "($self, bar)"),
    ("push_many", "($self, bars)"), ("from_pandas", "(df)"), ("to_pandas", "($self)"),
    ("sanity_check", "($self)"),
])
def test_method_signatures(name, signature):
    method = getattr(Ohlcv, name)
    assert method.__text_signature__ == signature
    assert method.__doc__ is None


def test_class_surface():
    assert Ohlcv.__module__ == "builtins"
    assert Ohlcv.__text_signature__ == "()" and Ohlcv.__doc__ == ""
    o = Ohlcv()
    # No text form, comparison or hashing of its own.
    assert repr(o).startswith("<builtins.Ohlcv object at ")
    assert o != o.copy() and o == o
    with pytest.raises(TypeError):
        Ohlcv(1)


@pytest.mark.parametrize("make", [
    Ohlcv,                          # constructor
    lambda: Ohlcv.from_bars([]),    # empty sequence
    lambda: Ohlcv.from_bars(()),    # any sequence
])
def test_empty_series(make):
    o = make()
    assert len(o) == 0 and not o
    assert o.timeframe.unknown
    assert o[0] is None and o[-1] is None
    assert o.bars == [] and o.close == [] and o.open_time == []


def test_from_bars_keeps_order_duplicates_and_timeless_bars():
    a, b = OhlcvBar(t(5), close=1.0), OhlcvBar(close=2.0)
    o = Ohlcv.from_bars([a, b, a, OhlcvBar(t(1), close=3.0)])
    assert closes(o) == [1.0, 2.0, 1.0, 3.0]
    assert o.open_time == [t(5), None, t(5), t(1)]
    assert o.timeframe.unknown


@pytest.mark.parametrize("bars, msg", [
    ([OhlcvBar(), 5], "argument 'bars': 'int' object cannot be converted to 'OhlcvBar'"),  # one bad item
    ("ab", "argument 'bars': 'str' object cannot be converted to 'Sequence'"),             # text refused
    (5, "argument 'bars': 'int' object cannot be converted to 'Sequence'"),                # not a sequence
    ({OhlcvBar()}, "argument 'bars': 'set' object cannot be converted to 'Sequence'"),     # not a sequence
])
def test_from_bars_rejects(bars, msg):
    with pytest.raises(TypeError) as exc:
        Ohlcv.from_bars(bars)
    assert str(exc.value) == msg


# ---- single bars -----------------------------------------------------------------------------

@pytest.mark.parametrize("index, close", [
    (0, 0.0), (2, 2.0),
    (-1, 2.0),                  # the last bar
    (-3, 0.0),                  # the first bar
    (3, None), (-4, None),      # past either end: None, never IndexError
    (2**31 - 1, None), (-2**31, None),  # the ends of the 32-bit range
    (True, 1.0),                # bool is an int
    (Index(1), 1.0),            # __index__ is accepted
])
def test_subscript(index, close):
    bar = three()[index]
    assert (bar.close if bar is not None else None) == close


@pytest.mark.parametrize("index, error", [
    (2**31, OverflowError),        # beyond signed 32-bit
    (-2**31 - 1, OverflowError),
    (slice(0, 2), TypeError),      # no slicing by subscript: use slice()
    (1.0, TypeError),
    ("1", TypeError),
    (None, TypeError),
])
def test_subscript_rejects(index, error):
    with pytest.raises(error):
        three()[index]


def test_bars_leave_the_store_as_copies():
    o = three()
    o[0].open = 5.0
    o.bars[0].open = 5.0
    assert math.isnan(o[0].open)
    assert o[0] is not o[0] and o.bars[0] is not o.bars[0]


def test_iteration_and_membership_are_refused():
    # The subscript gives None past the end, so iteration is refused rather than never ending.
    o = three()
    with pytest.raises(TypeError, match="is not iterable"):
        iter(o)
    with pytest.raises(TypeError):
        list(o)
    with pytest.raises(TypeError, match="is not iterable"):
        o[0] in o


# ---- slice, head, tail -----------------------------------------------------------------------

@pytest.mark.parametrize("s, expected", [
    (slice(2, 5), [2, 3, 4]),
    (slice(-3, None), [7, 8, 9]),        # negative bounds count from the end
    (slice(None), list(range(10))),      # a full copy
    (slice(0, 100), list(range(10))),    # the stop is clamped
    (slice(-100, 2), [0, 1]),            # the start is clamped
    (slice(0, 10, 2), list(range(10))),  # a step above 1 is ignored
    (slice(3, 3), []),
    (slice(10, None), []),
    (slice(Index(8), Index(10)), [8, 9]),
])
def test_slice(ten_bars, s, expected):
    ten_bars.timeframe = Timeframe.Hours(1)
    part = ten_bars.slice(s)
    assert closes(part) == [float(i) for i in expected]
    assert part.timeframe.hours == 1


@pytest.mark.parametrize("s, msg", [
    (slice(None, None, -1), "Negative step is not supported"),
    (slice(5, 2), "range start 5 lies after its end 2"),            # Python's empty result is not produced
    (slice(-1, 0), "range start 9 lies after its end 0"),
    (slice(0, 5, 0), "Invalid slice: slice step cannot be zero"),  # Python refuses the slice
    (slice("a", 5), "Invalid slice: slice indices must be integers or None or have an __index__ method"),
])
def test_slice_fatal(ten_bars, fatal_error, s, msg):
    with pytest.raises(fatal_error) as exc:
        ten_bars.slice(s)
    assert str(exc.value) == msg
    assert len(ten_bars) == 10


def test_slice_bound_raising_an_interrupt_is_not_made_fatal(ten_bars):
    with pytest.raises(KeyboardInterrupt):
        ten_bars.slice(slice(IndexRaises(KeyboardInterrupt), 5))
    assert len(ten_bars) == 10


@pytest.mark.parametrize("arg", [3, (0, 2), None, "0:2"])
def test_slice_needs_a_slice(ten_bars, arg):
    with pytest.raises(TypeError, match=re.escape("argument 'slice': ")):
        ten_bars.slice(arg)


@pytest.mark.parametrize("method, count, expected", [
    ("head", 0, []), ("tail", 0, []),
    ("head", 3, [0, 1, 2]), ("tail", 3, [7, 8, 9]),
    ("head", 10, list(range(10))), ("tail", 10, list(range(10))),
    ("tail", 11, list(range(10))),       # tail clamps
    ("tail", 2**64 - 1, list(range(10))),
    ("head", Index(2), [0, 1]),
])
def test_head_tail(ten_bars, method, count, expected):
    ten_bars.timeframe = Timeframe.Days(1)
    part = getattr(ten_bars, method)(count)
    assert closes(part) == [float(i) for i in expected]
    assert part.timeframe.days == 1


def test_head_does_not_clamp(ten_bars, fatal_error):
    with pytest.raises(fatal_error) as exc:
        ten_bars.head(11)
    assert str(exc.value) == "range end 11 lies beyond the 10 bars"


@pytest.mark.parametrize("count, error", [
    (-1, OverflowError), (2**64, OverflowError), ("1", TypeError), (1.0, TypeError), (None, TypeError),
])
@pytest.mark.parametrize("method", ["head", "tail"])
def test_head_tail_reject(ten_bars, method, count, error):
    with pytest.raises(error):
        getattr(ten_bars, method)(count)


@pytest.mark.parametrize("cut", [
    lambda o: o.slice(slice(None)), lambda o: o.head(len(o)), lambda o: o.tail(len(o)),
])
def test_cuts_are_independent_stores(ten_bars, cut):
    part = cut(ten_bars)
    ten_bars.clear()
    ten_bars.timeframe = Timeframe.Weeks(1)
    assert len(part) == 10 and part.timeframe.unknown
    part.push(OhlcvBar())
    assert len(ten_bars) == 0


# ---- one store, many handles -----------------------------------------------------------------

def handles(o):
    return [o, o.copy(), o.ref(), o.copy().ref()]


@pytest.mark.parametrize("change, check", [
    (lambda h: h.push(OhlcvBar(close=9.0)), lambda h: len(h) == 11 and h[-1].close == 9.0),
    (lambda h: h.clear(), lambda h: len(h) == 0),
    (lambda h: h.reverse(), lambda h: h[0].close == 9.0),
    (lambda h: h.pop(), lambda h: len(h) == 9),
    (lambda h: h.shift(), lambda h: h[0].close == 1.0),
    (lambda h: h.extend(h.ref()), lambda h: len(h) == 20),
    (lambda h: setattr(h, "timeframe", Timeframe.Days(1)), lambda h: h.timeframe.days == 1),
])
@pytest.mark.parametrize("through", range(4))
def test_change_is_seen_through_every_handle(ten_bars, change, check, through):
    all_handles = handles(ten_bars)
    change(all_handles[through])
    assert all(check(h) for h in all_handles)


def test_copy_is_not_deep(ten_bars):
    p = ten_bars.copy()
    assert p is not ten_bars
    p.push(OhlcvBar())
    assert len(ten_bars) == 11


# ---- extend ----------------------------------------------------------------------------------

def test_extend_with_own_store_doubles():
    o = three()
    o.extend(o.ref())
    assert closes(o) == [0.0, 1.0, 2.0] * 2


def test_extend_with_itself_is_a_borrow_conflict():
    o = three()
    with pytest.raises(RuntimeError) as exc:
        o.extend(o)
    assert str(exc.value) == "Already mutably borrowed"
    assert len(o) == 3


def test_extend_keeps_own_timeframe_and_copies():
    o, other = three(), three()
    o.timeframe = Timeframe.Hours(1)
    other.timeframe = Timeframe.Days(1)
    o.extend(other)
    other.clear()
    assert len(o) == 6 and o.timeframe.hours == 1
    o.extend(Ohlcv())
    assert len(o) == 6


def test_extend_rejects_non_ohlcv():
    with pytest.raises(TypeError) as exc:
        three().extend([OhlcvBar()])
    assert str(exc.value) == "argument 'other': 'list' object cannot be converted to 'Ohlcv'"


# ---- sort, reverse, clear, pop, shift ---------------------------------------------------------

def sortable():
    # [t2, None, t1, t2' (equal to t2), None'], told apart by close.
    return Ohlcv.from_bars([OhlcvBar(t(2), close=0.0), OhlcvBar(close=1.0), OhlcvBar(t(1), close=2.0),
                            OhlcvBar(t(2), close=3.0), OhlcvBar(close=4.0)])


@pytest.mark.parametrize("ascending, expected", [
    (True, [1.0, 4.0, 2.0, 0.0, 3.0]),            # [None, None', t1, t2, t2']
    (False, [0.0, 3.0, 2.0, 1.0, 4.0]),           # [t2, t2', t1, None, None']: not the reverse
    (np.bool_(True), [1.0, 4.0, 2.0, 0.0, 3.0]),  # a NumPy boolean is a bool
])
def test_sort_is_stable_in_both_directions(ascending, expected):
    o = sortable()
    o.sort(ascending=ascending)
    assert closes(o) == expected


@pytest.mark.parametrize("ascending", [1, 0, None, "yes"])
def test_sort_needs_a_bool(ascending):
    o = sortable()
    with pytest.raises(TypeError, match=re.escape("argument 'ascending': ")):
        o.sort(ascending)
    assert closes(o) == [0.0, 1.0, 2.0, 3.0, 4.0]


def test_sort_needs_its_argument():
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'ascending'"):
        sortable().sort()


def test_reverse_and_clear_keep_timeframe():
    o = three()
    o.timeframe = Timeframe.Minutes(5)
    o.reverse()
    assert closes(o) == [2.0, 1.0, 0.0]
    o.clear()
    assert len(o) == 0 and o.timeframe.minutes == 5


@pytest.mark.parametrize("method, taken, left", [
    ("pop", 2.0, [0.0, 1.0]),
    ("shift", 0.0, [1.0, 2.0]),
])
def test_pop_and_shift(method, taken, left):
    o = three()
    assert getattr(o, method)().close == taken
    assert closes(o) == left
    one = Ohlcv.from_bars([OhlcvBar(close=7.0)])
    assert getattr(one, method)().close == 7.0 and len(one) == 0
    assert getattr(one, method)() is None and len(one) == 0


# ---- push, push_many -------------------------------------------------------------------------

def test_push_copies_the_bar():
    o, bar = Ohlcv(), OhlcvBar(close=1.0)
    o.push(bar)
    bar.close = 2.0
    assert o[0].close == 1.0


@pytest.mark.parametrize("bars, error, msg", [
    ([OhlcvBar(), 5], TypeError, "argument 'bars': 'int' object cannot be converted to 'OhlcvBar'"),
    ("ab", TypeError, "argument 'bars': 'str' object cannot be converted to 'Sequence'"),
    (None, TypeError, "argument 'bars': 'NoneType' object cannot be converted to 'Sequence'"),
])
def test_push_many_appends_nothing_on_failure(bars, error, msg):
    o = three()
    with pytest.raises(error) as exc:
        o.push_many(bars)
    assert str(exc.value) == msg
    assert len(o) == 3


@pytest.mark.parametrize("bars, expected", [
    ((), [0.0, 1.0, 2.0]),
    ([OhlcvBar(close=5.0)], [0.0, 1.0, 2.0, 5.0]),
    ((OhlcvBar(close=5.0), OhlcvBar(close=6.0)), [0.0, 1.0, 2.0, 5.0, 6.0]),
])
def test_push_many(bars, expected):
    o = three()
    o.push_many(bars)
    assert closes(o) == expected


def test_push_rejects_non_bar():
    with pytest.raises(TypeError) as exc:
        Ohlcv().push({"close": 1.0})
    assert str(exc.value) == "argument 'bar': 'dict' object cannot be converted to 'OhlcvBar'"


# ---- attributes ------------------------------------------------------------------------------

def test_timeframe_attribute():
    o = Ohlcv()
    o.timeframe = Timeframe.Days(1)
    tf = o.timeframe
    assert tf.days == 1 and tf is not o.timeframe
    with pytest.raises(AttributeError) as exc:
        del o.timeframe
    assert str(exc.value) == "can't delete attribute"
    with pytest.raises(TypeError) as exc:
        o.timeframe = "1D"
    assert str(exc.value) == "argument 'timeframe': 'str' object cannot be converted to 'Timeframe'"
    assert o.timeframe.days == 1


def test_timeframe_setter_leaves_bars(ten_bars):
    before = [str(b) for b in ten_bars.bars]
    ten_bars.timeframe = Timeframe.Days(1)
    assert [str(b) for b in ten_bars.bars] == before


@pytest.mark.parametrize("name", ["open_time", "close_time", "open", "high", "low", "close", "volume", "bars"])
def test_columns_are_read_only(name):
    with pytest.raises(AttributeError):
        setattr(Ohlcv(), name, [])


def test_columns(ten_bars):
    assert ten_bars.close == [float(i) for i in range(10)]
    assert ten_bars.volume == [10.0 + i for i in range(10)]
    assert ten_bars.open == [i - 0.5 for i in range(10)]
    assert ten_bars.open_time[3] == t(3) and ten_bars.close_time[3] == t(4)
    assert ten_bars.open_time[0].tzinfo is UTC
    assert ten_bars.close is not ten_bars.close


def test_columns_keep_nan_and_none():
    o = Ohlcv.from_bars([OhlcvBar(), OhlcvBar(t(1), close=1.0)])
    assert math.isnan(o.close[0]) and o.close[1] == 1.0
    assert o.open_time == [None, t(1)] and o.close_time == [None, None]
    assert all(math.isnan(v) for v in o.high)


# ---- user code run in the middle of a call ----------------------------------------------------

def test_index_conversion_may_change_the_store():
    o = three()
    other = o.copy()  # another object on the same store, so its borrow is free
    assert o[Index(2, other.clear)] is None
    other.push_many([OhlcvBar(close=float(i)) for i in range(5)])
    assert closes(o.head(Index(3, lambda: other.push(OhlcvBar(close=9.0))))) == [0.0, 1.0, 2.0]
    assert closes(o.tail(Index(1, other.clear))) == []


def test_slice_bounds_may_change_the_store(ten_bars):
    other = ten_bars.ref()
    part = ten_bars.slice(slice(Index(2, lambda: [other.pop() for _ in range(7)]), None))
    assert closes(part) == [2.0]


def test_conversion_on_the_same_object_is_a_borrow_conflict():
    o = three()
    with pytest.raises(RuntimeError) as exc:
        o.head(Index(1, o.clear))  # o is held shared for head
    assert str(exc.value) == "Already borrowed"
    assert len(o) == 3


class Bars:
    """A sequence of bars that changes `victim` while it is read."""

    def __init__(self, victim, n=3, size=None):
        self.victim, self.n, self.size = victim, n, size

    def __len__(self):
        return self.n if self.size is None else self.size

    def __getitem__(self, i):
        if i >= self.n:
            raise IndexError(i)
        self.victim.push(OhlcvBar(close=100.0 + i))
        return OhlcvBar(close=float(i))


def test_push_many_converts_everything_before_changing():
    o = three()
    o.push_many(Bars(o.copy()))
    # The sequence's own pushes land first; the converted bars are appended after them, all together.
    assert closes(o) == [0.0, 1.0, 2.0, 100.0, 101.0, 102.0, 0.0, 1.0, 2.0]


def test_push_many_from_a_lying_sequence():
    # __len__ says more than there is: the read fails cleanly and nothing is appended.
    o = three()
    with pytest.raises(IndexError):
        o.push_many(Bars(Ohlcv(), n=2, size=2**62))
    assert len(o) == 3


def test_push_many_with_the_own_object_is_a_borrow_conflict():
    o = three()
    with pytest.raises(RuntimeError, match="Already borrowed"):
        o.push_many(Bars(o))
    assert len(o) == 3


@pytest.fixture
def gc_meddler():
    """Makes every allocation likely to run a collection whose callback calls `effect`."""
    state = {"effect": lambda: None, "calls": 0}

    def callback(phase, info):
        if phase == "start":
            state["calls"] += 1
            state["effect"]()

    threshold = gc.get_threshold()
    gc.callbacks.append(callback)
    gc.set_threshold(1, 1, 1)
    yield state
    gc.set_threshold(*threshold)
    gc.callbacks.remove(callback)


@pytest.mark.parametrize("read", [
    lambda o: o.bars, lambda o: o.close, lambda o: o.open_time, lambda o: o.slice(slice(None)).bars,
    lambda o: o.sanity_check(), lambda o: o.pop(),
])
def test_store_changes_while_results_are_built(ten_bars, gc_meddler, read):
    # Collections run user code; it changes the store through another handle while a result is built.
    other = ten_bars.copy()
    gc_meddler["effect"] = lambda: (other.push(OhlcvBar(close=-1.0)), other.shift())
    for _ in range(20):
        read(ten_bars)
    assert gc_meddler["calls"] > 0
    gc_meddler["effect"] = lambda: None
    assert set(ten_bars.close) <= {float(i) for i in range(10)} | {-1.0}


def test_handles_on_many_threads():
    o = Ohlcv()
    barrier = threading.Barrier(4)

    def work():
        h = o.copy()
        barrier.wait()
        for i in range(500):
            h.push(OhlcvBar(close=float(i)))
            h.close  # noqa: B018 - a read between writes

    threads = [threading.Thread(target=work) for _ in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert len(o) == 2000
