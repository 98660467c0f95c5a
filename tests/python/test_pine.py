"""Backtest.to_pine(): the strategy text, the trade elements, the time forms and the fatal cases."""
import datetime as dt
import difflib
import math
import os
import pathlib
import re

import pytest

from zelto_core import Backtest, Ctx, Ohlcv, OhlcvBar, Signal, Sym

UTC = dt.timezone.utc
GOLDEN = pathlib.Path(__file__).with_name("golden")
STAMP = re.compile(r"^// Generated at (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d{3}|\.\d{6}|\.\d{9})?Z)$")


def series(closes, start=dt.datetime(2024, 1, 1, tzinfo=UTC), times=True):
    hour = dt.timedelta(hours=1)
    return Ohlcv.from_bars([
        OhlcvBar(start + i * hour if times else None, start + (i + 1) * hour if times else None, c, c, c, c, 1.0)
        for i, c in enumerate(closes)])


def run(ohlcv, signals, **kwargs):
    bt = Backtest(Ctx(ohlcv, Sym()), **kwargs)
    for i in bt:
        if i in signals:
            bt.signal(signals[i])
        bt.on_bar_close()
    return bt


def ms(t):
    return (t - dt.datetime(1970, 1, 1, tzinfo=UTC)) // dt.timedelta(milliseconds=1)


def masked(text):
    lines = text.split("\n")
    assert STAMP.match(lines[2]), lines[2]
    lines[2] = "// Generated at <time stamp>"
    return "\n".join(lines)


def test_golden_export():
    closes = [100 + 10 * math.sin(i / 4) for i in range(60)]
    signals = {3: Signal.Size(1.5), 12: Signal.Size(-3.0), 25: Signal.Close_all(), 30: Signal.Size(-0.25),
               41: Signal.Size(2.0)}
    text = masked(run(series(closes), signals, initial_capital=2500.75).to_pine())
    path = GOLDEN / "pine_trades.pine"
    if os.environ.get("ZELTO_UPDATE_GOLDEN"):
        path.write_text(text, encoding="utf-8")
    want = path.read_text(encoding="utf-8")
    if text != want:
        diff = "".join(difflib.unified_diff(want.splitlines(True), text.splitlines(True), "golden/pine_trades.pine",
                                            "exported"))
        pytest.fail(f"the export differs from golden/pine_trades.pine:\n{diff}", pytrace=False)


def test_fixed_lines():
    lines = run(series([1.0, 2.0]), {}).to_pine().split("\n")
    assert len(lines) == 27
    assert lines[0] == "//@version=5"
    assert lines[1] == ('strategy("Strategy export", overlay=true, initial_capital=1000, '
                        'default_qty_type = strategy.percent_of_equity, default_qty_value = 100)')
    assert lines[3].startswith("// ") and "://" not in lines[3]
    assert lines[4:13] == ["", "", "type Trade", "    string id", "    int entry_open_time_ms",
                           "    int exit_open_time_ms", "    float size", " " * 8, "trades = array.from<Trade>()"]
    assert lines[13:] == [
        "open_time_ms = time", "", "for i = 0 to array.size(trades) - 1", "    item = array.get(trades, i)",
        "    qty = math.abs(item.size)", "", "    if item.entry_open_time_ms == open_time_ms",
        "        _dir = item.size > 0 ? strategy.long : strategy.short",
        "        strategy.order(id=item.id, direction=_dir, qty=qty)", "",
        "    if item.exit_open_time_ms == open_time_ms",
        "        _dir = item.size > 0 ? strategy.short : strategy.long",
        "        strategy.order(id=item.id, direction=_dir, qty=qty)", "    "]


def test_time_stamp_is_now():
    before = dt.datetime.now(UTC)
    text = run(series([1.0]), {}).to_pine()
    after = dt.datetime.now(UTC)
    stamp = STAMP.match(text.split("\n")[2]).group(1)[:-1]
    whole, _, fraction = stamp.partition(".")
    when = dt.datetime.fromisoformat(whole).replace(tzinfo=UTC, microsecond=int((fraction + "000000")[:6]))
    slack = dt.timedelta(milliseconds=1)  # Python's clock rounds to microseconds
    assert before - slack <= when <= after + slack


@pytest.mark.parametrize("capital, text", [
    (1000.0, "initial_capital=1000,"),
    (1000.5, "initial_capital=1000.5,"),
    (0.1, "initial_capital=0.1,"),      # the shortest text that reads back
    (1e21, "initial_capital=1000000000000000000000,"),  # never an exponent
    (-2, "initial_capital=-2,"),
])
def test_capital_forms(capital, text):
    assert text in run(series([1.0]), {}, initial_capital=capital).to_pine().split("\n")[1]


@pytest.mark.parametrize("on_close", [False, True])
def test_elements_and_order_bars(on_close):
    start = dt.datetime(2024, 3, 1, tzinfo=UTC)
    bt = run(series([10, 11, 12, 13, 14, 15], start), {0: Signal.Size(1.0), 2: Signal.Size(-1.25)},
             process_orders_on_close=on_close)
    line = bt.to_pine().split("\n")[12]
    hour = ms(start + dt.timedelta(hours=1)) - ms(start)
    t = [ms(start) + i * hour for i in range(6)]
    # The bars looked up are those at which the orders were given (bars 0 and 2), whether they filled
    # there (on close) or at the next open. The open short lot comes first and has no exit.
    assert line == ("trades = array.from<Trade>("
                    f'Trade.new(id="0", entry_open_time_ms={t[2]}, exit_open_time_ms=na, size=-0.25),'
                    f'Trade.new(id="1", entry_open_time_ms={t[0]}, exit_open_time_ms={t[2]}, size=1))')


def test_times_before_the_epoch_round_down():
    start = dt.datetime(1969, 12, 31, 23, 59, 59, 999500, tzinfo=UTC)  # half a millisecond before
    line = run(series([10, 11, 12], start), {0: Signal.Size(1.0)}).to_pine().split("\n")[12]
    assert 'entry_open_time_ms=-1,' in line


def test_a_bar_without_open_time_is_fatal(fatal_error):
    bt = run(series([10, 11, 12], times=False), {0: Signal.Size(1.0)})
    with pytest.raises(fatal_error, match="has no open_time"):
        bt.to_pine()


def test_an_order_bar_that_is_gone_is_fatal(fatal_error):
    ohlcv = series([10, 11, 12, 13])
    bt = run(ohlcv, {2: Signal.Size(1.0)})
    ohlcv.clear()  # the cursor shares the store
    with pytest.raises(fatal_error, match="no bar at order_bar_index 2"):
        bt.to_pine()
    assert run(series([1.0]), {}).to_pine().count("\n") == 26  # nothing else is affected
