"""Two builds of zelto_core, measured alternately in one run, as ratios.

    python bench/compare_builds.py --base BASE_PY --new NEW_PY [--rounds K] [--bars N]

BASE_PY and NEW_PY are interpreters of two venvs, each with its own build installed (and NumPy,
pandas, vectorbt and backtesting for the peers). For K rounds (3) the two run bench_hot_path.py in
turn, the order swapped every round; each figure is a build's best round. Then each runs
bench_backtest.py --json once, in turn, for the peer ratios. PYTHONPATH is dropped for both, so
that each imports the build installed in its venv.

Prints a table of every hot-path figure for both builds and new/base (below 1 is faster), the
ratios inside each build with their targets, and the peer figures.
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ENV = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"} | {"OPENBLAS_NUM_THREADS": "1"}

WITHIN_TARGETS = {"push_with_reader/push_alone": "<= 1.2", "rsi_collect/rsi_collect_floor": "<= 1.5",
                  "rsi_collect/rsi_collect_floor_hugepages": "-"}
PEER_TARGETS = {"signal_list_vs_vectorbt_faster": ">= 3", "bar_loop_vs_backtesting_faster": ">= 20",
                "bar_loop/floor_same_shape": "<= 1.5", "bar_loop/floor_two_calls": "<= 1.5"}


def run_json(py, script, *args):
    print(f"  {py} {script} {' '.join(args)}", file=sys.stderr, flush=True)
    done = subprocess.run([py, str(HERE / script), *args], env=ENV, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{script} failed under {py}:\n{done.stderr}")
    return json.loads(done.stdout)


def row(name, a, b, last, width=40):
    return f"{name:<{width}} {a:>11} {b:>11} {last:>10}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--base", required=True, help="interpreter with today's build")
    parser.add_argument("--new", required=True, help="interpreter with the new build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--bars", type=int, default=1_000_000)
    args = parser.parse_args()
    builds = {"base": args.base, "new": args.new}

    runs = {name: [] for name in builds}
    for k in range(args.rounds):
        print(f"round {k + 1} of {args.rounds}", file=sys.stderr)
        for name in (("base", "new") if k % 2 == 0 else ("new", "base")):
            runs[name].append(run_json(builds[name], "bench_hot_path.py", "--bars", str(args.bars)))
    print("peers", file=sys.stderr)
    peers = {name: run_json(py, "bench_backtest.py", str(args.bars), "--json") for name, py in builds.items()}

    first = {name: r[0] for name, r in runs.items()}
    for name in builds:
        print(f"{name}: {first[name]['zelto_core']} (native files {first[name]['sha256']}, "
              f"Python {first[name]['python']})")
    if first["base"]["sha256"] == first["new"]["sha256"]:
        print("note: both interpreters import the same build")
    print(f"{args.bars:,} bars; best of {args.rounds} alternating runs, each the best of "
          f"{first['base']['rounds']} rounds\n")

    figures = list(first["base"]["ns"])
    best = {name: {f: min(r["ns"][f] for r in rs) for f in figures} for name, rs in runs.items()}
    # How far apart a build's runs lie: ratios closer to 1 than this are noise.
    spread = {f: max(max(r["ns"][f] for r in rs) / best[name][f] - 1 for name, rs in runs.items()) for f in figures}
    print(row("figure (ns per push or per bar)", "base", "new", "new/base") + "   spread")
    for f in figures:
        b, n = best["base"][f], best["new"][f]
        print(row(f, f"{b:.1f}", f"{n:.1f}", f"{n / b:.3f}") + f"   {spread[f]:6.1%}")

    print()
    print(row("within each build (best figures)", "base", "new", "target"))
    for ratio, target in WITHIN_TARGETS.items():
        top, bottom = ratio.split("/")
        print(row(ratio, *(f"{best[name][top] / best[name][bottom]:.2f}" for name in builds), target))

    print()
    print(row("peers (one run per build)", "base", "new", "new/base"))
    for f in peers["base"]["ns"]:
        b, n = peers["base"]["ns"][f], peers["new"]["ns"][f]
        print(row(f + " ns/bar", f"{b:.1f}", f"{n:.1f}", f"{n / b:.3f}"))
    print(row("", "base", "new", "target"))
    for f, target in PEER_TARGETS.items():
        print(row(f, *(f"{peers[name]['ratios'][f]:.2f}" for name in builds), target))
    print(row("signal_list peak B/bar", *(f"{peers[name]['memory']['signal_list_peak_bytes_per_bar']:.1f}"
                                           for name in builds), "~32"))


if __name__ == "__main__":
    main()
