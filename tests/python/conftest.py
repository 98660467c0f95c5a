"""Small shared fixtures for the Python tests."""
import datetime as dt

import pytest

from zelto_core import Ohlcv, OhlcvBar

UTC = dt.timezone.utc


@pytest.fixture(scope="session")
def fatal_error():
    """The library's fatal-error class (its qualified name is not fixed)."""
    with pytest.raises(BaseException) as exc:
        Ohlcv().head(1)
    assert not isinstance(exc.value, Exception)
    return type(exc.value)


@pytest.fixture
def ten_bars():
    """Ten consistent hourly bars from 2024-01-02T00:00Z; bar i has close i and volume 10 + i."""
    start = dt.datetime(2024, 1, 2, tzinfo=UTC)
    hour = dt.timedelta(hours=1)
    return Ohlcv.from_bars([
        OhlcvBar(start + i * hour, start + (i + 1) * hour, i - 0.5, i + 1.0, i - 1.0, float(i), 10.0 + i)
        for i in range(10)
    ])
