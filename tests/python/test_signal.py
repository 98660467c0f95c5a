"""Signal: the six constructors, the caller's id and comment, and what the engine makes of each kind."""
import pytest

from standins import Index
from zelto_core import Backtest, Ctx, Ohlcv, OhlcvBar, Signal


def run(signals, closes=(100.0, 100.0, 100.0, 100.0)):
    """A back-test over flat bars, one signal (or None) per bar; returns it after the last bar."""
    bt = Backtest(Ctx(Ohlcv.from_bars([OhlcvBar(open=c, close=c) for c in closes])))
    bt.signal_list(list(signals) + [None] * (len(closes) - len(signals)))
    return bt


@pytest.mark.parametrize("name, args, signature", [
    ("Hold", (), "()"),
    ("Size", (2.5,), "(size)"),
    ("Equity_pct", (0.5,), "(equity_pct)"),
    ("Close_all", (), "()"),
    ("Long", (), "()"),
    ("Short", (), "()"),
])
def test_constructors_make_plain_signals(name, args, signature):
    make = getattr(Signal, name)
    assert make.__text_signature__ == signature
    assert make.__doc__ is None
    s = make(*args)
    assert type(s) is Signal
    assert s.id is None and s.comment is None
    assert make(*args) is not s


def test_no_constructor_and_no_visible_kind():
    with pytest.raises(TypeError, match="^No constructor defined for Signal$"):
        Signal()
    assert Signal.__doc__ is None
    s = Signal.Size(1.0)
    for hidden in ("kind", "payload", "size"):
        assert not hasattr(s, hidden)


@pytest.mark.parametrize("call, name", [
    (lambda: Signal.Size("1"), "size"),          # a numeric text is still a text
    (lambda: Signal.Size(None), "size"),
    (lambda: Signal.Equity_pct("half"), "equity_pct"),
])
def test_payload_must_convert_to_float(call, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        call()


@pytest.mark.parametrize("value, size", [(2, 2.0), (True, 1.0), (Index(3), 3.0)])
def test_payload_takes_what_float_takes(value, size):
    bt = run([Signal.Size(value)])
    assert bt.position_size == size


@pytest.mark.parametrize("attr", ["id", "comment"])
def test_id_and_comment_are_the_callers(attr):
    s = Signal.Long()
    setattr(s, attr, "entry é")
    assert getattr(s, attr) == "entry é"
    setattr(s, attr, None)
    assert getattr(s, attr) is None
    with pytest.raises(TypeError, match=f"^argument '{attr}': "):
        setattr(s, attr, 5)
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(s, attr)


def test_id_and_comment_never_reach_orders_or_trades():
    named = Signal.Size(1.0)
    named.id, named.comment = "mine", "note"
    bt = run([named])
    (trade,) = bt.trades
    assert trade.entry.id is None and trade.entry.comment is None
    assert named.id == "mine"  # the back-test took a copy


@pytest.mark.parametrize("alias, same", [
    (Signal.Long, lambda: Signal.Equity_pct(1.0)),
    (Signal.Short, lambda: Signal.Equity_pct(-1.0)),
])
def test_long_and_short_are_whole_equity_fractions(alias, same):
    a = run([alias()])
    b = run([same()])
    assert [t.to_dict() for t in a.trades] == [t.to_dict() for t in b.trades]
    assert abs(a.position_size) == 10.0  # 1000 / 100


@pytest.mark.parametrize("signals, open_sizes, closed_sizes", [
    ([Signal.Hold()], [], []),
    ([Signal.Size(-2.0)], [-2.0], []),
    ([Signal.Size(3.0), Signal.Close_all()], [], [3.0]),
    ([Signal.Close_all()], [], []),                                      # while flat: nothing opens
    ([Signal.Equity_pct(0.5), Signal.Equity_pct(0.5)], [5.0], []),       # the same fraction twice: one order
    ([Signal.Equity_pct(0.000009)], [], []),                             # below the smallest change
    ([Signal.Long(), Signal.Close_all(), Signal.Long()], [], [10.0]),    # the fraction is still 1.0
    ([Signal.Long(), Signal.Equity_pct(0.0)], [], [10.0]),               # 0.0 after a long closes it
])
def test_what_each_kind_orders(signals, open_sizes, closed_sizes):
    bt = run(signals)
    assert [t.size for t in bt.trades if t.is_active] == open_sizes
    assert [t.size for t in bt.trades if t.is_closed] == closed_sizes
    assert bt.position_size == sum(open_sizes)
