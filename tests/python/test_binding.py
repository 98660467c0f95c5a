"""The binding layer's shared rules, seen through the classes: conversions, error paths, references."""
import datetime as dt
import functools
import gc
import sys

import pytest

from standins import FloatRaises, IndexRaises
from zelto_core import Ctx, Ohlcv, OhlcvBar, Timeframe

UTC = dt.timezone.utc


class Boom(Exception):
    pass


@pytest.mark.parametrize("call, error, message", [
    (lambda: OhlcvBar(open=FloatRaises(Boom("from __float__"))), Boom, "from __float__"),  # user errors pass as raised
    (lambda: Timeframe.Days(IndexRaises(ValueError("from __index__"))), ValueError, "from __index__"),  # unchanged
    (lambda: Timeframe.Days(IndexRaises(TypeError("from __index__"))), TypeError, "argument 'value': from __index__"),
])
def test_errors_from_user_code(call, error, message):
    with pytest.raises(error) as exc:
        call()
    assert type(exc.value) is error and str(exc.value) == message


def test_prefixed_type_error_keeps_the_original_as_cause():
    with pytest.raises(TypeError) as exc:
        Timeframe.Days("1")
    assert isinstance(exc.value.__cause__, TypeError)
    assert "argument" not in str(exc.value.__cause__)


def test_prefixed_type_error_cause_keeps_its_traceback():
    # 3.11 holds a pending error's traceback beside the exception, not in it.
    with pytest.raises(TypeError) as exc:
        Timeframe.Days(IndexRaises(TypeError("from __index__")))
    tb = exc.value.__cause__.__traceback__
    assert tb is not None
    while tb.tb_next:
        tb = tb.tb_next
    assert tb.tb_frame.f_code is IndexRaises.__index__.__code__


class AwareButOdd(dt.tzinfo):
    """A zone that refuses comparison: the error of the comparison is what the caller sees."""

    def utcoffset(self, _):
        return dt.timedelta(0)

    def __eq__(self, other):
        raise Boom("no comparing")

    __hash__ = object.__hash__


def test_datetime_zone_comparison_error_passes():
    with pytest.raises(Boom):
        OhlcvBar(open_time=dt.datetime(2024, 1, 1, tzinfo=AwareButOdd()))


def test_datetime_subclass_is_accepted():
    class Stamp(dt.datetime):
        pass

    bar = OhlcvBar(open_time=Stamp(2024, 5, 6, 7, 8, 9, 10, tzinfo=UTC))
    assert bar.open_time == dt.datetime(2024, 5, 6, 7, 8, 9, 10, tzinfo=UTC)
    assert type(bar.open_time) is dt.datetime


def with_field(base, name, value):
    """A subclass of base whose field `name` answers `value`: the fields are read as attributes."""
    return type("Odd", (base,), {name: property(lambda self: value)})


@pytest.mark.parametrize("name, value", [
    ("month", 2**32 + 3),        # would narrow to March
    ("day", -1),
    ("hour", 2**32),
    ("microsecond", 10**15),     # would overflow to nanoseconds below a second
    ("microsecond", 2**62),
    ("microsecond", 1_000_000),
])
def test_datetime_fields_out_of_range_are_refused(name, value):
    odd = with_field(dt.datetime, name, value)(2024, 1, 1, tzinfo=UTC)
    with pytest.raises(ValueError):
        OhlcvBar(open_time=odd)


@pytest.mark.parametrize("name, value", [
    ("days", 10**17),            # days * 86400 overflows 64 bits
    ("days", -(10**17)),
    ("seconds", 2**62),
    ("microseconds", 2**62),
])
def test_timedelta_fields_out_of_range_are_refused(name, value):
    odd = with_field(dt.timedelta, name, value)(1)
    with pytest.raises(ValueError):
        Timeframe.from_duration(odd)


def count_refs(obj, call, n=2000):
    gc.collect()
    before = sys.getrefcount(obj)
    for _ in range(n):
        try:
            call()
        except (TypeError, ValueError, OverflowError, AttributeError):
            pass
    gc.collect()
    return sys.getrefcount(obj) - before


when = dt.datetime(2024, 1, 2, 3, 4, 5, tzinfo=UTC)
bar = OhlcvBar(when, when, 1, 2, 3, 4, 5)
text = "not a number"


@pytest.mark.parametrize("obj, call", [
    (when, lambda: OhlcvBar(when, when)),
    (when, lambda: OhlcvBar(when, "x")),                     # error after a converted argument
    (bar, lambda: bar.merge(bar)),
    (bar, lambda: bar.to_dict()),
    (bar, lambda: OhlcvBar.from_dict(bar)),
    (text, lambda: OhlcvBar(open=text)),                     # the prefixed error path
    (text, lambda: Timeframe.Days(value=text)),
    (text, lambda: Timeframe.from_str(text)),
    (UTC, lambda: bar.open_time),
    (bar, lambda: setattr(bar, "close", bar)),
])
def test_no_reference_leaks(obj, call):
    assert count_refs(obj, call) == 0


@pytest.mark.parametrize("call, message", [
    (lambda: OhlcvBar(**{f"k{i}": 1 for i in range(20)}), "OhlcvBar() got an unexpected keyword argument 'k0'"),
    (lambda: OhlcvBar(*range(20)), "OhlcvBar() takes from 0 to 7 positional arguments but 20 were given"),
    (lambda: OhlcvBar(None, open_time=None), "OhlcvBar() got multiple values for argument 'open_time'"),
    (lambda: OhlcvBar().merge(other=OhlcvBar(), x=1), "OhlcvBar.merge() got an unexpected keyword argument 'x'"),
])
def test_constructor_and_method_argument_errors(call, message):
    with pytest.raises(TypeError) as exc:
        call()
    assert str(exc.value) == message


def twin(qualname, params):
    """A Python function of the same signature, whose errors are the interpreter's own wording."""
    namespace = {}
    exec(f"def f({params}): pass", namespace)
    f = namespace["f"]
    f.__qualname__ = qualname
    return f


BAR_PARAMS = "open_time=None, close_time=None, open=None, high=None, low=None, close=None, volume=None"
DAYS = (Timeframe.Days, twin("Timeframe.Days", "value"))
UNKNOWN = (Timeframe.Unknown, twin("Timeframe.Unknown", ""))
CTOR = (OhlcvBar, twin("OhlcvBar", BAR_PARAMS))
MERGE = (OhlcvBar().merge, functools.partial(twin("OhlcvBar.merge", "self, other"), None))
# copy() and ref() are one function in two rows: each names itself.
COPY = (Ohlcv().copy, functools.partial(twin("Ohlcv.copy", "self"), None))
REF = (Ohlcv().ref, functools.partial(twin("Ohlcv.ref", "self"), None))
CTX = (Ctx, twin("Ctx", "ohlcv=None, sym=None"))


@pytest.mark.parametrize("pair, args, kwargs", [
    (DAYS, (1, 2), {"x": 3}),               # an unknown keyword is reported before surplus positionals
    (DAYS, (1, 2), {"value": 3}),           # so is a keyword that repeats a position
    (DAYS, (), {}),
    (UNKNOWN, (1,), {}),
    (CTOR, (None,) * 8, {"open": 1}),
    (CTOR, (None,) * 8, {"zz": 1}),
    (CTOR, tuple(range(20)), {}),
    (CTOR, (), {1: 2}),                     # the constructor's dict reaches us unchecked by the interpreter
    (CTOR, (), {"open": 1, (1, 2): 2}),
    (MERGE, (1, 2), {"x": 1}),
    (MERGE, (1, 2), {}),
    (MERGE, (), {}),
    (MERGE, (), {1: 2}),
    (COPY, (1,), {}),
    (REF, (1,), {}),
    (REF, (), {"x": 1}),
    (CTX, (None, None, None), {}),
    (CTX, (None,), {"ohlcv": None}),
    (CTX, (), {"size": 1}),
])
def test_argument_errors_read_as_the_interpreters(pair, args, kwargs):
    ours, python = pair
    with pytest.raises(TypeError) as expected:
        python(*args, **kwargs)
    with pytest.raises(TypeError) as exc:
        ours(*args, **kwargs)
    assert str(exc.value) == str(expected.value)


def test_keywords_by_name_and_position_mix():
    b = OhlcvBar(when, None, 1.0, close=4.0, volume=2)
    assert (b.open_time, b.close_time, b.open, b.close, b.volume) == (when, None, 1.0, 4.0, 2.0)


@pytest.mark.parametrize("when", [
    dt.datetime(1, 1, 1, tzinfo=UTC),
    dt.datetime(1969, 12, 31, 23, 59, 59, 999999, tzinfo=UTC),
    dt.datetime(2024, 2, 29, 12, 30, 45, 65536, tzinfo=UTC),   # microseconds above 16 bits
    dt.datetime(9999, 12, 31, 23, 59, 59, 999999, tzinfo=UTC),
])
def test_datetimes_round_trip_exactly(when):
    got = OhlcvBar(open_time=when).open_time
    assert got == when and got.tzinfo is UTC and type(got) is dt.datetime


def test_times_beyond_year_9999_reach_python_as_the_interpreters_error():
    last_day = OhlcvBar(open_time=dt.datetime(9999, 12, 31, 5, tzinfo=UTC))
    bucket = Ohlcv.from_bars([last_day]).resample(Timeframe.Days(1), True)[0]
    assert "close_time: Some(+10000-01-01T00:00:00Z)" in str(bucket)
    with pytest.raises(ValueError, match="year 10000 is out of range"):
        bucket.close_time
