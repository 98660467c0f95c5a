"""bench/bench_foundation.py: the cost of the smallest calls into the library beside CPython builtins.

Each row times one call of ours and one builtin call of the same shape (a class-level constructor
with one argument, a constructor with two keywords, an attribute read); the target is at most 2x
the builtin. Every figure is the best of several timeit repeats, in nanoseconds per call.

    python bench/bench_foundation.py [--repeat N]
"""

import argparse
import sys
import timeit

import zelto_core
from zelto_core import OhlcvBar, Timeframe

TARGET = 2.0

# (what, our statement, builtin statement of the same shape)
CASES = [
    ("static constructor, 1 arg", "Timeframe.Days(1)", "int.from_bytes(b)"),
    ("constructor, 2 keywords", "OhlcvBar(open=1.0, close=2.0)", "complex(real=1.0, imag=2.0)"),
    ("constructor, 3 positional", "OhlcvBar(None, None, 1.0)", "slice(1, 2, 3)"),
    ("attribute read", "bar.open", "c.real"),
]
NAMESPACE = {
    "Timeframe": Timeframe,
    "OhlcvBar": OhlcvBar,
    "bar": OhlcvBar(open=1.0, close=2.0),
    "c": complex(1.0, 2.0),
    "b": b"\x01",
}


def ns_per_call(stmt: str, repeat: int) -> float:
    timer = timeit.Timer(stmt, globals=NAMESPACE)
    number, _ = timer.autorange()  # loops that take at least 0.2 s
    return min(timer.repeat(repeat=repeat, number=number)) / number * 1e9


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=7, help="timeit repeats per statement (default 7)")
    args = parser.parse_args()

    print(f"zelto_core {zelto_core._get_core_version()} on Python {sys.version.split()[0]}; "
          f"best of {args.repeat} repeats, ns per call\n")
    header = f"{'case':<27} {'ours':<31} {'ns':>7}   {'builtin':<28} {'ns':>7}  {'ratio':>6}"
    print(header)
    print("-" * len(header))
    for what, ours, builtin in CASES:
        t_ours, t_builtin = ns_per_call(ours, args.repeat), ns_per_call(builtin, args.repeat)
        ratio = t_ours / t_builtin
        flag = "" if ratio <= TARGET else f"  above the {TARGET:g}x target"
        print(f"{what:<27} {ours:<31} {t_ours:7.1f}   {builtin:<28} {t_builtin:7.1f}  {ratio:5.2f}x{flag}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
