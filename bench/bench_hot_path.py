"""The hot paths of one build, as one JSON object of ns per operation (per push, or per bar).

    python bench/bench_hot_path.py [--bars N] [--rounds R]

Measures the zelto_core (and _lib) that this interpreter imports; it needs NumPy and pandas.
bench/compare_builds.py runs it under two interpreters in turn and prints the ratios; alone it is
a quick look at one build.

Figures (the best of R rounds; in each round the bar figures take turns, on the closes of
bench_backtest.random_walk):
- push_alone: Ohlcv.push of one bar in a fresh process where no other thread ever touched a store;
- push_with_reader: the same in that process once a second thread, alive and idle in a wait, has
  read another store once (len and [0]). Each round is its own process, measuring alone first, so
  "alone" is never after a reader. The pushes run from a C loop (deque over map) so that the call
  itself, not the Python loop, is what the figure holds;
- bar_loop: `for i in bt: signal(s) when there is one; on_bar_close()`, Long/Short every 50 bars;
- signal_list: Backtest.signal_list over the same slots;
- ctx_walk: `for _ in ctx: ctx.bar`;
- rsi_next: `for _ in ctx: rsi.next(ctx.bar.close)`, as a caller steps the RSI on a shared cursor;
- rsi_collect, accdist_collect: collect over all bars (the RSI of the NumPy closes, length 14),
  Ctx and indicator made inside the timing;
- rsi_collect_floor: what any RSI collect must pay: `closes.tolist()` (the result list) plus
  writing 15 doubles per bar, the history the indicator keeps, into memory never touched before:
  np.full into a fresh 15*N array, which the allocator maps anew, with NumPy's huge-page advice off
  for it, so that its pages fault in as those of malloc's memory (a std::vector's) do;
- rsi_collect_floor_hugepages: the same with NumPy's advice left on (transparent huge pages where
  the kernel grants them): lower, and less steady, as the kernel may compact memory to find them.
Every timing includes freeing what it made, as the collects free their lists and history.
"""
import argparse
import collections
import gc
import hashlib
import itertools
import json
import os
import pathlib
import subprocess
import sys
import threading
import time

# NumPy's BLAS threads spin after each call and take the CPU from the loops measured here.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

PUSHES = 200_000
PUSH_REPEATS = 5
RSI_LENGTH = 14
HISTORY_DOUBLES = 15


# ---- push: its own process ---------------------------------------------------------------------

def time_pushes():
    """ns per push: the least of PUSH_REPEATS runs of PUSHES pushes, each into a fresh store."""
    from zelto_core import Ohlcv, OhlcvBar

    bar = OhlcvBar(open=1.0, high=2.0, low=0.5, close=1.5, volume=1.0)
    best = float("inf")
    for _ in range(PUSH_REPEATS):
        o = Ohlcv()
        pushes = map(o.push, itertools.repeat(bar, PUSHES))
        gc.collect()
        start = time.perf_counter()
        collections.deque(pushes, 0)
        best = min(best, time.perf_counter() - start)
        assert len(o) == PUSHES
    return best / PUSHES * 1e9


def push_child():
    """Alone first; then with a live reader thread that has read a store once."""
    from zelto_core import Ohlcv, OhlcvBar

    assert threading.active_count() == 1
    alone = time_pushes()

    other = Ohlcv.from_bars([OhlcvBar(close=1.0)])
    has_read, done = threading.Event(), threading.Event()

    def reader():
        len(other)
        other[0]
        has_read.set()
        done.wait()

    t = threading.Thread(target=reader)
    t.start()
    has_read.wait()
    with_reader = time_pushes()
    assert t.is_alive()
    done.set()
    t.join()
    print(json.dumps({"push_alone": alone, "push_with_reader": with_reader}))


def push_figures(rounds):
    best = {"push_alone": float("inf"), "push_with_reader": float("inf")}
    for _ in range(rounds):
        out = subprocess.run([sys.executable, __file__, "--push-child"], check=True, capture_output=True,
                             text=True).stdout
        for name, ns in json.loads(out).items():
            best[name] = min(best[name], ns)
    return best


# ---- the bar figures ---------------------------------------------------------------------------

def bar_runs(n):
    """name -> a function of no arguments doing the work over n bars."""
    import numpy as np

    import _lib
    from bench_backtest import loop_ours, random_walk, series, slots_for
    from zelto_core import Backtest, Ctx

    open_, close = random_walk(n)
    o = series(open_, close)
    slots = slots_for(n)
    Rsi, AccDist = _lib.Incr_fn_rsi_085b61, _lib.Incr_fn_accdist_648dad

    def bar_loop():
        loop_ours(o, slots)

    def signal_list():
        Backtest(Ctx(o)).signal_list(slots)

    def ctx_walk():
        ctx = Ctx(o)
        for _ in ctx:
            ctx.bar

    def rsi_next():
        ctx = Ctx(o)
        step = Rsi(ctx).next
        for _ in ctx:
            step(ctx.bar.close)

    def rsi_collect():
        assert len(Rsi(Ctx(o)).collect(close, RSI_LENGTH)) == n

    def accdist_collect():
        assert len(AccDist(Ctx(o)).collect()) == n

    def rsi_collect_floor_hugepages():
        close.tolist()
        np.full(HISTORY_DOUBLES * n, 1.0)

    def rsi_collect_floor():
        was = set_madvise_hugepage(False)
        try:
            rsi_collect_floor_hugepages()
        finally:
            set_madvise_hugepage(was)

    return {f.__name__: f for f in (bar_loop, signal_list, ctx_walk, rsi_next, rsi_collect, accdist_collect,
                                    rsi_collect_floor, rsi_collect_floor_hugepages)}


def set_madvise_hugepage(enabled):
    """Turns NumPy's madvise(MADV_HUGEPAGE) of large arrays on or off; returns the former setting.
    Private to NumPy (numpy.core before 2.0), but the only switch that works after its import."""
    try:
        from numpy._core.multiarray import _set_madvise_hugepage
    except ImportError:
        from numpy.core.multiarray import _set_madvise_hugepage
    return _set_madvise_hugepage(enabled)


def bar_figures(n, rounds):
    runs = bar_runs(n)
    best = dict.fromkeys(runs, float("inf"))
    for _ in range(rounds):
        for name, fn in runs.items():
            gc.collect()
            start = time.perf_counter()
            fn()
            best[name] = min(best[name], time.perf_counter() - start)
    return {name: seconds / n * 1e9 for name, seconds in best.items()}


def build_id():
    """Where the module lives and a digest of its native files, to tell two builds apart."""
    import zelto_core

    here = pathlib.Path(zelto_core.__file__)
    digest = hashlib.sha256()
    for f in sorted([here, *here.parent.glob("zelto_core.libs/*"), *here.parent.glob("libzelto_core_impl*")]):
        digest.update(f.read_bytes())
    return {"zelto_core": str(here), "sha256": digest.hexdigest()[:16]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bars", type=int, default=1_000_000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--push-child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.push_child:
        return push_child()

    figures = push_figures(args.rounds)
    figures.update(bar_figures(args.bars, args.rounds))
    print(json.dumps({
        **build_id(),
        "python": sys.version.split()[0],
        "bars": args.bars,
        "rounds": args.rounds,
        "ns": figures,
        "ratios": {
            "push_with_reader/push_alone": figures["push_with_reader"] / figures["push_alone"],
            "rsi_collect/rsi_collect_floor": figures["rsi_collect"] / figures["rsi_collect_floor"],
            "rsi_collect/rsi_collect_floor_hugepages": figures["rsi_collect"] / figures["rsi_collect_floor_hugepages"],
        },
    }, indent=1))


if __name__ == "__main__":
    main()
