"""Ohlcv conversions: from_pandas (and any object with the column attributes), to_pandas, sanity_check."""
import datetime as dt
import math
import struct
import sys
import types
import warnings

import numpy as np
import pandas as pd
import pytest

from standins import Floaty
from zelto_core import Ohlcv, OhlcvBar

UTC = dt.timezone.utc
HOUR = dt.timedelta(hours=1)
NUMBERS = ["open", "high", "low", "close", "volume"]
COLUMNS = ["open_time", "close_time", *NUMBERS]


def t(h, m=0, s=0, us=0):
    return dt.datetime(2024, 1, 2, h, m, s, us, tzinfo=UTC)


def rows(o):
    return [(b.open_time, b.close_time, b.open, b.high, b.low, b.close, b.volume) for b in o.bars]


def bits(values):
    """Floats as their bit patterns, so NaN, -0.0 and inf compare exactly."""
    return [struct.pack("<d", v) for v in values]


class Frame:
    """Any object with column attributes; records every attribute read in order."""

    def __init__(self, **columns):
        object.__setattr__(self, "columns", columns)
        object.__setattr__(self, "reads", [])

    def __getattr__(self, name):
        self.reads.append(name)
        if name in self.columns:
            value = self.columns[name]
            if isinstance(value, BaseException):
                raise value
            return value
        raise AttributeError(name)


# ---- from_pandas -----------------------------------------------------------------------------

def test_from_dataframe_round_trip(ten_bars):
    df = ten_bars.to_pandas()
    back = Ohlcv.from_pandas(df)
    assert rows(back) == rows(ten_bars)
    assert back.timeframe.unknown


def test_from_dataframe_with_utc_datetime_column():
    times = pd.date_range("2024-01-02", periods=3, freq="h", tz="UTC")
    df = pd.DataFrame({"time": times, "close": [1.0, 2.0, 3.0]})
    o = Ohlcv.from_pandas(df)
    assert o.open_time == o.close_time == [t(0), t(1), t(2)]
    assert o.close == [1.0, 2.0, 3.0]


def test_from_dataframe_reads_positions_not_labels():
    # A filtered frame keeps gaps in its index; the columns are iterated, not looked up by label.
    df = pd.DataFrame({"close": [1.0, 2.0, 3.0, 4.0]}, index=[10, 20, 30, 40])
    assert Ohlcv.from_pandas(df[df.close > 1.5]).close == [2.0, 3.0, 4.0]


def test_attribute_read_order():
    df = Frame(close=[1.0], time=[t(1)])
    Ohlcv.from_pandas(df)
    # Each name is tested and, when present, read again; the times fall back to "time".
    assert df.reads == ["open", "high", "low", "close", "close", "volume",
                        "open_time", "time", "time", "close_time", "time", "time"]


def test_none_attribute_is_absent_without_fallback():
    df = Frame(open_time=None, time=[t(1)], close=[1.0])
    o = Ohlcv.from_pandas(df)
    assert o.open_time == [None] and o.close_time == [t(1)]
    assert df.reads[6:] == ["open_time", "open_time", "close_time", "time", "time"]


@pytest.mark.parametrize("columns, expected", [
    ({}, []),                                                    # no column: no bars
    ({"close": [1.5, 2.5]}, [(None, None, "nan", "nan", "nan", 1.5, "nan"),                 # one column
                             (None, None, "nan", "nan", "nan", 2.5, "nan")]),
    ({"close": None, "volume": (1, 2)}, [(None, None, "nan", "nan", "nan", "nan", 1.0),
                                         (None, None, "nan", "nan", "nan", "nan", 2.0)]),  # None: absent
    ({"open_time": [None, t(1)], "close_time": (t(2), None), "open": [True, 2]},           # ints and bools
     [(None, t(2), 1.0, "nan", "nan", "nan", "nan"), (t(1), None, 2.0, "nan", "nan", "nan", "nan")]),
])
def test_from_any_object(columns, expected):
    got = [tuple("nan" if isinstance(v, float) and math.isnan(v) else v for v in row)
           for row in rows(Ohlcv.from_pandas(Frame(**columns)))]
    assert got == expected


@pytest.mark.parametrize("df", [{}, {"close": [1.0]}, object(), [1.0, 2.0]])
def test_objects_without_attributes_give_an_empty_series(df):
    # A dict has keys, not attributes.
    assert len(Ohlcv.from_pandas(df)) == 0


def test_time_attribute_alone_makes_every_bar_inconsistent():
    o = Ohlcv.from_pandas(Frame(time=[t(0), t(1)]))
    ok, messages = o.sanity_check()
    assert not ok
    assert all("close_time <= open_time" in m for m in messages[1:])
    assert len(messages) == 3  # "ohlcv volume is all NaN" and one per bar


@pytest.mark.parametrize("columns, error, msg", [
    ({"open": ["1.0"]}, TypeError, "must be real number, not str"),                 # text items
    ({"open": "1.0"}, TypeError, "'str' object cannot be converted to 'Sequence'"),  # a text column
    ({"high": 5}, TypeError, "'int' object cannot be converted to 'Sequence'"),       # not a sequence
    ({"low": [1.0, None]}, TypeError, "must be real number, not NoneType"),          # None is no number
    ({"close": ValueError("bad column")}, ValueError, "bad column"),                 # raised by the read
    ({"open_time": [dt.datetime(2024, 1, 2)]}, TypeError, "expected a datetime with non-None tzinfo"),
    ({"time": [dt.datetime(2024, 1, 2, tzinfo=dt.timezone(dt.timedelta(hours=1)))]}, ValueError,
     "expected datetime.timezone.utc"),
    ({"close_time": [1.0]}, TypeError, "'float' object cannot be converted to 'datetime'"),
])
def test_conversion_errors_have_no_argument_prefix(columns, error, msg):
    with pytest.raises(error) as exc:
        Ohlcv.from_pandas(Frame(**columns))
    assert str(exc.value) == msg


def test_text_column_of_a_dataframe_is_a_conversion_error():
    with pytest.raises(TypeError):
        Ohlcv.from_pandas(pd.DataFrame({"open": ["a", "b"]}))


def test_first_error_ends_the_call():
    df = Frame(open=["x"], high=ValueError("never read"))
    with pytest.raises(TypeError):
        Ohlcv.from_pandas(df)
    assert df.reads == ["open", "open"]


def test_attribute_error_means_absent():
    o = Ohlcv.from_pandas(Frame(open=AttributeError("gone"), close=[1.0]))
    assert math.isnan(o[0].open) and o[0].close == 1.0


@pytest.mark.parametrize("columns, msg", [
    ({"open": [1, 2], "high": [1, 2, 3]}, "column high has 3 items, but open has 2"),
    ({"time": [t(1)], "volume": []}, "column volume has 0 items, but open_time has 1"),
    ({"open_time": [t(1)], "close_time": [], "close": []}, "column close_time has 0 items, but open_time has 1"),
])
def test_column_length_mismatch_is_fatal(fatal_error, columns, msg):
    with pytest.raises(fatal_error) as exc:
        Ohlcv.from_pandas(Frame(**columns))
    assert str(exc.value) == msg


SPECIAL = [0.0, -0.0, 1.5, math.nan, math.inf, -math.inf, 5e-324, 1.7976931348623157e308]


@pytest.mark.parametrize("column", [
    np.array(SPECIAL),                          # contiguous float64: copied from the buffer
    np.array(SPECIAL * 2)[::2],                 # strided
    np.array(SPECIAL, dtype=">f8"),             # other byte order: item by item
    np.array(SPECIAL[:-1], dtype=np.float32),   # float32 items widen exactly
    pd.Series(SPECIAL),
    SPECIAL,                                    # a plain list
])
def test_float_columns_convert_exactly(column):
    expected = [float(v) for v in column]
    assert bits(Ohlcv.from_pandas(Frame(close=column)).close) == bits(expected)


@pytest.mark.parametrize("column", [
    np.array([[1.0, 2.0]]),   # two dimensions: the items are rows
    np.array(1.0),            # no dimension: not iterable
])
def test_float_arrays_of_other_shapes_are_refused(column):
    with pytest.raises(TypeError):
        Ohlcv.from_pandas(Frame(close=column))


@pytest.mark.parametrize("column", [
    pd.Series(pd.date_range("2024-01-02", periods=2, tz="UTC")),          # zoned times
    pd.Series(pd.period_range("2024-01-02", periods=2, freq="D")),        # periods
])
def test_float_column_of_other_series_fails_like_its_items_and_silently(column):
    # Their items are no numbers; looking for a float fast path must not reach pandas' deprecated
    # conversions of such Series to NumPy, which warn.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(TypeError) as fast:
            Ohlcv.from_pandas(Frame(close=column))
    assert [str(w.message) for w in caught] == []
    with pytest.raises(TypeError) as items:
        Ohlcv.from_pandas(Frame(close=list(column)))
    assert str(fast.value) == str(items.value)


STAMPS = ["2024-01-02T03:04:05.123456789", "1969-12-31T23:59:59.999999999", "1900-02-28T12:00:00.000001",
          "2262-04-11T00:00:00.000000000"]


def series_of(stamps, unit="ns", tz="UTC"):
    return pd.Series(pd.to_datetime(stamps, format="ISO8601").astype(f"datetime64[{unit}]")).dt.tz_localize(tz)


class ClaimsUtc(dt.tzinfo):
    """A zone one hour east that compares equal to every zone, UTC included."""

    def utcoffset(self, when):
        return HOUR

    def dst(self, when):
        return dt.timedelta(0)

    def __eq__(self, other):
        return True

    __hash__ = dt.tzinfo.__hash__


@pytest.mark.parametrize("column", [
    series_of(STAMPS),                                   # nanoseconds are cut, also before 1970
    series_of(STAMPS[:3], "us"),
    series_of(STAMPS[:3], "ms"),
    series_of(STAMPS[:3], "s"),
    series_of(STAMPS)[[3, 1]],                           # a filtered frame: labels 3 and 1
    series_of(STAMPS * 2)[::2],                          # a strided view
    pd.Series(pd.to_datetime(STAMPS[:2], utc=True), dtype=object),  # Timestamps in an object column
    # Equal to UTC yet an hour off: the items give their wall-clock fields, not the UTC instants.
    pd.Series(pd.date_range("2024-01-02", periods=2, freq="h", tz=ClaimsUtc())),
])
def test_utc_series_convert_like_their_items(column):
    fast = Ohlcv.from_pandas(Frame(open_time=column)).open_time
    items = Ohlcv.from_pandas(Frame(open_time=list(column))).open_time
    assert fast == items == [dt.datetime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond,
                                         tzinfo=dt.timezone.utc) for t in column]


@pytest.mark.parametrize("column, error", [
    (series_of(["2024-01-01", None]), TypeError),                    # NaT has no tzinfo
    (series_of(STAMPS[:1], tz="Europe/Berlin"), ValueError),          # another zone
    (pd.Series(pd.to_datetime(STAMPS[:1])), TypeError),               # naive
    # Far years that pandas holds in seconds or milliseconds but that lie beyond our date-times;
    # in microseconds they would also overflow 64 bits.
    (pd.Series(np.array(["1000000-01-01"], "datetime64[s]")).dt.tz_localize("UTC"), ValueError),
    (pd.Series(np.array(["600000-01-01"], "datetime64[ms]")).dt.tz_localize("UTC"), ValueError),
])
def test_series_that_items_refuse_are_refused_alike(column, error):
    with pytest.raises(error) as fast:
        Ohlcv.from_pandas(Frame(open_time=column))
    with pytest.raises(error) as items:
        Ohlcv.from_pandas(Frame(open_time=list(column)))
    assert str(fast.value) == str(items.value)


def test_float_items_may_run_user_code():
    assert Ohlcv.from_pandas(Frame(close=[Floaty(2.5), np.float64(1.0), 3])).close == [2.5, 1.0, 3.0]


class LateArray(np.ndarray):
    """Iterates one more than its buffer holds."""

    def __iter__(self):
        return (v + 1.0 for v in np.ndarray.__iter__(self))


class LateSeries(pd.Series):
    """Iterates one more, or one hour later, than its array holds."""

    def __iter__(self):
        return (v + HOUR if isinstance(v, dt.datetime) else v + 1.0 for v in pd.Series.__iter__(self))


@pytest.mark.parametrize("field, column", [
    ("close", np.array([1.0, 2.0]).view(LateArray)),
    ("close", LateSeries([1.0, 2.0])),
    ("open_time", LateSeries(pd.date_range("2024-01-02", periods=2, freq="h", tz="UTC"))),
])
def test_subclasses_are_iterated(field, column):
    # Only the exact NumPy and pandas types are read from their buffers: a subclass may iterate otherwise.
    fast = getattr(Ohlcv.from_pandas(Frame(**{field: column})), field)
    assert fast == getattr(Ohlcv.from_pandas(Frame(**{field: list(column)})), field)
    assert fast[0] != column[0]


class Lying:
    """A sequence whose __len__ is far larger than what it yields."""

    def __len__(self):
        return 2**62

    def __getitem__(self, i):
        raise IndexError(i)

    def __iter__(self):
        return iter([1.0, 2.0])


def test_column_length_is_only_a_hint():
    assert Ohlcv.from_pandas(Frame(close=Lying())).close == [1.0, 2.0]


# ---- to_pandas and the column dict -------------------------------------------------------------

@pytest.fixture
def fake_pandas(monkeypatch):
    """A stand-in pandas module whose DataFrame records how it is called."""
    calls = []

    def data_frame(*args, **kwargs):
        calls.append((args, kwargs))
        return "frame"

    monkeypatch.setitem(sys.modules, "pandas", types.SimpleNamespace(DataFrame=data_frame))
    return calls


def test_to_pandas_calls_dataframe_with_one_dict(ten_bars, fake_pandas):
    assert ten_bars.to_pandas() == "frame"
    [(args, kwargs)] = fake_pandas
    assert kwargs == {} and len(args) == 1
    d = args[0]
    assert type(d) is dict and list(d) == COLUMNS
    assert all(type(v) is list and len(v) == 10 for v in d.values())
    assert d["open_time"][0] == t(0) and d["open_time"][0].tzinfo is UTC
    assert d["close"] == [float(i) for i in range(10)]


def test_to_pandas_of_empty_series(fake_pandas):
    Ohlcv().to_pandas()
    assert fake_pandas == [(({c: [] for c in COLUMNS},), {})]


def test_to_pandas_imports_pandas_at_each_call(ten_bars, fake_pandas, monkeypatch):
    ten_bars.to_pandas()
    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ImportError):
        ten_bars.to_pandas()
    assert len(fake_pandas) == 1


def test_to_pandas_passes_dataframe_errors(monkeypatch):
    def failing(_):
        raise KeyError("inside DataFrame")

    monkeypatch.setitem(sys.modules, "pandas", types.SimpleNamespace(DataFrame=failing))
    with pytest.raises(KeyError, match="inside DataFrame"):
        Ohlcv().to_pandas()


def test_to_pandas_while_dataframe_changes_the_store(ten_bars, monkeypatch):
    # The dict is built from copies; user code in DataFrame may change the store through another handle.
    other = ten_bars.copy()

    def meddling(d):
        other.clear()
        return d

    monkeypatch.setitem(sys.modules, "pandas", types.SimpleNamespace(DataFrame=meddling))
    assert len(ten_bars.to_pandas()["close"]) == 10
    assert len(ten_bars) == 0


def test_to_pandas_frame(ten_bars):
    df = ten_bars.to_pandas()
    assert list(df.columns) == COLUMNS and len(df) == 10
    assert df["close"].tolist() == [float(i) for i in range(10)]
    assert list(df.index) == list(range(10))
    ten_bars.push(OhlcvBar())
    assert len(df) == 10


# ---- sanity check ------------------------------------------------------------------------------

def bar(open_time=None, close_time=None, value=1.0, volume=1.0, **fields):
    numbers = {n: value for n in NUMBERS} | {"volume": volume} | fields
    return OhlcvBar(open_time, close_time, **numbers)


@pytest.mark.parametrize("bars, messages", [
    # consecutive bars sharing close and open time are consistent
    ([bar(t(0), t(1)), bar(t(1), t(2)), bar(t(2), t(3))], []),
    # an empty series
    ([], ["ohlcv is empty", "ohlcv volume is all NaN"]),
    # all volumes NaN: one series message, no bar message for the volume
    ([bar(t(0), t(1), volume=math.nan), bar(t(1), t(2), volume=math.nan)], ["ohlcv volume is all NaN"]),
    # some volume NaN
    ([bar(t(0), t(1)), bar(t(1), t(2), volume=math.nan)],
     ["bar[1 | Some(2024-01-02T01:00:00Z) | Some(2024-01-02T02:00:00Z)]: volume is NaN"]),
    # all numbers but volume NaN, no times
    ([bar(value=math.nan)],
     ["bar[0 | None | None]: close_time <= open_time, open is NaN, high is NaN, low is NaN, close is NaN"]),
    # equal open times
    ([bar(t(0), t(1)), bar(t(0), t(2))],
     ["bar[1 | Some(2024-01-02T00:00:00Z) | Some(2024-01-02T02:00:00Z)]: open_time < prev_bar.close_time, "
      "open_time <= prev_bar.open_time"]),
    # overlapping bars
    ([bar(t(0), t(2)), bar(t(1), t(2))],
     ["bar[1 | Some(2024-01-02T01:00:00Z) | Some(2024-01-02T02:00:00Z)]: open_time < prev_bar.close_time, "
      "close_time <= prev_bar.close_time"]),
    # the worked example: same open time as the previous bar, no close times
    ([bar(t(0) - 3 * HOUR, t(0) - 2 * HOUR), bar(t(0) - 2 * HOUR, t(0) - HOUR), bar(t(0)), bar(t(0))],
     ["bar[2 | Some(2024-01-02T00:00:00Z) | None]: close_time <= open_time, close_time <= prev_bar.close_time",
      "bar[3 | Some(2024-01-02T00:00:00Z) | None]: close_time <= open_time, close_time <= prev_bar.close_time, "
      "open_time <= prev_bar.open_time"]),
    # fractions of a second: 3 digits for milliseconds, 6 for microseconds
    ([bar(t(12, 0, 0, 500000), t(12, 0, 0, 250))],
     ["bar[0 | Some(2024-01-02T12:00:00.500Z) | Some(2024-01-02T12:00:00.000250Z)]: close_time <= open_time"]),
    # a missing open time after the first bar
    ([bar(t(0), t(1)), bar(None, t(3))],
     ["bar[1 | None | Some(2024-01-02T03:00:00Z)]: open_time < prev_bar.close_time, "
      "open_time <= prev_bar.open_time"]),
])
def test_sanity_check(bars, messages):
    o = Ohlcv.from_bars(bars)
    ok, got = o.sanity_check()
    assert (ok, got) == (not messages, messages)
    assert len(o) == len(bars)  # only reads


def test_sanity_check_does_not_sort():
    o = Ohlcv.from_bars([bar(t(2), t(3)), bar(t(0), t(1))])
    ok, messages = o.sanity_check()
    assert not ok and messages[0].startswith("bar[1 | Some(2024-01-02T00:00:00Z)")
    assert o.open_time == [t(2), t(0)]
