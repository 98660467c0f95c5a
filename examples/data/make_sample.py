"""examples/data/make_sample.py: writes the sample series btc_usd_1h.csv beside this file.

Synthetic hourly BTC/USD-like bars (a seeded random walk, no market data): 30 days from
2024-01-01T00:00:00Z, 720 bars. Deterministic: only random.Random.random() is used, whose sequence
for a given seed Python keeps stable across versions, and the values are rounded for the file.

    python examples/data/make_sample.py [OUT.csv]
"""

import csv
import math
import random
import sys
from datetime import datetime, timedelta, timezone
from pathlib import Path

SEED = 29
START = datetime(2024, 1, 1, tzinfo=timezone.utc)
BARS = 30 * 24
FIRST_OPEN = 42_000.0
HOURLY_VOLATILITY = 0.006  # standard deviation of the hourly log return


def normal(rng: random.Random) -> float:
    """One standard normal draw (Box-Muller), from random() alone."""
    u1 = 1.0 - rng.random()  # (0, 1], so the log is finite
    return math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * rng.random())


def iso(t: datetime) -> str:
    return t.strftime("%Y-%m-%dT%H:%M:%SZ")


def rows():
    rng = random.Random(SEED)
    close = FIRST_OPEN
    for i in range(BARS):
        open_time = START + timedelta(hours=i)
        open_ = close
        close = round(open_ * math.exp(HOURLY_VOLATILITY * normal(rng)), 2)
        high = round(max(open_, close) * (1.0 + 0.002 * abs(normal(rng))), 2)
        low = round(min(open_, close) * (1.0 - 0.002 * abs(normal(rng))), 2)
        volume = round(20.0 + 180.0 * rng.random() * (1.0 + 0.5 * math.sin(i * math.pi / 12.0)), 4)
        yield [iso(open_time), iso(open_time + timedelta(hours=1)), open_, max(high, open_, close),
               min(low, open_, close), close, volume]


def main(argv: list[str]) -> None:
    out = Path(argv[1]) if len(argv) > 1 else Path(__file__).with_name("btc_usd_1h.csv")
    with out.open("w", newline="") as f:
        writer = csv.writer(f, lineterminator="\n")
        writer.writerow(["open_time", "close_time", "open", "high", "low", "close", "volume"])
        writer.writerows(rows())
    print(f"wrote {BARS} bars to {out}")


if __name__ == "__main__":
    main(sys.argv)
