"""Threads under load: one bar series read and changed by several threads while others walk cursors
over it, two series extended by each other, and every member of every thread-bound class used or
freed on a thread that did not make it."""
import datetime as dt
import gc
import sys
import threading

import pytest

import _lib
from zelto_core import Backtest, Ctx, Ohlcv, OhlcvBar, Signal, Sym, Timeframe

from test_threads import in_other_thread, no_automatic_collection

UTC = dt.timezone.utc
T0 = dt.datetime(2024, 1, 2, tzinfo=UTC)
SECOND = dt.timedelta(seconds=1)
ROUNDS = 1000


def bar(k):
    """Bar number k: every field follows from k, so a bar put together from two writes shows."""
    t = T0 + k * SECOND
    return OhlcvBar(t, t + SECOND, k + 0.25, k + 0.5, k - 0.5, float(k), 2.0 * k)


def key(b):
    """k of a bar that bar(k) wrote; AssertionError for any other bar."""
    k = b.close
    assert k == int(k), b
    k = int(k)
    t = T0 + k * SECOND
    assert (b.open_time, b.close_time, b.open, b.high, b.low, b.volume) == (
        t, t + SECOND, k + 0.25, k + 0.5, k - 0.5, 2.0 * k), b
    return k


@pytest.fixture
def busy_switching():
    """Hands the interpreter lock over as often as it can, so calls interleave at every chance."""
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(old)


def run_all(bodies, timeout=120):
    """Runs every body in its own thread at once; returns the exceptions they raised. A thread still
    running after the timeout is a deadlock."""
    errors = []
    start = threading.Barrier(len(bodies))

    def wrap(body):
        start.wait()
        try:
            body()
        except BaseException as e:  # the fatal error is not an Exception
            e.__traceback__ = None
            errors.append(repr(e))

    threads = [threading.Thread(target=wrap, args=(b,), daemon=True) for b in bodies]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout)
    assert not any(t.is_alive() for t in threads), "threads still running: a deadlock"
    return errors


def test_one_series_changed_and_read_by_many_threads(busy_switching):
    series = Ohlcv.from_bars([bar(k) for k in range(10)])
    written = [set(range(10))]
    writers_done = threading.Event()
    finished, loops = [], []

    def writer(w):
        base = (w + 1) * 100_000
        mine = set()

        def body():
            for j in range(ROUNDS):
                k = base + 4 * j
                series.push(bar(k))
                series.push_many([bar(k + 1), bar(k + 2)])
                series.extend(Ohlcv.from_bars([bar(k + 3)]))
                mine.update(range(k, k + 4))
            written.append(mine)
        return body

    def shuffler():
        for j in range(ROUNDS):
            series.sort(j % 2 == 0)
            series.reverse()
            series.timeframe = Timeframe.Seconds(1) if j % 2 else Timeframe.Unknown()

    def reader():
        while True:
            keys = [key(b) for b in series.bars]
            assert len(set(keys)) == len(keys)
            closes = series.close
            assert len(set(closes)) == len(closes) and all(c == int(c) for c in closes)
            n = len(series)
            key(series[n - 1])                 # the series only grows: index n - 1 stays valid
            key(series[-1])
            assert [key(x) for x in series.head(3).bars] and len(series.tail(3)) == 3
            ok, messages = series.sanity_check()
            assert isinstance(ok, bool) and isinstance(messages, list)
            daily = series.resample(Timeframe.Days(1), True)
            assert len(daily) >= 1
            loops.append(len(series))
            if writers_done.is_set():
                break
            assert str(series.timeframe) in ("1s", "?")

    def cursor():
        seen = 0
        while not writers_done.is_set() or seen < 10:
            ctx = Ctx(series, Sym.BTC_USD())
            for _ in ctx:
                key(ctx.bar)
                seen += 1
            totals = _lib.Incr_fn_accdist_648dad(Ctx(series)).collect()
            assert len(totals) >= 10
        assert seen >= 10

    writers = [writer(w) for w in range(3)]

    def writing(body):
        def run():
            try:
                body()
            finally:   # readers stop when the last writer stops, whether it failed or not
                finished.append(1)
                if len(finished) == len(writers):
                    writers_done.set()
        return run

    errors = run_all([writing(w) for w in writers] + [shuffler, reader, reader, cursor, cursor])
    writers_done.set()
    assert errors == []
    expected = set().union(*written)
    assert len(series) == 10 + 3 * 4 * ROUNDS
    assert any(10 < n < len(series) for n in loops), "the readers never ran beside the writers"
    assert sorted(key(b) for b in series.bars) == sorted(expected)
    assert series.sanity_check() is not None


def test_a_series_shrunk_behind_walking_cursors(busy_switching, fatal_error):
    # Bars taken away under a cursor: reading where no bar is left is the fatal error, never a torn
    # or stale bar; the length is what the pushes and the successful pops and shifts leave.
    series = Ohlcv.from_bars([bar(k) for k in range(10)])
    taken = []
    done = threading.Event()

    def pusher():
        try:
            for j in range(ROUNDS):
                series.push_many([bar(10 + 2 * j), bar(11 + 2 * j)])
        finally:
            done.set()

    def taker():
        while not done.is_set():
            taken.extend(k for k in (series.pop(), series.shift()) if k is not None)
            series.reverse()

    def cursor():
        while not done.is_set():
            ctx = Ctx(series)
            for _ in ctx:
                try:
                    key(ctx.bar)
                except fatal_error as e:
                    assert str(e).startswith("No bar at the cursor"), e
                    break

    errors = run_all([pusher, taker, cursor, cursor])
    assert errors == []
    assert taken, "nothing was taken while the pushes went on"
    assert len(series) == 10 + 2 * ROUNDS - len(taken)
    left = [key(b) for b in series.bars]
    assert sorted(left + [key(b) for b in taken]) == list(range(10 + 2 * ROUNDS))


def test_a_backtest_walked_while_another_thread_pushes(busy_switching):
    # Bars are only appended, in order, so bar i is bar(i): every bar the engine reads ahead of its
    # cursor, and every fill it prices from one, must say so, and the walk reaches every bar pushed.
    series = Ohlcv.from_bars([bar(k) for k in range(10)])
    total = 10 + 2 * ROUNDS
    done = threading.Event()
    walked = {}

    def pusher():
        try:
            for j in range(ROUNDS):
                series.push(bar(10 + 2 * j))
                series.push_many([bar(11 + 2 * j)])
        finally:
            done.set()

    def walker():
        bt = Backtest(Ctx(series))
        ctx = bt.ctx
        while True:
            for i in bt:
                assert key(ctx.bar) == i
                bt.signal(Signal.Size(1.0 if i % 7 < 3 else -1.0))
                bt.on_bar_close()
            if done.is_set() and ctx.bar_index == total - 1:
                break
        walked["bars"] = len(bt.equity_list)
        walked["fills"] = [(t.entry.fill_bar_index, t.entry.price) for t in bt.trades]

    errors = run_all([pusher, walker])
    assert errors == []
    assert walked["bars"] == total
    assert walked["fills"] and all(price == k + 0.25 for k, price in walked["fills"])


def test_two_series_extended_by_each_other_while_read(busy_switching):
    # extend copies the other series before it locks its own: each call holds one store at a time,
    # so two threads extending crosswise cannot wait for each other.
    a, b = Ohlcv.from_bars([bar(1)]), Ohlcv.from_bars([bar(2)])
    lengths = {}
    rounds = 9   # the lengths grow like Fibonacci numbers: a few thousand bars

    def cross(first, second, name):
        def body():
            for _ in range(rounds):
                first.extend(second)
            lengths[name] = len(first)
        return body

    def read_both():
        for _ in range(rounds * 4):
            for s in (a, b):
                assert {key(x) for x in s.bars} <= {1, 2}
                list(Ctx(s))

    errors = run_all([cross(a, b, "a"), cross(b, a, "b"), read_both, read_both])
    assert errors == []
    # Every bar is a whole copy of one of the two first bars, however the calls fell.
    assert {key(x) for x in a.bars} | {key(x) for x in b.bars} == {1, 2}
    assert len(a) >= 1 + rounds and len(b) >= 1 + rounds


def test_a_thread_that_ended_leaves_no_reader_behind():
    series = Ohlcv.from_bars([bar(k) for k in range(5)])
    for _ in range(20):
        t = threading.Thread(target=lambda: (series.bars, len(series), series[0]))
        t.start()
        t.join()
    series.push(bar(5))          # a writer does not wait for the readers that ended
    assert len(series) == 6


# ---- thread-bound objects: every member from another thread -----------------------------------------

def ctx_on(series):
    ctx = Ctx(series, Sym.BTC_USD())
    ctx.next()
    return ctx


# type path: (make on a series, the object's state as its own thread sees it)
BOUND = {
    "zelto_core::ctx_py::PyCtx": (ctx_on, lambda c: (c.bar_index, c.is_initialized)),
    "zelto_core::backtest_py::PyBacktest": (lambda s: Backtest(ctx_on(s)),
                                            lambda b: (b.ctx.bar_index, b.equity_list, b.position_size)),
    "zelto_core::backtest_py::PyBacktestSummary": (lambda s: Backtest(ctx_on(s)).summary(),
                                                   lambda m: repr(m.to_dict())),
    "lusk_builder_workspace::Incr_fn_rsi_085b61": (lambda s: _lib.Incr_fn_rsi_085b61(ctx_on(s)),
                                                   lambda r: len(r.collect())),
    "lusk_builder_workspace::Incr_fn_accdist_648dad": (lambda s: _lib.Incr_fn_accdist_648dad(ctx_on(s)),
                                                       lambda a: a.collect()),
}


def uses_of(cls):
    """One use per member: calls with no arguments (the thread is checked before them), reads of every
    attribute, and the iteration slots."""
    out = []
    for name, member in vars(cls).items():
        if name.startswith("__"):
            continue
        if callable(member):
            out.append((name, lambda o, n=name: getattr(o, n)()))
        else:
            out.append((name, lambda o, n=name: getattr(o, n)))
    for name, use in (("__len__", len), ("__iter__", iter), ("__next__", next)):
        if name in vars(cls):
            out.append((name, use))
    return out


def bound_cases():
    series = Ohlcv.from_bars([bar(k) for k in range(4)])
    for path, (make, state) in BOUND.items():
        cls = type(make(series))
        for name, use in uses_of(cls):
            yield pytest.param(path, make, state, use, id=f"{cls.__name__}.{name}")


@pytest.mark.parametrize("path, make, state, use", list(bound_cases()))
def test_every_member_of_a_bound_object_is_fatal_on_another_thread(path, make, state, use, fatal_error):
    series = Ohlcv.from_bars([bar(k) for k in range(4)])
    obj, twin = make(series), make(series)
    err = in_other_thread(lambda: use(obj))
    assert isinstance(err, fatal_error), err
    assert str(err) == path + " is unsendable, but sent to another thread"
    # Nothing moved: the object is as an untouched twin, and whole for its own thread; the series too.
    assert state(obj) == state(twin)
    assert [key(b) for b in series.bars] == [0, 1, 2, 3]


@pytest.mark.parametrize("path", list(BOUND))
def test_bound_objects_freed_on_another_thread_are_reported_and_kept(path, monkeypatch):
    series = Ohlcv.from_bars([bar(k) for k in range(4)])
    gc.collect()
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append((type(u.exc_value), str(u.exc_value))))
    # A cycle freed by a collection that runs on the other thread: freed there, not where it was made.
    # No automatic one may free it here first.
    with no_automatic_collection():
        holder = [BOUND[path][0](series)]
        holder.append(holder)
        del holder
        assert in_other_thread(gc.collect) >= 1
    assert seen == [(RuntimeError, path + " is unsendable, but is being dropped on another thread")]
    # The store the object shared is whole for everybody else.
    assert [key(b) for b in series.bars] == [0, 1, 2, 3]
    assert len(list(Ctx(series))) == 4


def test_many_threads_make_and_free_their_own_bound_objects(busy_switching):
    series = Ohlcv.from_bars([bar(k) for k in range(20)])
    seen = []
    old = sys.unraisablehook
    sys.unraisablehook = lambda u: seen.append(str(u.exc_value))

    def own():
        for _ in range(30):
            bt = Backtest(Ctx(series, Sym.BTC_USD()))
            bt.signal_list([Signal.Long()] + [None] * 18 + [Signal.Close_all()])
            assert len(bt.trades) == 1
            assert len(_lib.Incr_fn_rsi_085b61(Ctx(series)).collect()) == 20
            del bt

    try:
        errors = run_all([own] * 4)
        gc.collect()
    finally:
        sys.unraisablehook = old
    assert errors == [] and seen == []
