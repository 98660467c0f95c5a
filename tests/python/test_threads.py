"""Thread binding: Ctx refuses every other thread, and one freed there is reported, not released."""
import contextlib
import gc
import sys
import threading

import pytest

from zelto_core import Ctx, CtxSkip, Ohlcv, OhlcvBar, Sym, SymKind

SENT = "zelto_core::ctx_py::PyCtx is unsendable, but sent to another thread"
DROPPED = "zelto_core::ctx_py::PyCtx is unsendable, but is being dropped on another thread"


@contextlib.contextmanager
def no_automatic_collection():
    """gc.collect() still runs; the collector's own runs wait until the block ends."""
    collecting = gc.isenabled()
    gc.disable()
    try:
        yield
    finally:
        if collecting:
            gc.enable()


def in_other_thread(fn):
    """Runs fn() in a second thread while this one waits at a Barrier, so both threads are alive
    (and their identities distinct) while fn runs. Returns fn's result or the BaseException it raised.
    No automatic collection runs meanwhile: the cyclic garbage of earlier tests holds library objects
    of this thread, and each one freed in the other would be reported there as dropped on a foreign
    thread. A gc.collect() called by fn still runs there."""
    barrier = threading.Barrier(2)
    out = {}

    def body():
        barrier.wait()
        try:
            out["result"] = fn()
        except BaseException as e:  # the fatal error is not an Exception
            out["error"] = e
        finally:
            barrier.wait()

    t = threading.Thread(target=body)
    with no_automatic_collection():
        t.start()
        barrier.wait()
        barrier.wait()
        t.join()
    err = out.pop("error", None)
    if err is not None:
        # The traceback holds the thread's frame, which holds `out` and so the error: a cycle that a
        # later collection, in whatever thread it runs, would free together with a Ctx it reaches.
        err.__traceback__ = None
        return err
    return out.pop("result", None)


@pytest.fixture
def unraisable(monkeypatch):
    gc.collect()
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append((type(u.exc_value), str(u.exc_value))))
    return seen


def test_no_automatic_collection_runs_in_the_other_thread():
    # One there would free the garbage of other tests, and its library objects, on the wrong thread.
    starts = []

    def record(phase, info):
        if phase == "start":
            starts.append(threading.get_ident())

    threshold = gc.get_threshold()
    gc.callbacks.append(record)
    gc.set_threshold(1)  # every few allocations would start one
    try:
        other = in_other_thread(lambda: [[] for _ in range(10_000)] and threading.get_ident())
    finally:
        gc.set_threshold(*threshold)
        gc.callbacks.remove(record)
    assert other not in starts


def ctx_on_bars():
    ctx = Ctx(Ohlcv.from_bars([OhlcvBar(close=1.0), OhlcvBar(close=2.0)]), Sym.BTC_USD())
    ctx.next()
    return ctx


USES = [
    ("len", lambda c: len(c)),
    ("iter", lambda c: iter(c)),
    ("next(ctx)", lambda c: next(c)),
    ("next()", lambda c: c.next()),
    ("reset", lambda c: c.reset()),
    ("skip", lambda c: c.skip(CtxSkip.end())),
    ("skip with a bad argument", lambda c: c.skip(5)),   # the thread is checked before the argument
    ("copy", lambda c: c.copy()),
    ("bar_index", lambda c: c.bar_index),
    ("bar", lambda c: c.bar),
    ("is_initialized", lambda c: c.is_initialized),
    ("sym", lambda c: c.sym),
    ("ohlcv", lambda c: c.ohlcv),
    ("list", lambda c: list(c)),
]


@pytest.mark.parametrize("name, use", USES, ids=[u[0] for u in USES])
def test_use_from_another_thread_is_fatal(name, use):
    ctx = ctx_on_bars()
    err = in_other_thread(lambda: use(ctx))
    assert isinstance(err, BaseException) and not isinstance(err, Exception), err
    assert SENT in str(err)
    # Nothing moved, and the creating thread still has full use.
    assert (ctx.bar_index, ctx.is_initialized, len(ctx)) == (0, True, 2)
    assert ctx.next() == 1


def test_a_ctx_belongs_to_the_thread_that_made_it():
    made = in_other_thread(ctx_on_bars)
    assert isinstance(made, Ctx)
    with pytest.raises(BaseException) as exc:
        made.next()
    assert SENT in str(exc.value)
    # It is freed here, not where it was made: reported and left unreleased.
    seen = []
    old = sys.unraisablehook
    sys.unraisablehook = lambda u: seen.append(str(u.exc_value))
    try:
        del made, exc
        gc.collect()
    finally:
        sys.unraisablehook = old
    assert seen == [DROPPED]


def test_copy_made_on_the_creating_thread_is_bound_there_too():
    ctx = ctx_on_bars()
    c = ctx.copy()
    assert SENT in str(in_other_thread(lambda: c.bar_index))


def test_drop_on_another_thread_goes_to_the_unraisable_hook(unraisable):
    o = Ohlcv.from_bars([OhlcvBar(close=1.0)])
    holder = [Ctx(o)]
    assert in_other_thread(holder.clear) is None   # the last reference goes in the other thread
    assert unraisable == [(RuntimeError, DROPPED)]
    # The store is still whole for its other holders.
    assert len(o) == 1 and o[0].close == 1.0
    assert len(Ctx(o)) == 1


def test_drop_on_the_creating_thread_is_silent(unraisable):
    ctx = ctx_on_bars()
    c = ctx.copy()
    del ctx, c
    gc.collect()
    assert unraisable == []


def test_drop_on_another_thread_while_an_error_is_pending(unraisable):
    # The report must not swallow or replace an exception already in flight in that thread.
    holder = [Ctx()]

    def drop_inside_except():
        try:
            raise KeyError("kept")
        except KeyError:
            holder.clear()
            return sys.exc_info()[1]

    err = in_other_thread(drop_inside_except)
    assert isinstance(err, KeyError) and err.args == ("kept",)
    assert unraisable == [(RuntimeError, DROPPED)]


@pytest.mark.parametrize("make, use", [
    (lambda: CtxSkip.bars(1), lambda s: Ctx().skip(s)),     # a CtxSkip made here serves a Ctx made there
    (Sym.ETH_USD, lambda s: (s.to_dict(), setattr(s, "min_tick", 2.0))),
    (SymKind.Crypto, lambda k: str(k)),
    (lambda: Ohlcv.from_bars([OhlcvBar()]), lambda o: Ctx(o).next()),
])
def test_other_classes_are_not_bound(make, use, unraisable):
    obj = make()
    result = in_other_thread(lambda: use(obj))
    assert not isinstance(result, BaseException), result
    holder = [obj]
    del obj
    in_other_thread(holder.clear)
    assert unraisable == []


def test_a_later_thread_is_another_thread_even_with_a_reused_ident(unraisable):
    # The operating system hands a finished thread's ident to the next thread; the binding must not.
    made = {}
    first = threading.Thread(target=lambda: made.update(ctx=Ctx(), ident=threading.get_ident()))
    first.start()
    first.join()
    seen = {}

    def use():
        seen["ident"] = threading.get_ident()
        try:
            len(made["ctx"])
        except BaseException as e:
            seen["error"] = str(e)

    second = threading.Thread(target=use)
    second.start()
    second.join()
    assert seen.get("error") == SENT, seen
    ctx = made.pop("ctx")
    del ctx  # dropped on the main thread: another thread again
    assert unraisable == [(RuntimeError, DROPPED)]
