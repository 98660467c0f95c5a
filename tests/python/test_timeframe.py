"""Timeframe: parser, texts, spans both ways, and the argument rules of its constructors."""
import datetime as dt

import pytest

from standins import Index
from zelto_core import Timeframe

KINDS = ["years", "months", "weeks", "days", "hours", "minutes", "seconds", "ticks", "ranges"]
MAKERS = ["Years", "Months", "Weeks", "Days", "Hours", "Minutes", "Seconds", "Ticks", "Ranges"]
LETTERS = "YMWDhmsTR"


def kind_of(tf):
    """(kind, count) read through the public getters; ("unknown", None) for Unknown."""
    found = [(k, getattr(tf, k)) for k in KINDS if getattr(tf, k) is not None]
    assert len(found) <= 1
    if tf.unknown:
        assert not found
        return ("unknown", None)
    return found[0]


@pytest.mark.parametrize("text, expected", [
    ("1D", ("days", 1)),
    ("15m", ("minutes", 15)),
    ("15M", ("months", 15)),          # units are case-sensitive
    ("4h", ("hours", 4)),
    ("h4", ("hours", 4)),             # digits and unit in any order
    ("D15", ("days", 15)),
    ("1D5", ("days", 15)),
    ("007D", ("days", 7)),            # leading zeros
    ("0h", ("hours", 0)),
    ("18446744073709551615s", ("seconds", 2**64 - 1)),
    ("3W", ("weeks", 3)), ("2Y", ("years", 2)), ("5T", ("ticks", 5)), ("100R", ("ranges", 100)),
    ("4H", ("unknown", None)),        # no upper-case hours
    ("1d", ("unknown", None)),        # no lower-case days
    ("D", ("unknown", None)),         # no digits
    ("12", ("unknown", None)),        # no unit
    (" 1D", ("unknown", None)),       # unit text of two characters
    ("1.5h", ("unknown", None)),
    ("-1D", ("unknown", None)),
    ("1min", ("unknown", None)),
    ("184467440737095516150s", ("unknown", None)),  # one digit more than 64 bits hold
    ("\u00bdD", ("unknown", None)),   # a vulgar fraction is numeric but not a digit
    ("\u0661D", ("unknown", None)),   # Arabic-Indic one
    ("\uff11D", ("unknown", None)),   # full-width one
    ("1\u00b2D", ("unknown", None)),  # superscript two goes to the count text and spoils it
    ("1D\u2160", ("unknown", None)),  # Roman numeral one (Nl) also goes to the count text
    ("", ("unknown", None)),
    ("?", ("unknown", None)),
])
def test_from_str(text, expected):
    assert kind_of(Timeframe.from_str(text)) == expected


@pytest.mark.parametrize("maker, letter", list(zip(MAKERS, LETTERS)))
@pytest.mark.parametrize("count", [0, 1, 15, 2**64 - 1])
def test_display_text_parses_back(maker, letter, count):
    tf = getattr(Timeframe, maker)(count)
    assert str(tf) == f"{count}{letter}"
    assert repr(tf) == f"{maker}({count})"
    assert kind_of(Timeframe.from_str(str(tf))) == (maker.lower(), count)


def test_unknown_texts():
    tf = Timeframe.Unknown()
    assert (str(tf), repr(tf)) == ("?", "Unknown")
    assert kind_of(Timeframe.from_str(str(tf))) == ("unknown", None)
    assert all(getattr(tf, k) is None for k in KINDS)
    assert tf.unknown is True and Timeframe.Days(1).unknown is False


@pytest.mark.parametrize("text", ["\ud800", "1\udfffD"])
def test_from_str_lone_surrogate_is_an_encoding_error(text):
    with pytest.raises(UnicodeEncodeError):
        Timeframe.from_str(text)


@pytest.mark.parametrize("span, expected", [
    (dt.timedelta(seconds=59), ("seconds", 59)),
    (dt.timedelta(seconds=59, microseconds=999999), ("seconds", 59)),  # whole seconds, truncated
    (dt.timedelta(seconds=60), ("minutes", 1)),
    (dt.timedelta(hours=36), ("days", 1)),          # the coarsest unit that fits, not the exact one
    (dt.timedelta(days=6, hours=23), ("days", 6)),
    (dt.timedelta(days=7), ("weeks", 1)),
    (dt.timedelta(days=13), ("weeks", 1)),
    (dt.timedelta(days=29), ("weeks", 4)),
    (dt.timedelta(days=30), ("months", 1)),
    (dt.timedelta(days=35), ("months", 1)),
    (dt.timedelta(days=364), ("months", 12)),
    (dt.timedelta(days=365), ("years", 1)),
    (dt.timedelta(days=730), ("years", 2)),
    (dt.timedelta(days=999999999), ("years", 999999999 // 365)),
])
def test_from_duration(span, expected):
    assert kind_of(Timeframe.from_duration(span)) == expected


@pytest.mark.parametrize("span", [
    dt.timedelta(0), dt.timedelta(microseconds=999999), dt.timedelta(seconds=-1), dt.timedelta(days=-400),
    dt.timedelta(microseconds=-1),
])
def test_from_duration_refuses_spans_under_one_second(span):
    with pytest.raises(ValueError) as exc:
        Timeframe.from_duration(span)
    assert str(exc.value) == "Invalid duration"


@pytest.mark.parametrize("tf, expected", [
    (Timeframe.Days(1), dt.timedelta(days=1)),
    (Timeframe.Months(2), dt.timedelta(days=60)),
    (Timeframe.Years(1), dt.timedelta(days=365)),
    (Timeframe.Weeks(3), dt.timedelta(days=21)),
    (Timeframe.Hours(5), dt.timedelta(hours=5)),
    (Timeframe.Minutes(90), dt.timedelta(minutes=90)),
    (Timeframe.Seconds(0), dt.timedelta(0)),
])
def test_duration(tf, expected):
    assert tf.duration == expected


@pytest.mark.parametrize("tf, back", [
    (Timeframe.Weeks(5), ("months", 1)),
    (Timeframe.Days(2), ("days", 2)),
    (Timeframe.Hours(5), ("hours", 5)),
    (Timeframe.Years(3), ("years", 3)),
])
def test_duration_round_trip(tf, back):
    assert kind_of(Timeframe.from_duration(tf.duration)) == back


@pytest.mark.parametrize("tf", [Timeframe.Ticks(5), Timeframe.Ranges(1), Timeframe.Unknown()])
def test_duration_of_bar_counts_is_invalid(tf):
    with pytest.raises(ValueError) as exc:
        tf.duration
    assert str(exc.value) == "Invalid timeframe"


def test_duration_beyond_timedelta_is_an_overflow():
    # 9'223'372'036'854'775 seconds fit the span but not a timedelta (999999999 days at most).
    with pytest.raises(OverflowError):
        Timeframe.Seconds(9_223_372_036_854_775).duration


@pytest.mark.parametrize("tf", [Timeframe.Seconds(9_223_372_036_854_776), Timeframe.Days(2**64 - 1),
                                Timeframe.Years(2**50), Timeframe.Weeks(2**60)])
def test_duration_beyond_span_range_is_fatal(tf):
    with pytest.raises(BaseException) as exc:
        tf.duration
    assert not isinstance(exc.value, Exception)


@pytest.mark.parametrize("value, error, prefixed", [
    (-1, OverflowError, False),        # the interpreter's error, unchanged
    (2**64, OverflowError, False),
    (1.5, TypeError, True),
    ("1", TypeError, True),
    (None, TypeError, True),
])
def test_count_argument_errors(value, error, prefixed):
    with pytest.raises(error) as exc:
        Timeframe.Days(value)
    assert str(exc.value).startswith("argument 'value': ") == prefixed


def test_count_accepts_index_objects_and_keywords():
    assert Timeframe.Hours(Index(3)).hours == 3
    assert Timeframe.Hours(value=4).hours == 4


@pytest.mark.parametrize("call, message", [
    (lambda: Timeframe.Days(), "Timeframe.Days() missing 1 required positional argument: 'value'"),
    (lambda: Timeframe.Days(1, 2), "Timeframe.Days() takes 1 positional argument but 2 were given"),
    (lambda: Timeframe.Days(count=1), "Timeframe.Days() got an unexpected keyword argument 'count'"),
    (lambda: Timeframe.Days(1, value=1), "Timeframe.Days() got multiple values for argument 'value'"),
    (lambda: Timeframe.Unknown(1), "Timeframe.Unknown() takes 0 positional arguments but 1 was given"),
    (lambda: Timeframe.from_str(5), "argument 'timeframe': 'int' object cannot be converted to 'str'"),
    (lambda: Timeframe.from_duration(5), "argument 'duration': 'int' object cannot be converted to 'timedelta'"),
])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as exc:
        call()
    assert str(exc.value) == message


def test_identity_semantics_and_read_only_attributes():
    a = Timeframe.Days(1)
    assert a == a and a != Timeframe.Days(1)
    with pytest.raises(AttributeError):
        a.days = 2
    with pytest.raises(AttributeError):
        del a.days
    assert Timeframe.Days.__text_signature__ == "(value)"
    assert Timeframe.from_str.__text_signature__ == "(timeframe)"
    assert Timeframe.Days.__doc__ is None
