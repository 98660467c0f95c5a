"""Trade, TradeEvent and TradeDirection: snapshots of the engine's lots, their dict forms and the direction."""
import pytest

from standins import Index
from zelto_core import Backtest, Ctx, Ohlcv, OhlcvBar, Signal, Trade, TradeDirection, TradeEvent


@pytest.fixture
def bt():
    """Bars 0-3 open/close 10/11, 12/13, 14/15, 16/15: a long lot of 2 (opened by a tagged Equity_pct order
    sized to 2 contracts), closed at 14 while a short lot of -1 opens, which stays open."""
    bars = [OhlcvBar(open=o, close=c) for o, c in [(10, 11), (12, 13), (14, 15), (16, 15)]]
    b = Backtest(Ctx(Ohlcv.from_bars(bars)), initial_capital=22.0)
    b.signal_list([Signal.Equity_pct(1.0), Signal.Size(-3.0), None])
    return b


def test_lots_and_events(bt):
    short, long_ = bt.trades  # open lots first, then closed ones
    assert long_.size == 2.0 and long_.pnl == 4.0
    assert long_.is_closed and not long_.is_active
    assert long_.direction == TradeDirection.Long
    assert short.size == -1.0 and short.pnl == -1.0  # marked at 15
    assert short.is_active and not short.is_closed and short.exit is None
    assert short.direction == TradeDirection.Short and int(short.direction) == -1

    entry = long_.entry
    assert type(entry) is TradeEvent
    assert (entry.id, entry.comment, entry.order_bar_index, entry.fill_bar_index, entry.price) == ("0", None, 0, 1, 12.0)
    exit_ = long_.exit
    assert (exit_.id, exit_.order_bar_index, exit_.fill_bar_index, exit_.price) == (None, 1, 2, 14.0)


def test_dict_forms(bt):
    short, long_ = bt.trades
    d = long_.to_dict()
    assert list(d) == ["size", "pnl", "entry", "exit"]
    assert d["entry"] == {"id": "0", "order_bar_index": 0, "fill_bar_index": 1, "price": 12.0, "comment": None}
    assert list(d["entry"]) == ["id", "order_bar_index", "fill_bar_index", "price", "comment"]
    assert d["exit"] == long_.exit.to_dict()
    assert short.to_dict() == {"size": -1.0, "pnl": -1.0, "exit": None,
                               "entry": {"id": None, "order_bar_index": 1, "fill_bar_index": 2, "price": 14.0,
                                         "comment": None}}
    assert Trade.to_dict.__text_signature__ == "($self)"
    assert TradeEvent.to_dict.__text_signature__ == "($self)"


def test_objects_are_independent_snapshots(bt):
    short = bt.trades[0]
    entry = short.entry
    assert short.entry is not entry  # each access builds a new object
    bt.signal(Signal.Close_all())
    bt.ctx.reset()
    next(bt)  # the order fills at the open of bar 0, at 10
    assert [t.is_closed for t in bt.trades] == [True, True]
    assert bt.trades[1].pnl == 4.0
    assert short.is_active and short.exit is None and short.pnl == -1.0
    assert entry.price == 14.0


@pytest.mark.parametrize("cls", [Trade, TradeEvent, TradeDirection])
def test_no_constructor(cls):
    with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
        cls()
    assert cls.__doc__ is None


def test_read_only_attributes(bt):
    trade = bt.trades[0]
    for name in ["size", "pnl", "entry", "exit", "direction", "is_active", "is_closed"]:
        with pytest.raises(AttributeError):
            setattr(trade, name, None)
    with pytest.raises(AttributeError):
        trade.entry.price = 1.0
    assert Trade.size.__doc__ == (
        "the direction and the number of contracts traded in the closed trade. If the value is > 0, the market "
        "position was long. If the value is < 0, the market position was short.")
    assert Trade.pnl.__doc__ is None


@pytest.mark.parametrize("left, right, equal", [
    (TradeDirection.Long, TradeDirection.Long, True),
    (TradeDirection.Long, TradeDirection.Short, False),
    (TradeDirection.Long, 1, True),
    (TradeDirection.Short, -1, True),
    (TradeDirection.Short, 1, False),
    (TradeDirection.Short, Index(-1), True),   # anything that converts to an int
    (TradeDirection.Long, True, True),
    (TradeDirection.Long, "Long", False),     # not an int: Python's fallback
    (TradeDirection.Long, 1.0, False),
    (TradeDirection.Long, None, False),
])
def test_direction_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is not equal
    assert (right == left) is equal


def test_direction_members():
    assert repr(TradeDirection.Long) == str(TradeDirection.Long) == "TradeDirection.Long"
    assert repr(TradeDirection.Short) == "TradeDirection.Short"
    assert int(TradeDirection.Long) == 1 and int(TradeDirection.Short) == -1
    with pytest.raises(TypeError):
        TradeDirection.Long < TradeDirection.Short
    with pytest.raises(TypeError):
        TradeDirection.Long >= 1
    with pytest.raises(TypeError):
        hash(TradeDirection.Long)
    assert type(TradeDirection.Long) is TradeDirection


def test_direction_of_a_new_trade_is_a_new_object(bt):
    d = bt.trades[1].direction
    assert d == TradeDirection.Long and d is not TradeDirection.Long
