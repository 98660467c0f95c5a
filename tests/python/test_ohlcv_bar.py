"""OhlcvBar: constructor conversions, attributes, merge rule, text and dict forms."""
import datetime as dt
import math
from collections import namedtuple

import pytest

from standins import Floaty, Index
from zelto_core import OhlcvBar

UTC = dt.timezone.utc
NUMBERS = ["open", "high", "low", "close", "volume"]
FIELDS = ["open_time", "close_time", *NUMBERS]


def t(h, m=0, s=0, us=0, day=2):
    return dt.datetime(2024, 1, day, h, m, s, us, tzinfo=UTC)


def fields(bar):
    return [getattr(bar, f) for f in FIELDS]


def same(a, b):
    """Field-by-field equality with NaN equal to NaN."""
    return all(x == y or (isinstance(x, float) and math.isnan(x) and math.isnan(y))
               for x, y in zip(fields(a), fields(b)))


def test_default_bar():
    bar = OhlcvBar()
    assert bar.open_time is None and bar.close_time is None
    assert all(math.isnan(getattr(bar, n)) for n in NUMBERS)
    assert str(bar) == repr(bar) == ("OhlcvBar { open_time: None, close_time: None, open: NaN, high: NaN, "
                                     "low: NaN, close: NaN, volume: NaN }")


def test_text_form():
    bar = OhlcvBar(t(3, 4, 5), None, 1, float("nan"), 0.5, 1.25, 1e16)
    assert str(bar) == ("OhlcvBar { open_time: Some(2024-01-02T03:04:05Z), close_time: None, open: 1.0, "
                        "high: NaN, low: 0.5, close: 1.25, volume: 1e16 }")


@pytest.mark.parametrize("when, text", [
    (t(3, 4, 5, 120000), "2024-01-02T03:04:05.120Z"),
    (t(3, 4, 5, 1), "2024-01-02T03:04:05.000001Z"),
    (dt.datetime(1, 1, 1, tzinfo=UTC), "0001-01-01T00:00:00Z"),
    (dt.datetime(9999, 12, 31, 23, 59, 59, 999999, tzinfo=UTC), "9999-12-31T23:59:59.999999Z"),
])
def test_time_text_and_round_trip(when, text):
    bar = OhlcvBar(open_time=when)
    assert f"open_time: Some({text})" in str(bar)
    assert bar.open_time == when and bar.open_time.tzinfo is UTC


@pytest.mark.parametrize("value, text", [
    (0.0001, "0.0001"), (0.00001, "1e-5"), (-0.0, "-0.0"), (1.5e-7, "1.5e-7"), (-2.5e20, "-2.5e20"),
    (123456789.125, "123456789.125"), (float("inf"), "inf"), (float("-inf"), "-inf"), (0.1, "0.1"),
])
def test_number_text(value, text):
    assert f"open: {text}," in str(OhlcvBar(open=value))


@pytest.mark.parametrize("value, stored", [
    (1, 1.0), (True, 1.0), (Floaty(2.5), 2.5), (Index(7), 7.0), (float("nan"), None), (None, None),
])
def test_number_conversions(value, stored):
    got = OhlcvBar(open=value).open
    assert (math.isnan(got) if stored is None else got == stored)


@pytest.mark.parametrize("kwargs, error, message", [
    ({"open": "1.5"}, TypeError, "argument 'open': must be real number, not str"),  # text is refused, not parsed
    ({"volume": []}, TypeError, "argument 'volume': must be real number, not list"),
    ({"open_time": dt.datetime(2024, 1, 1)}, TypeError,
     "argument 'open_time': expected a datetime with non-None tzinfo"),
    ({"close_time": "2024-01-01"}, TypeError, "argument 'close_time': 'str' object cannot be converted to 'datetime'"),
    ({"open_time": dt.date(2024, 1, 1)}, TypeError,
     "argument 'open_time': 'date' object cannot be converted to 'datetime'"),
    ({"open_time": dt.datetime(2024, 1, 1, tzinfo=dt.timezone(dt.timedelta(hours=1)))}, ValueError,
     "expected datetime.timezone.utc"),  # not prefixed
    ({"open": 10**400}, OverflowError, "int too large to convert to float"),
])
def test_constructor_errors(kwargs, error, message):
    with pytest.raises(error) as exc:
        OhlcvBar(**kwargs)
    assert type(exc.value) is error and str(exc.value) == message


def test_constructor_reports_the_first_bad_field():
    with pytest.raises(TypeError, match="argument 'open_time'"):
        OhlcvBar("x", "y", "z")
    with pytest.raises(TypeError, match="argument 'high'"):
        OhlcvBar(None, None, 1.0, "x", "y")


def test_zero_offset_zone_is_utc():
    zero = dt.timezone(dt.timedelta(0), "Z")
    bar = OhlcvBar(open_time=dt.datetime(2024, 1, 1, tzinfo=zero))
    assert bar.open_time == dt.datetime(2024, 1, 1, tzinfo=UTC) and bar.open_time.tzinfo is UTC


def test_setters():
    bar = OhlcvBar(t(1), t(2), 1, 2, 3, 4, 5)
    bar.close = 1
    assert bar.close == 1.0 and type(bar.close) is float
    bar.close_time = None
    assert bar.close_time is None
    bar.open_time = t(5)
    assert bar.open_time == t(5)
    with pytest.raises(TypeError) as exc:
        bar.close = None
    assert str(exc.value) == "argument 'close': must be real number, not NoneType"
    assert bar.close == 1.0  # unchanged by the failed assignment
    with pytest.raises(ValueError):
        bar.open_time = dt.datetime(2024, 1, 1, tzinfo=dt.timezone(dt.timedelta(hours=-5)))
    assert bar.open_time == t(5)
    for name in FIELDS:
        with pytest.raises(AttributeError) as exc:
            delattr(bar, name)
        assert str(exc.value) == "can't delete attribute"


def test_setter_may_run_user_code_that_touches_the_bar():
    bar = OhlcvBar(open=1.0)

    class Sneaky:
        def __float__(self):
            bar.open = 3.0  # the bar must still be free while the value converts
            return 4.0

    bar.high = Sneaky()
    assert (bar.open, bar.high) == (3.0, 4.0)


def test_getters_return_fresh_values():
    bar = OhlcvBar(open_time=t(1))
    assert bar.open_time == bar.open_time and bar.open_time is not bar.open_time


# Merge: (receiver, other) -> expected fields
NaN = float("nan")


@pytest.mark.parametrize("a, b, expected", [
    # b opens earlier: b's open
    (OhlcvBar(t(10), t(11), 1, 5, 1, 2, 10), OhlcvBar(t(9), t(10), 3, 4, 0.5, 3, 20),
     [t(9), t(11), 3, 5, 0.5, 2, 30]),
    # equal open times: the receiver's open; equal close times: the receiver's close
    (OhlcvBar(t(9), t(10), 1, 2, 1, 2, 1), OhlcvBar(t(9), t(10), 7, 8, 7, 8, 1),
     [t(9), t(10), 1, 8, 1, 2, 2]),
    # an absent open time on either side wins, with that bar's open
    (OhlcvBar(t(9), t(10), 1, 2, 1, 2, 1), OhlcvBar(None, t(12), 5, 2, 1, 6, 1),
     [None, t(12), 5, 2, 1, 6, 2]),
    # a present close time beats an absent one
    (OhlcvBar(t(9), None, 1, 2, 1, 2, 1), OhlcvBar(t(10), t(11), 1, 2, 1, 9, 1),
     [t(9), t(11), 1, 2, 1, 9, 2]),
    # NaN counts as missing for high and low; NaN volume poisons the sum
    (OhlcvBar(t(9), t(10), 1, NaN, 2, 1, NaN), OhlcvBar(t(10), t(11), 1, 7, NaN, 1, 5),
     [t(9), t(11), 1, 7, 2, 1, NaN]),
    (OhlcvBar(), OhlcvBar(), [None, None, NaN, NaN, NaN, NaN, NaN]),
])
def test_merge(a, b, expected):
    before = fields(a), fields(b)
    merged = a.merge(b)
    assert same(merged, OhlcvBar(*expected))
    assert same(a, OhlcvBar(*before[0])) and same(b, OhlcvBar(*before[1]))  # neither input changes


def test_merge_with_itself():
    a = OhlcvBar(t(9), t(10), 1, 2, 0.5, 1.5, 10)
    m = a.merge(a)
    assert m is not a and same(m, OhlcvBar(t(9), t(10), 1, 2, 0.5, 1.5, 20))


def test_merge_refuses_other_types():
    with pytest.raises(TypeError) as exc:
        OhlcvBar().merge({"open": 1})
    assert str(exc.value) == "argument 'other': 'dict' object cannot be converted to 'OhlcvBar'"


def test_to_dict_and_from_dict():
    bar = OhlcvBar(t(1), t(2), 1, 2, 0.5, 1.5, NaN)
    d = bar.to_dict()
    assert list(d) == FIELDS
    assert d["open_time"] == t(1) and math.isnan(d["volume"])
    copy = OhlcvBar.from_dict(bar)
    assert copy is not bar and same(copy, bar)
    Row = namedtuple("Row", FIELDS)
    assert same(OhlcvBar.from_dict(Row(**d)), bar)


@pytest.mark.parametrize("obj, error, message", [
    ({}, AttributeError, None),                                   # a dict has no such attributes
    (OhlcvBar().to_dict(), AttributeError, None),
    (namedtuple("R", FIELDS)(None, None, None, 1, 1, 1, 1), TypeError, "must be real number, not NoneType"),
    (namedtuple("R", FIELDS)(dt.datetime(2024, 1, 1), None, 1, 1, 1, 1, 1), TypeError,
     "expected a datetime with non-None tzinfo"),                 # no argument prefix inside a body
])
def test_from_dict_errors(obj, error, message):
    with pytest.raises(error) as exc:
        OhlcvBar.from_dict(obj)
    if message:
        assert str(exc.value) == message
    else:
        assert "open_time" in str(exc.value)


def test_from_dict_reads_attributes_in_order():
    seen = []

    class Probe:
        def __getattr__(self, name):
            seen.append(name)
            return None if name.endswith("time") else 1.0

    OhlcvBar.from_dict(Probe())
    assert seen == FIELDS


def test_signatures():
    assert OhlcvBar.merge.__text_signature__ == "($self, other)"
    assert OhlcvBar.to_dict.__text_signature__ == "($self)"
    assert OhlcvBar.from_dict.__text_signature__ == "(obj)"
    assert OhlcvBar.merge.__doc__ is None
    assert OhlcvBar().merge.__doc__ is None
