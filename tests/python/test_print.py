"""BacktestSummary.print(): golden text off a terminal; colours, full width, wrapping and NO_COLOR on a
pseudo-terminal; writes to file descriptor 1 in order with what Python printed before."""
import difflib
import fcntl
import os
import pathlib
import pty
import re
import struct
import subprocess
import sys
import termios
import textwrap

import pytest

GOLDEN = pathlib.Path(__file__).with_name("golden")
ESCAPE = re.compile(r"\x1b\[[0-9;]*m")

# The scenarios run in a child process so that its file descriptor 1 can be a file, a pipe or a
# pseudo-terminal. Each defines `summary`.
PRELUDE = textwrap.dedent("""
    import datetime as dt, math, sys
    from zelto_core import Backtest, Ctx, Ohlcv, OhlcvBar, Signal, Sym
    def series(closes):
        t0, hour = dt.datetime(2024, 1, 1, tzinfo=dt.timezone.utc), dt.timedelta(hours=1)
        return Ohlcv.from_bars([OhlcvBar(t0 + i * hour, t0 + (i + 1) * hour, c, c + 1, c - 1, c, 1.0)
                                for i, c in enumerate(closes)])
""")
SCENARIOS = {
    # A wave with a drift, traded long and short on its turns.
    "trades": textwrap.dedent("""
        closes = [100 + 0.05 * i + 8 * math.sin(i / 9) + 3 * math.sin(i / 2.3) for i in range(240)]
        bt = Backtest(Ctx(series(closes), Sym.BTC_USD()), initial_capital=1000.0)
        for i in bt:
            if i >= 2:
                rising = closes[i] > closes[i - 1]
                if rising != (closes[i - 1] > closes[i - 2]):
                    bt.signal(Signal.Size(1.0 if rising else -1.0) if bt.position_size == 0 else
                              Signal.Size(2.0 if rising else -2.0))
            bt.on_bar_close()
        summary = bt.summary()
    """),
    # No trade at all and a symbol without a currency: NaN ratios, "?" suffixes, a flat curve.
    "no_trades": textwrap.dedent("""
        bt = Backtest(Ctx(series([50.0] * 30), Sym()))
        for i in bt:
            bt.on_bar_close()
        summary = bt.summary()
    """),
    # A NaN point in the net-equity list: with orders on close the last bar's slot is NaN until its
    # close step, which never runs here.
    "nan_points": textwrap.dedent("""
        bt = Backtest(Ctx(series([10.0, 12.0, 11.0, 13.0, 12.0]), Sym()), process_orders_on_close=True)
        next(bt); bt.signal(Signal.Size(1.0)); bt.on_bar_close()
        next(bt); bt.on_bar_close()
        next(bt); bt.signal(Signal.Size(-1.0)); bt.on_bar_close()
        next(bt); bt.on_bar_close()
        next(bt)
        summary = bt.summary()
    """),
}


def child(scenario, tail="summary.print()\n", **kwargs):
    code = PRELUDE + SCENARIOS[scenario] + tail
    return [sys.executable, "-c", code], kwargs


def run_redirected(scenario, tail="summary.print()\n", env=None):
    args, _ = child(scenario, tail)
    done = subprocess.run(args, capture_output=True, env=env, timeout=120)
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout.decode()


def run_on_terminal(scenario, columns, no_color=None, tail="summary.print()\n"):
    """Runs a scenario with a pseudo-terminal of `columns` columns as its standard output."""
    args, _ = child(scenario, tail)
    env = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
    if no_color is not None:
        env["NO_COLOR"] = no_color
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, columns, 0, 0))
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.ONLCR  # keep line breaks as they were written
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE, env=env)
    os.close(slave)
    chunks = []
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:  # EIO once the child has closed its end
            break
        if not data:
            break
        chunks.append(data)
    os.close(master)
    err = proc.stderr.read().decode()
    assert proc.wait(timeout=120) == 0, err
    return b"".join(chunks).decode()


def golden_check(name, text):
    path = GOLDEN / name
    if os.environ.get("ZELTO_UPDATE_GOLDEN"):
        path.write_text(text, encoding="utf-8")
    want = path.read_text(encoding="utf-8")
    if text != want:
        diff = "".join(difflib.unified_diff(want.splitlines(True), text.splitlines(True), f"golden/{name}", "printed"))
        pytest.fail(f"the printout differs from golden/{name}:\n{diff}", pytrace=False)


@pytest.mark.parametrize("scenario", list(SCENARIOS))
def test_golden_printout_when_redirected(scenario):
    text = run_redirected(scenario)
    assert "\x1b" not in text
    golden_check(f"print_{scenario}.txt", text)


def test_layout_when_redirected():
    lines = run_redirected("no_trades").split("\n")
    # metric table: header, 15 rows of which three are two lines high, separators and borders
    assert lines[0] == "+" + "-" * 26 + "+" + "-" * (len(lines[0]) - 29) + "+"  # "Ratio Avg Win / Avg Loss" sets 26
    assert lines[1].startswith("| Metric ")
    assert set(lines[2]) == {"+", "="}
    metric_end = lines.index(lines[0], 1)
    assert metric_end == 1 + 1 + 1 + (15 * 2 - 1 + 3)  # top, header, header line, rows and separators
    headline = lines[metric_end + 1:metric_end + 6]
    assert headline[0].startswith("┌") and headline[2].startswith("├╌") and headline[4].startswith("└")
    chart = lines[metric_end + 6:]
    assert len(chart) == 16 + 1 + 2  # 16 lines of dots, the x labels, the block's empty line, the end
    assert chart[-2:] == ["", ""]
    assert all(len(line.split(" ")[0]) == 61 for line in chart[:16])


def test_goes_to_the_file_descriptor_in_order():
    # What Python printed before is flushed first; a redirected sys.stdout does not capture it.
    text = run_redirected("no_trades", tail=textwrap.dedent("""
        import contextlib, io
        print("before")
        caught = io.StringIO()
        with contextlib.redirect_stdout(caught):
            summary.print()
        assert caught.getvalue() == "", caught.getvalue()
        print("after")
    """))
    assert text.startswith("before\n+---")
    assert text.endswith("\n\nafter\n")


def test_a_failed_write_is_fatal():
    args, _ = child("no_trades", tail=textwrap.dedent("""
        import os
        os.close(1)
        try:
            summary.print()
        except BaseException as e:
            sys.stderr.write(f"{isinstance(e, Exception)} {e}")
    """))
    done = subprocess.run(args, capture_output=True, timeout=120)
    assert done.stderr.decode().startswith("False writing the summary to standard output failed: ")


def tables(text):
    """The lines of the two tables (everything before the chart)."""
    lines = text.split("\n")
    end = max(i for i, line in enumerate(lines) if ESCAPE.sub("", line).startswith("└"))
    return lines[:end + 1]


@pytest.mark.parametrize("columns", [150, 80, 47])
def test_full_width_on_a_terminal(columns):
    text = run_on_terminal("trades", columns)
    for line in tables(text):
        assert len(ESCAPE.sub("", line)) == columns, line  # every character of the tables is one column wide
    assert ESCAPE.sub("", text).split("\n")[-3].startswith("1.0 ")  # the chart keeps its own width


def test_narrow_terminal_wraps_the_cells():
    # The headline's natural width is about 100 columns: at 60 its cells wrap at their blanks.
    text = ESCAPE.sub("", "\n".join(line for line in tables(run_on_terminal("trades", 60)) if "┆" in line))
    assert re.search(r"[│┆] Total +[│┆]", text) and re.search(r"[│┆] Trades +[│┆]", text)
    assert "Total Closed Trades" not in text


def test_colours_and_bold_on_a_terminal():
    text = run_on_terminal("no_trades", 100)
    lines = tables(text)
    metric = lines[:lines.index(lines[0], 1) + 1]
    assert all("\x1b" not in line for line in metric)  # the metric table is plain
    labels, values = lines[len(metric) + 1], lines[len(metric) + 3]
    assert labels.count("\x1b[1m") == 5 and "\x1b[38;5;" not in labels
    # no trades: net profit 0, NaN win rate and profit factor: all white
    assert values.count("\x1b[38;5;15m\x1b[1m ") == 5
    assert values.count("\x1b[0m") == 5
    assert "NaN%" in values and "NaN ?" in values


@pytest.mark.parametrize("no_color, coloured", [("1", False), ("", True), (None, True)])
def test_no_color(no_color, coloured):
    text = run_on_terminal("trades", 120, no_color=no_color)
    assert ("\x1b[38;5;" in text) is coloured
    assert "\x1b[1m" in text  # bold stays


@pytest.mark.parametrize("first, then", [(None, "1"), ("1", "")])
def test_no_color_is_read_once(first, then):
    # Changing NO_COLOR after the first printout changes nothing in the second.
    once = run_on_terminal("trades", 120, no_color=first)
    twice = run_on_terminal("trades", 120, no_color=first, tail=textwrap.dedent(f"""
        import os
        summary.print()
        os.environ["NO_COLOR"] = {then!r}
        summary.print()
    """))
    assert twice == once + once
