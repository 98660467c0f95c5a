"""Ohlcv.resample: bar-count groups, fixed spans, the UTC calendar grid, failures and independence."""
import datetime as dt
import math
import re

import pytest

from zelto_core import Ohlcv, OhlcvBar, Timeframe

UTC = dt.timezone.utc
EPOCH = dt.date(1970, 1, 1)
FIRST_MONDAY = dt.date(1970, 1, 5)
TF = Timeframe


def t(y, mo, d, h=0, mi=0, s=0, us=0):
    return dt.datetime(y, mo, d, h, mi, s, us, tzinfo=UTC)


def hm(h, mi=0, s=0, us=0):
    return t(2024, 1, 2, h, mi, s, us)


def series(open_times, close_times=None, start=1.0):
    """Bars with open = close = start + i, high = open + 0.5, low = open - 0.5 and volume 1."""
    close_times = close_times or [None] * len(open_times)
    return Ohlcv.from_bars([OhlcvBar(ot, ct, start + i, start + i + 0.5, start + i - 0.5, start + i, 1.0)
                            for i, (ot, ct) in enumerate(zip(open_times, close_times))])


def rows(o):
    return [(b.open_time, b.close_time, b.open, b.high, b.low, b.close, b.volume) for b in o.bars]


def texts(o):
    """The bars' text forms: equal also where a field is NaN."""
    return [str(b) for b in o.bars]


@pytest.fixture(scope="module")
def fatal():
    """The library's fatal-error class (its qualified name is not fixed)."""
    with pytest.raises(BaseException) as exc:
        Timeframe.Days(2**64 - 1).duration
    assert not isinstance(exc.value, Exception)
    return type(exc.value)


# ---- worked examples: exact open and close times -------------------------------------------------

H = dt.timedelta(hours=1)
Q = dt.timedelta(minutes=15)


@pytest.mark.parametrize("tf, align, opens, closes, want_opens, want_closes", [
    # Fixed span: each bucket starts at its first bar, not on the hour; close times are merged.
    (TF.Hours(1), False, [hm(9, 30), hm(9, 45), hm(10, 15), hm(10, 35), hm(12)], Q,
     [hm(9, 30), hm(10, 35), hm(12)], [hm(10, 30), hm(10, 50), hm(12, 15)]),
    # Aligned: keys on the hour, and each hour bucket closes one hour after its key.
    (TF.Hours(1), True, [hm(9, 30), hm(9, 45), hm(10, 15), hm(10, 35), hm(12)], Q,
     [hm(9), hm(10), hm(12)], [hm(10), hm(11), hm(13)]),
    # The 20 o'clock bucket of Hours(5) reaches into the next day.
    (TF.Hours(5), True, [hm(23, 10)], None, [hm(20)], [t(2024, 1, 3, 1)]),
    # Four six-hour bars make one day, closing at the next midnight.
    (TF.Days(1), True, [hm(0), hm(6), hm(12), hm(18)], dt.timedelta(hours=6),
     [hm(0)], [t(2024, 1, 3)]),
    # Sunday belongs to the week of the Monday before; Weeks keep the merged close time.
    (TF.Weeks(1), True, [t(2024, 1, 7), t(2024, 1, 8)], H,
     [t(2024, 1, 1), t(2024, 1, 8)], [t(2024, 1, 7, 1), t(2024, 1, 8, 1)]),
    # Weeks(2): 2024-01-01 is week 2817 after 1970-01-05, so it shares the bucket of 2023-12-25.
    (TF.Weeks(2), True, [t(2023, 12, 25), t(2024, 1, 1), t(2024, 1, 8), t(2024, 1, 15)], H,
     [t(2023, 12, 25), t(2024, 1, 8)], [t(2024, 1, 1, 1), t(2024, 1, 15, 1)]),
    (TF.Months(3), True, [t(2024, 1, 5), t(2024, 2, 5), t(2024, 3, 31), t(2024, 4, 1)], H,
     [t(2024, 1, 1), t(2024, 4, 1)], [t(2024, 3, 31, 1), t(2024, 4, 1, 1)]),
    (TF.Years(2), True, [t(2023, 6, 1), t(2024, 6, 1)], H,
     [t(2022, 1, 1), t(2024, 1, 1)], [t(2023, 6, 1, 1), t(2024, 6, 1, 1)]),
    # 10:14:59 and 10:00 share a quarter; 10:15 opens the next one.
    (TF.Minutes(15), True, [hm(10, 14, 59), hm(10), hm(10, 15)], None,
     [hm(10), hm(10, 15)], [None, None]),
    # The fraction of the second is dropped from the key.
    (TF.Seconds(10), True, [hm(10, 0, 9, 999000)], None, [hm(10)], [None]),
    # Unsorted input: only consecutive equal keys merge, so day 1 appears twice.
    (TF.Days(1), True, [t(2024, 1, 1, 6), t(2024, 1, 2, 6), t(2024, 1, 1, 7)], None,
     [t(2024, 1, 1), t(2024, 1, 2), t(2024, 1, 1)], [t(2024, 1, 2), t(2024, 1, 3), t(2024, 1, 2)]),
    # Before 1970 the day grid moves toward it: 1969-12-31 joins the bucket keyed 1970-01-01.
    (TF.Days(2), True, [t(1969, 12, 31), t(1970, 1, 1), t(1970, 1, 2)], None,
     [t(1970, 1, 1)], [t(1970, 1, 3)]),
    # Unknown aligned: only runs of identical open times merge.
    (TF.Unknown(), True, [hm(9), hm(9), hm(10), hm(9)], None, [hm(9), hm(10), hm(9)], [None] * 3),
    # A zero span without alignment: one bucket per bar while the open times never decrease.
    (TF.Days(0), False, [hm(9), hm(9), hm(10)], None, [hm(9), hm(9), hm(10)], [None] * 3),
    # A bar whose open time equals the end opens the next bucket.
    (TF.Minutes(15), False, [hm(9), hm(9, 14, 59, 999999), hm(9, 15)], None, [hm(9), hm(9, 15)], [None] * 2),
])
def test_worked_examples(tf, align, opens, closes, want_opens, want_closes):
    if isinstance(closes, dt.timedelta):
        closes = [o + closes for o in opens]
    r = series(opens, closes).resample(tf, align)
    assert r.open_time == want_opens
    assert r.close_time == want_closes
    assert repr(r.timeframe) == repr(tf)


def test_day_bucket_prices():
    opens = [hm(0), hm(6), hm(12), hm(18)]
    bars = [OhlcvBar(o, o + dt.timedelta(hours=6), op, hi, lo, cl, v)
            for o, op, hi, lo, cl, v in zip(opens, [10, 11, 12, 13], [15, 19, 14, 16], [9, 8, 10, 12],
                                            [11, 12, 13, 14], [1, 2, 3, 4])]
    r = Ohlcv.from_bars(bars).resample(Timeframe.Days(1), True)
    assert rows(r) == [(hm(0), t(2024, 1, 3), 10.0, 19.0, 8.0, 14.0, 10.0)]


def test_day_bucket_without_close_times_keeps_first_close():
    # A missing close time never wins the merge, so the close stays the first bar's.
    r = series([hm(0), hm(6), hm(12)]).resample(Timeframe.Days(1), True)
    assert rows(r) == [(hm(0), t(2024, 1, 3), 1.0, 3.5, 0.5, 1.0, 3.0)]


def test_key_before_1970_keeps_the_first_bar_open():
    r = series([t(1969, 12, 31), t(1970, 1, 1), t(1970, 1, 2)]).resample(Timeframe.Days(2), True)
    assert rows(r) == [(t(1970, 1, 1), t(1970, 1, 3), 1.0, 3.5, 0.5, 1.0, 3.0)]


# ---- the calendar grid against the stdlib ----------------------------------------------------------

def trunc_rem(a, n):
    r = abs(a) % abs(n)
    return r if a >= 0 else -r


def calendar_key(d, kind, n):
    """The bucket start of date d, counting from 1970 with the truncating remainder."""
    if kind == "days":
        if n == 1:
            return d
        i = (d - EPOCH).days
        return d - dt.timedelta(days=trunc_rem(i, n))
    if kind == "weeks":
        monday = d - dt.timedelta(days=d.weekday())
        if n == 1:
            return monday
        w = (monday - FIRST_MONDAY).days // 7
        return monday - dt.timedelta(weeks=trunc_rem(w, n))
    if kind == "months":
        m = 12 * (d.year - 1970) + d.month - 1
        k = m - trunc_rem(m, n)
        return dt.date(1970 + k // 12, k % 12 + 1, 1)
    y = d.year - trunc_rem(d.year - 1970, n)
    return dt.date(y, 1, 1)


@pytest.mark.parametrize("kind, n", [
    ("days", 1), ("days", 2), ("days", 7),      # days: 1 takes no remainder
    ("weeks", 1), ("weeks", 2), ("weeks", 3),   # weeks count from Monday 1970-01-05
    ("months", 3), ("months", 5),               # 5 does not divide a year
    ("years", 2), ("years", 3),                 # years before 1970 move toward it
])
def test_calendar_grid_across_1970(kind, n):
    days = [dt.date(1966, 1, 1) + dt.timedelta(days=i) for i in range(365 * 8)]  # 1966 to 1973, daily
    o = series([dt.datetime.combine(d, dt.time(12), UTC) for d in days])
    r = o.resample(getattr(Timeframe, kind.capitalize())(n), True)
    keys = [calendar_key(d, kind, n) for d in days]
    firsts = [i for i, k in enumerate(keys) if i == 0 or keys[i - 1] != k]  # runs of equal keys merge
    assert [x.date() for x in r.open_time] == [keys[i] for i in firsts]
    # Each bucket opens with its first bar, also where bars before 1970 precede their key.
    assert r.open == [o.open[i] for i in firsts]
    assert all(x.time() == dt.time(0) for x in r.open_time)
    assert sum(r.volume) == len(days)
    if kind == "weeks":
        assert all(x.weekday() == 0 for x in r.open_time)  # every key is a Monday
    if kind == "days":
        assert r.close_time == [x + dt.timedelta(days=n) for x in r.open_time]


# ---- by bar count -------------------------------------------------------------------------------

@pytest.fixture
def ten():
    return series([hm(9, i) for i in range(10)])


@pytest.mark.parametrize("tf, groups", [
    (TF.Ticks(3), [(0, 3), (3, 6), (6, 9), (9, 10)]),  # the last group holds the rest
    (TF.Ticks(1), [(i, i + 1) for i in range(10)]),    # 1 copies
    (TF.Ticks(0), [(i, i + 1) for i in range(10)]),    # 0 copies too
    (TF.Ranges(20), [(0, 10)]),                        # more than the bars: one group
    (TF.Ranges(10), [(0, 10)]),
])
@pytest.mark.parametrize("align", [False, True])  # align_utc makes no difference
def test_by_count(ten, tf, groups, align):
    bars = ten.bars
    r = ten.resample(tf, align)
    want = []
    for a, b in groups:
        m = bars[a]
        for x in bars[a + 1:b]:
            m = m.merge(x)
        want.append((m.open_time, m.close_time, m.open, m.high, m.low, m.close, m.volume))
    assert rows(r) == want
    assert repr(r.timeframe) == repr(tf)


def test_by_count_accepts_bars_without_times():
    o = Ohlcv.from_bars([OhlcvBar(open=1, volume=1), OhlcvBar(open=2, volume=2), OhlcvBar(open=3, volume=4)])
    assert [b.volume for b in o.resample(Timeframe.Ticks(2), False).bars] == [3.0, 4.0]


# ---- empty series -------------------------------------------------------------------------------

@pytest.mark.parametrize("tf", [
    TF.Ticks(3), TF.Ranges(0), TF.Hours(1), TF.Days(0), TF.Weeks(2), TF.Months(0), TF.Years(5),
    TF.Seconds(2**32),  # a zero divisor is only found when the first bar is keyed
])
@pytest.mark.parametrize("align", [False, True])
def test_empty_series_gives_empty_result_with_target(tf, align):
    r = Ohlcv().resample(tf, align)
    assert len(r) == 0
    assert repr(r.timeframe) == repr(tf)


def test_empty_series_unknown_aligned():
    r = Ohlcv().resample(Timeframe.Unknown(), True)
    assert len(r) == 0 and r.timeframe.unknown


# ---- failures ------------------------------------------------------------------------------------

NO_OPEN = OhlcvBar(close_time=hm(9), open=1)


@pytest.mark.parametrize("bars, tf, align, msg", [
    # Unknown without alignment fails even on no bars.
    ([], TF.Unknown(), False, "Unknown timeframe"),
    ([hm(9)], TF.Unknown(), False, "Unknown timeframe"),
    # The span is formed before any bar is read.
    ([], TF.Years(2**64 - 1), False, "time span out of bounds"),
    ([hm(9)], TF.Seconds(2**63), False, "time span out of bounds"),
    # The fixed-span rule needs an open time on every bar, the first and the later ones.
    ([NO_OPEN], TF.Hours(1), False, "Bar must have an open time"),
    ([hm(9), NO_OPEN], TF.Hours(1), False, "Bar must have an open time"),
    # The calendar rule too, with the generic text of a missing value.
    ([NO_OPEN], TF.Days(1), True, None),
    ([hm(9), NO_OPEN], TF.Unknown(), True, None),
    # A zero divisor: a count of 0, or one whose low 32 bits are all zero.
    ([hm(9)], TF.Days(0), True, "divisor of zero"),
    ([hm(9)], TF.Hours(0), True, "divisor of zero"),
    ([hm(9)], TF.Weeks(2**32), True, "divisor of zero"),
    ([hm(9)], TF.Minutes(5 * 2**32), True, "divisor of zero"),
    # Close times use the full count: 2^32 + 1 days reads as a 1-day grid but closes past year 262143.
    ([hm(9)], TF.Days(2**32 + 1), True, "date-time overflow"),
    ([hm(9)], TF.Hours(2**62 + 1), True, "time span out of bounds"),  # 1-hour grid, huge span
    # A bucket end beyond the date-time range.
    ([t(9999, 1, 1), t(9999, 1, 2)], TF.Seconds(9_223_372_036_854_775), False, "date-time overflow"),
])
def test_failures(fatal, bars, tf, align, msg):
    o = Ohlcv.from_bars([b if isinstance(b, OhlcvBar) else OhlcvBar(open_time=b, open=1) for b in bars])
    before = texts(o)
    with pytest.raises(fatal) as exc:
        o.resample(tf, align)
    if msg == "Bar must have an open time":
        assert str(exc.value) == msg
    elif msg:
        assert msg in str(exc.value)
    # The read lock is released and the source is untouched and usable.
    assert texts(o) == before
    o.push(OhlcvBar(open_time=hm(11)))
    assert len(o) == len(bars) + 1


@pytest.mark.parametrize("args, kwargs, name", [
    ((Timeframe.Days(1), 1), {}, "align_utc"),          # an int is not a bool
    (("1D", True), {}, "timeframe"),                      # a text is not a Timeframe
    ((None, True), {}, "timeframe"),
    (("1D", 1), {}, "timeframe"),                         # timeframe is converted first
    ((), {"timeframe": Timeframe.Days(1), "align_utc": "yes"}, "align_utc"),
])
def test_argument_types(args, kwargs, name):
    with pytest.raises(TypeError, match=re.escape(f"argument '{name}': ")):
        series([hm(9)]).resample(*args, **kwargs)


def test_arguments_by_keyword_and_numpy_bool():
    np = pytest.importorskip("numpy")
    o = series([hm(9, 30), hm(9, 45)])
    assert o.resample(align_utc=np.bool_(True), timeframe=Timeframe.Hours(1)).open_time == [hm(9)]
    with pytest.raises(TypeError):
        o.resample(Timeframe.Hours(1))  # both are required


# ---- independence of the result ---------------------------------------------------------------------

@pytest.mark.parametrize("tf, align", [(TF.Ticks(1), False), (TF.Hours(1), True), (TF.Hours(1), False)])
def test_result_is_a_new_store(tf, align):
    o = series([hm(9), hm(9, 30), hm(10)])
    o.timeframe = Timeframe.Minutes(30)
    before = rows(o)
    r = o.resample(tf, align)
    got = rows(r)
    assert rows(o) == before and repr(o.timeframe) == "Minutes(30)"  # the source is unchanged
    o.push(OhlcvBar(open_time=hm(11), open=9))
    o.sort(False)
    o.timeframe = Timeframe.Days(1)
    assert rows(r) == got and repr(r.timeframe) == repr(tf)
    r.clear()
    assert len(o) == 4
