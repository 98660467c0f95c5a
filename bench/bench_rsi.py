"""RSI over 1,000,000 closes: our collect beside TA-Lib's RSI and a plain C++ Wilder loop.

    python bench/bench_rsi.py [bars]          # with an interpreter that imports zelto_core and _lib

The peers live in the benchmark's own venv, build/bench-venv (TA-Lib from PyPI, which carries its C
library in the wheel, NumPy, and pandas for the bars' time columns); the script makes it on first use and runs itself again there with the
zelto_core under test (the one the starting interpreter imports: an installed wheel or a development
build). The C++ loop (bench/wilder_rsi.cpp) is built into build/bench/ with the compiler's -O3.

The three run in turn within each round, on the same closes; the figure of each is its best round.
Ours includes everything a caller pays: the Ctx and the indicator, the conversion of the NumPy closes,
the loop inside the library (one step per bar, with the history every step keeps) and the Python list
of results. `tolist()` of the closes is shown as the price of any list of a million floats.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
VENV = ROOT / "build" / "bench-venv"
UNDER_TEST = VENV / "under-test"
LENGTH = 14
ROUNDS = 7


def venv_python():
    return VENV / "bin" / "python"


def bootstrap():
    """Runs this script again inside build/bench-venv, with the zelto_core of this interpreter."""
    import _lib
    import zelto_core
    if not venv_python().exists():
        subprocess.run([sys.executable, "-m", "venv", str(VENV)], check=True)
        subprocess.run([str(venv_python()), "-m", "pip", "install", "-q", "TA-Lib", "numpy", "pandas"], check=True)
    # The modules and their shared library, copied beside each other: nothing else of this
    # interpreter's site-packages may shadow the venv's own NumPy.
    shutil.rmtree(UNDER_TEST, ignore_errors=True)
    UNDER_TEST.mkdir(parents=True)
    # The shared library sits beside the modules in a build, in zelto_core.libs/ in the wheel.
    here = pathlib.Path(zelto_core.__file__).parent
    for f in [pathlib.Path(zelto_core.__file__), pathlib.Path(_lib.__file__), *here.glob("libzelto_core_impl*")]:
        shutil.copy2(f, UNDER_TEST / f.name)
    if (here / "zelto_core.libs").is_dir():
        shutil.copytree(here / "zelto_core.libs", UNDER_TEST / "zelto_core.libs")
    # OpenBLAS worker threads spin after NumPy's start-up; on a small machine they take a core from the loop.
    env = {**os.environ, "PYTHONPATH": str(UNDER_TEST), "ZELTO_BENCH_CHILD": "1", "OPENBLAS_NUM_THREADS": "1"}
    sys.exit(subprocess.run([str(venv_python()), __file__, *sys.argv[1:]], env=env).returncode)


def build_wilder():
    """bench/wilder_rsi.cpp as a shared object, rebuilt when the source is newer."""
    src = ROOT / "bench" / "wilder_rsi.cpp"
    out = ROOT / "build" / "bench" / "libwilder_rsi.so"
    out.parent.mkdir(parents=True, exist_ok=True)
    if not out.exists() or out.stat().st_mtime < src.stat().st_mtime:
        cxx = os.environ.get("CXX", "c++")
        subprocess.run([cxx, "-O3", "-std=c++20", "-shared", "-fPIC", "-o", str(out), str(src)], check=True)
    return out


def main(bars):
    import ctypes

    import numpy as np
    import pandas as pd
    import talib

    import _lib
    import zelto_core

    rng = np.random.default_rng(1)
    closes = 100 + rng.standard_normal(bars).cumsum()
    # One-minute bars with open and close times, so that every step converts both to milliseconds.
    open_time = pd.Series(pd.date_range("2000-01-01", periods=bars, freq="min", tz="UTC"))
    frame = pd.DataFrame({
        "open_time": open_time, "close_time": open_time + pd.Timedelta(minutes=1),
        "open": closes + 0.1, "high": closes + 1.0, "low": closes - 1.0, "close": closes,
        "volume": rng.uniform(1, 100, bars),
    })
    ohlcv = zelto_core.Ohlcv.from_pandas(frame)
    del frame
    print(f"{bars:,} bars, length {LENGTH}; best of {ROUNDS} rounds, the runs taking turns in each")

    wilder = ctypes.CDLL(str(build_wilder())).wilder_rsi
    wilder.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
    wilder_out = np.empty(bars)

    def ours():
        return _lib.Incr_fn_rsi_085b61(zelto_core.Ctx(ohlcv)).collect(closes, LENGTH)

    def ta():
        return talib.RSI(closes, timeperiod=LENGTH)

    def cpp():
        wilder(closes.ctypes.data, wilder_out.ctypes.data, bars, LENGTH)
        return wilder_out

    def as_list():
        return closes.tolist()

    runs = {"ours (collect)": ours, "TA-Lib RSI": ta, "C++ Wilder loop": cpp, "tolist() of the closes": as_list}
    best = {name: float("inf") for name in runs}
    results = {}
    for _ in range(ROUNDS):
        for name, fn in runs.items():
            start = time.perf_counter()
            results[name] = fn()
            best[name] = min(best[name], time.perf_counter() - start)
    for name, seconds in best.items():
        print(f"{name:<24} {seconds * 1e9 / bars:8.2f} ns/bar {seconds * 1e3:9.1f} ms")
    o = best["ours (collect)"]
    print(f"{'ours / TA-Lib':<24} {o / best['TA-Lib RSI']:8.2f} x   (target <= 4)")
    print(f"{'ours / C++ loop':<24} {o / best['C++ Wilder loop']:8.2f} x")
    print(f"{'ours - tolist() / TA-Lib':<24} {(o - best['tolist() of the closes']) / best['TA-Lib RSI']:8.2f} x"
          "   (without the price of the result list)")

    mine = np.array(results["ours (collect)"])
    for peer in ("TA-Lib RSI", "C++ Wilder loop"):
        theirs = results[peer]
        assert np.isnan(mine[:LENGTH]).all() and not np.isnan(mine[LENGTH:]).any()
        diff = np.abs(mine[LENGTH:] - theirs[LENGTH:]).max()
        print(f"largest |ours - {peer}| after the seeding window: {diff:.3g}")

    # History: the heap in use (glibc's count, mmapped blocks included) with a fresh indicator over the
    # same bars alive, before and after its collect, once the temporaries of the call are gone again.
    heap_in_use = glibc_heap_in_use()
    if heap_in_use:
        ind = _lib.Incr_fn_rsi_085b61(zelto_core.Ctx(ohlcv))
        before = heap_in_use()
        del ind.collect(closes, LENGTH)[:]
        grown = heap_in_use() - before
        print(f"history kept by the indicator: {grown / bars:.2f} bytes per step")


def glibc_heap_in_use():
    """A function giving the bytes that malloc has handed out and not got back, or None off glibc."""
    import ctypes

    class Mallinfo2(ctypes.Structure):
        _fields_ = [(name, ctypes.c_size_t) for name in
                    ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
                     "fordblks", "keepcost")]
    try:
        fn = ctypes.CDLL(None).mallinfo2
    except AttributeError:
        return None
    fn.restype = Mallinfo2

    def in_use():
        info = fn()
        return info.uordblks + info.hblkhd
    return in_use


if __name__ == "__main__":
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    if os.environ.get("ZELTO_BENCH_CHILD"):
        main(n)
    else:
        bootstrap()
