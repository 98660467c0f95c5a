"""User code run inside a call (a conversion, an attribute read, a destructor) that calls back into the
object in use, or changes the bar store behind a cursor: a clean exception, and no half-made change."""
import datetime as dt
import gc
import sys
import types

import pytest

import _lib
from zelto_core import Backtest, Ctx, CtxSkip, Ohlcv, OhlcvBar, Signal, Timeframe

UTC = dt.timezone.utc
T0 = dt.datetime(2024, 1, 1, tzinfo=UTC)
HOUR = dt.timedelta(hours=1)


def bar(i):
    return OhlcvBar(T0 + i * HOUR, T0 + (i + 1) * HOUR, 10.0 + i, 11.0 + i, 9.0 + i, 10.5 + i, 100.0)


class World:
    """One series of four bars and everything built on one cursor over it."""

    def __init__(self):
        self.o = Ohlcv.from_bars([bar(i) for i in range(4)])
        self.ctx = Ctx(self.o)
        self.bt = Backtest(self.ctx)
        self.rsi = _lib.Incr_fn_rsi_085b61(self.ctx)
        self.ad = _lib.Incr_fn_accdist_648dad(self.ctx)
        next(self.bt)   # on bar 0, so that the steps have a bar
        self.bt.signal(Signal.Long())
        self.bt.on_bar_close()

    def state(self):
        return (self.o.close, self.ctx.bar_index, self.ctx.is_initialized, self.bt.equity_list,
                self.bt.position_size, len(self.bt.trades))


class Hook:
    """A value whose every conversion (float, index, len, iteration, item) first runs `action` on the
    world; whatever the action raises propagates out of the conversion."""

    def __init__(self, world, action, value=1):
        self.world, self.action, self.value = world, action, value

    def fire(self):
        self.action(self.world)

    def __float__(self):
        self.fire()
        return float(self.value)

    def __index__(self):
        self.fire()
        return int(self.value)

    def __len__(self):
        self.fire()
        return 1

    def __getitem__(self, i):
        self.fire()
        if i:
            raise IndexError(i)
        return self.value

    def __iter__(self):
        self.fire()
        return iter([self.value])


class Frame:
    """An object for from_pandas / from_dict whose every attribute read runs `action` first."""

    def __init__(self, world, action, values):
        self.__dict__["hook"] = (world, action, values)

    def __getattr__(self, name):
        world, action, values = self.__dict__["hook"]
        action(world)
        if name in values:
            return values[name]
        raise AttributeError(name)


# Calls that take one hostile value `h`, the object each holds for the whole call and how. The object
# is borrowed while its arguments convert, so a call back into it is refused as the borrows conflict.
SHARED, EXCLUSIVE = "shared", "exclusive"
ENTRY_POINTS = {
    "Ohlcv[i]": (lambda w, h: w.o[h], "o", SHARED),
    "Ohlcv.head": (lambda w, h: w.o.head(h), "o", SHARED),
    "Ohlcv.tail": (lambda w, h: w.o.tail(h), "o", SHARED),
    "Ohlcv.slice start": (lambda w, h: w.o.slice(slice(h, None)), "o", SHARED),
    "Ohlcv.slice step": (lambda w, h: w.o.slice(slice(None, None, h)), "o", SHARED),
    "Ohlcv.push_many": (lambda w, h: w.o.push_many(Hook(w, h.action, bar(9))), "o", EXCLUSIVE),
    "Backtest.signal_list": (lambda w, h: w.bt.signal_list(Hook(w, h.action, Signal.Hold())), "bt", EXCLUSIVE),
    "Backtest.signal_dict key": (lambda w, h: w.bt.signal_dict({h: Signal.Hold()}), "bt", EXCLUSIVE),
    "Backtest.summary": (lambda w, h: w.bt.summary(h), "bt", SHARED),
    "rsi.next src": (lambda w, h: w.rsi.next(h), "rsi", EXCLUSIVE),
    "rsi.next length": (lambda w, h: w.rsi.next(1.0, h), "rsi", EXCLUSIVE),
    "rsi.collect src": (lambda w, h: w.rsi.collect(Hook(w, h.action, 1.0)), "rsi", EXCLUSIVE),
    "rsi.collect length": (lambda w, h: w.rsi.collect([1.0], h), "rsi", EXCLUSIVE),
}

# Calls back into each object, with the borrow each takes.
CALLS_BACK = {
    "o": [(lambda w: len(w.o), SHARED), (lambda w: w.o.bars, SHARED), (lambda w: w.o.push(bar(8)), EXCLUSIVE),
          (lambda w: w.o.clear(), EXCLUSIVE)],
    "bt": [(lambda w: w.bt.position_size, SHARED), (lambda w: len(w.bt), SHARED),
           (lambda w: w.bt.on_bar_close(), EXCLUSIVE), (lambda w: next(w.bt), EXCLUSIVE)],
    "rsi": [(lambda w: w.rsi.next(1.0), EXCLUSIVE), (lambda w: w.rsi.collect(), EXCLUSIVE)],
}


def conflict(held, taken):
    if held == SHARED and taken == SHARED:
        return None
    return "Already mutably borrowed" if taken == SHARED else "Already borrowed"


CASES = [
    pytest.param(entry, action, conflict(held, taken), id=f"{name}-{k}")
    for name, (entry, holder, held) in ENTRY_POINTS.items() if holder
    for k, (action, taken) in enumerate(CALLS_BACK[holder])
]


@pytest.mark.parametrize("entry, action, message", CASES)
def test_call_back_into_the_object_in_use(entry, action, message):
    w = World()
    before = w.state()
    h = Hook(w, action, 1)
    if message is None:
        entry(w, h)   # a second reader is no conflict
        return
    with pytest.raises(RuntimeError) as exc:
        entry(w, h)
    # The conflict is the caller's, never the fatal error, and the refused call changed nothing.
    assert str(exc.value) == message
    assert w.state() == before


# Changes behind the cursor from inside a call on something else that reads the same store.
BEHIND = {
    "push": lambda w: w.o.ref().push(bar(4)),
    "clear": lambda w: w.o.ref().clear(),
    "advance": lambda w: w.ctx.next(),
    "reset": lambda w: w.ctx.reset(),
    "skip to end": lambda w: w.ctx.skip(CtxSkip.end()),
    "timeframe": lambda w: setattr(w.o.ref(), "timeframe", Timeframe.Days(1)),
}


@pytest.mark.parametrize("change", BEHIND.values(), ids=BEHIND.keys())
@pytest.mark.parametrize("entry", [
    lambda w, h: w.rsi.next(h),                                           # steps the bar found after the change
    lambda w, h: w.rsi.collect(Hook(w, h.action, 1.0)),
    lambda w, h: w.bt.signal_list(Hook(w, h.action, Signal.Close_all())),
    lambda w, h: w.bt.signal_dict({h: Signal.Hold()}),
    lambda w, h: Backtest(w.ctx, initial_capital=h),
    lambda w, h: CtxSkip.bars(h),
    lambda w, h: w.o.head(h),
    lambda w, h: w.o.ref().resample(Timeframe.Hours(h), True),
], ids=["rsi.next", "rsi.collect", "signal_list", "signal_dict", "Backtest()", "CtxSkip.bars", "head", "resample"])
def test_store_or_cursor_changed_during_a_conversion(entry, change, fatal_error):
    w = World()
    try:
        entry(w, Hook(w, change, 1))
    except fatal_error as e:
        # Only a missing bar at the cursor after a clear, or a head past a cleared series.
        assert len(w.o) == 0, e
    except RuntimeError as e:
        pytest.fail(f"no object was in use by two calls: {e}")
    # Whatever ran, everything reads consistently afterwards.
    assert len(w.ctx) == len(w.o) == len(w.bt)
    assert len(w.bt.equity_list) == len(w.bt.net_equity_list)
    # and every bar is one that was written, whole.
    assert all(b.close == b.open + 0.5 and b.volume == 100.0 for b in w.o.bars)
    if w.ctx.bar_index < len(w.o):
        assert w.ctx.bar.close == w.o[w.ctx.bar_index].close


FROM_PANDAS = (Ohlcv.from_pandas, {"close": [1.0, 2.0]})
FROM_DICT = (OhlcvBar.from_dict, {"open_time": T0, "close_time": None, "open": 1.0, "high": 2.0, "low": 0.5,
                                  "close": 1.5, "volume": 3.0})


@pytest.mark.parametrize("action, error", [
    (lambda w: Ohlcv.from_pandas(Frame(w, lambda w: None, FROM_PANDAS[1])), None),   # a nested conversion
    (lambda w: w.o.push(bar(5)), None),                                             # a store no call reads
    (lambda w: w.ctx.next(), None),
    (lambda w: 1 / 0, ZeroDivisionError),                                           # passes unchanged
])
@pytest.mark.parametrize("read, values", [FROM_PANDAS, FROM_DICT], ids=["from_pandas", "from_dict"])
def test_getattr_of_the_object_read(read, values, action, error):
    w = World()
    if error:
        with pytest.raises(error):
            read(Frame(w, action, values))
        return
    got = read(Frame(w, action, values))
    assert got.close == values["close"]


class Flip:
    """Reads differently the second time: an attribute first present, then gone."""

    def __init__(self):
        self.reads = 0

    def __getattr__(self, name):
        self.reads += name == "close"
        if name == "close" and self.reads == 1:
            return [1.0]
        raise AttributeError(name)


def test_attribute_that_vanishes_between_the_check_and_the_read():
    with pytest.raises(AttributeError):
        Ohlcv.from_pandas(Flip())


class Key(int):
    """A dict key whose hash and equality call back into the back-test once `bt` is set."""

    bt = None

    def __hash__(self):
        if self.bt:
            self.bt.on_bar_close()
        return int.__hash__(self)

    def __eq__(self, other):
        if self.bt:
            self.bt.on_bar_close()
        return int.__eq__(self, other)


def test_dict_keys_with_hostile_hash_and_equality():
    w = World()
    key = Key(1)
    signals = {key: Signal.Close_all()}
    key.bt = w.bt
    # The keys are read as integers only, never hashed or compared, so nothing calls back.
    w.bt.signal_dict(signals)
    assert w.ctx.bar_index == 3
    assert w.bt.position_size == 0.0 and len(w.bt.trades) == 1


class Dying:
    """Garbage in a reference cycle whose destructor calls `action` on the world."""

    def __init__(self, world, action, log):
        self.world, self.action, self.log, self.me = world, action, log, self

    def __del__(self):
        try:
            self.action(self.world)
            self.log.append("ok")
        except RuntimeError as e:                 # the object is in use: the caller's conflict
            self.log.append(str(e))
        except BaseException as e:
            self.log.append(f"{type(e).__name__}: {e}")


@pytest.mark.parametrize("call", [
    lambda w: w.o.bars, lambda w: w.o.to_pandas.__self__.close, lambda w: w.o.sanity_check(),
    lambda w: w.o.resample(Timeframe.Days(1), True), lambda w: w.o.slice(slice(1, 3)),
    lambda w: [w.ctx.bar, w.ctx.sym, w.ctx.copy()], lambda w: list(w.ctx.copy()),
    lambda w: [w.bt.trades, w.bt.equity_list, w.bt.ctx], lambda w: w.bt.signal_list([Signal.Hold()] * 3),
    lambda w: [w.bt.summary(0.01).to_dict(), w.bt.to_pine()],
    lambda w: w.rsi.collect([1.0, 2.0, 3.0]), lambda w: w.ad.collect(),
], ids=["bars", "close", "sanity_check", "resample", "slice", "ctx reads", "ctx iteration",
        "bt reads", "signal_list", "summary and pine", "rsi.collect", "accdist.collect"])
@pytest.mark.parametrize("action", [
    lambda w: w.ctx.next(), lambda w: w.ctx.bar_index, lambda w: w.o.ref().push(bar(6)),
    lambda w: w.bt.position_size, lambda w: w.rsi.next(1.0),
], ids=["advance", "cursor read", "push", "engine read", "indicator step"])
def test_destructor_run_by_a_collection_during_a_call(call, action):
    # With the threshold at 1 the allocations of the call itself run the collection, so the
    # destructors run in the middle of it, between the library's own steps.
    w = World()
    log = []
    old = gc.get_threshold()
    gc.collect()
    try:
        gc.set_threshold(1, 1, 1)
        for _ in range(20):
            Dying(w, action, log)
        call(w)
    finally:
        gc.set_threshold(*old)
    gc.collect()
    # A destructor may find a Python object busy (RuntimeError), never a cursor or engine cell
    # borrowed (the fatal error) nor a store locked (which would hang).
    assert log and all(entry in ("ok", "Already borrowed", "Already mutably borrowed") for entry in log), log
    assert len(w.ctx) == len(w.o)


class Zone(dt.tzinfo):
    """A zone equal to UTC whose comparison runs `action` first: date-time conversions compare it."""

    def __init__(self, action):
        self.action = action

    def utcoffset(self, d):
        return dt.timedelta(0)

    def __eq__(self, other):
        self.action()
        return other is UTC or other is self

    __hash__ = object.__hash__


def test_zone_comparison_calling_back_into_the_bar_being_set():
    b = OhlcvBar(close=1.0)
    seen = []
    when = dt.datetime(2024, 1, 1, tzinfo=Zone(lambda: (seen.append(b.open_time), setattr(b, "close", 7.0))))
    # The value converts before the bar is taken, so the comparison may read and change the bar.
    b.open_time = when
    assert (seen, b.open_time, b.close) == ([None], T0, 7.0)


def test_zone_comparison_changing_the_store_before_a_skip():
    w = World()
    w.ctx.reset()
    target = CtxSkip.open_time_geq(dt.datetime(2024, 1, 1, 2, tzinfo=Zone(lambda: w.o.ref().shift())))
    w.ctx.skip(target)
    # The skip reads the store as the comparison left it: three bars, 02:00 now at index 1.
    assert len(w.o) == 3 and w.ctx.bar.open_time == T0 + 2 * HOUR and w.ctx.bar_index == 1


class Reverser:
    """Cyclic garbage whose destructor reverses the store and leaves the next such garbage behind,
    so that every collection during a call changes the store once more."""

    def __init__(self, store, runs):
        self.store, self.runs, self.me = store, runs, self

    def __del__(self):
        self.store.reverse()
        self.runs.append(1)
        if len(self.runs) < 40:
            Reverser(self.store, self.runs)


def test_column_dict_is_one_snapshot(monkeypatch):
    # Where allocations run the collector at once, the lists of to_pandas are built while destructors
    # reverse the store; each row must still be one bar.
    frames = []
    monkeypatch.setitem(sys.modules, "pandas", types.SimpleNamespace(DataFrame=frames.append))
    o = Ohlcv.from_bars([OhlcvBar(T0 + i * HOUR, T0 + (i + 1) * HOUR, i, i, i, i, i) for i in range(50)])
    runs = []
    old = gc.get_threshold()
    gc.collect()
    gc.disable()
    Reverser(o.ref(), runs)
    gc.enable()
    try:
        gc.set_threshold(1, 1, 1)
        o.to_pandas()
    finally:
        gc.set_threshold(*old)
    gc.collect()
    (columns,) = frames
    rows = zip(columns["open_time"], columns["close_time"], columns["open"], columns["volume"])
    assert all(t == T0 + int(v) * HOUR and c == t + HOUR and p == v for t, c, p, v in rows)


class Stdout:
    """A sys.stdout whose flush, which the printout calls first, calls back into the back-test."""

    def __init__(self, action):
        self.action, self.calls = action, 0

    def write(self, text):
        return len(text)

    def flush(self):
        self.calls += 1
        self.action()


@pytest.mark.parametrize("action", [
    lambda w, s: s.to_dict(),                      # the summary itself, read while it prints
    lambda w, s: w.bt.signal_list([Signal.Close_all()] * 4),   # the back-test it was made from
    lambda w, s: 1 / 0,                            # a failing flush is not the printout's concern
], ids=["summary", "backtest", "failing"])
def test_printout_flush_calling_back(action, monkeypatch, capfd):
    w = World()
    summary = w.bt.summary()
    before = summary.to_dict()
    out = Stdout(lambda: action(w, summary))
    monkeypatch.setattr(sys, "stdout", out)
    summary.print()
    monkeypatch.undo()
    assert out.calls == 1 and repr(summary.to_dict()) == repr(before)   # NaN figures included
    assert "Net Profit" in capfd.readouterr().out   # written to the descriptor, past sys.stdout
