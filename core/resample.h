// core/resample.h: the three bucket rules that turn a bar series into merged bars of a target period.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/calendar.h"
#include "core/ohlcv.h"
#include "core/ohlcv_bar.h"
#include "core/timeframe.h"

namespace zelto_core {

/* Every rule reads the bars once, in stored order, without sorting or copying them first, and merges
   each bucket left to right with OhlcvBar::merge (the bucket so far is `self`). Failures throw
   FatalError; the input is never changed. */

/// Groups of n consecutive bars, the last one possibly shorter; n of 0 or 1 copies the bars.
/// Bars without times are accepted.
std::vector<OhlcvBar> resample_by_count(std::span<const OhlcvBar> bars, uint64_t n);

/// Buckets of a fixed span, each starting at the open time of the first bar that did not fit into the
/// bucket before; a bar belongs to the bucket while its open time is earlier than start + span.
/// Every bar must have an open time.
std::vector<OhlcvBar> resample_by_duration(std::span<const OhlcvBar> bars, TimeSpan span);

/// Buckets on the UTC calendar grid of `kind` and count n: runs of consecutive bars with equal keys
/// (aligned_bucket_key) merge, and each finished bucket goes through set_bucket_close_time. A bucket's
/// open_time is its key and its open that of its first bar in stored order.
std::vector<OhlcvBar> resample_aligned_utc(std::span<const OhlcvBar> bars, Timeframe::Kind kind, uint64_t n);

/// The calendar bucket start of a bar opening at t. Only the low 32 bits of n enter the grid: signed
/// for Years, Months, Weeks and Days, unsigned for Hours, Minutes and Seconds; remainders truncate
/// toward zero, so before 1970 a key moves toward 1970 and can lie after t. Unknown gives t itself.
/// Throws FatalError when the remainder is taken with a zero divisor, and for Ticks and Ranges,
/// which have no calendar grid.
DateTime aligned_bucket_key(DateTime t, Timeframe::Kind kind, uint64_t n);

/// A finished calendar bucket: Days and Hours close n days or hours (the full count) after the bucket
/// bar's own open time; every other kind keeps the merged close time.
void set_bucket_close_time(OhlcvBar& bar, Timeframe::Kind kind, uint64_t n);

/// The rule for a target period: Ticks and Ranges by count (align_utc ignored), then the calendar
/// grid when align_utc is set (Unknown included), else the fixed span of the target, which fails
/// with "Unknown timeframe" for Unknown before any bar is read.
std::vector<OhlcvBar> resample(std::span<const OhlcvBar> bars, Timeframe target, bool align_utc);

/// A new store of the resampled bars of `store` (read in place under one lock) with timeframe `target`.
ArcOhlcv resample_store(const ArcOhlcv& store, Timeframe target, bool align_utc);

}  // namespace zelto_core
