// core/ohlcv.h: the shared bar store (ArcOhlcv), the bar-reader interface over it, and bars from columns.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/calendar.h"
#include "core/ohlcv_bar.h"
#include "core/rw_lock.h"
#include "core/timeframe.h"

namespace zelto_core {

/// A bar series: the bars in stored order (no ordering, uniqueness or gap rule) and their period.
struct Ohlcv {
    std::vector<OhlcvBar> bars;
    Timeframe timeframe;  ///< Unknown unless set

    /// Ohlcv { bars: [OhlcvBar { ... }, ...], timeframe: Days(1) }
    std::string debug_text() const;
};

/// Messages of the consistency check; empty when the series is consistent.
using SanityReport = std::vector<std::string>;

/// What OhlcvReader::copy_bars read: the bars it copied, and the store's bar count and version then.
struct BarRange {
    size_t copied = 0;
    uint64_t count = 0;
    /// A number that every change of the store replaces with one that no store of the process has had:
    /// the same number means the same bars and timeframe.
    uint64_t version = 0;
    /// Where the store keeps its version, valid while the reader lives: a caller tells whether what it
    /// copied is still current with one load, taking no lock.
    const std::atomic<uint64_t>* version_source = nullptr;
};

/* The abstract bar source. Everything above the store that only reads bars reads them through this
   interface. Every operation takes the store's lock itself, so a caller must hold none of it. The
   operations carry the names the bar-reader interface gives them (bar, at, slice, clone_box, as_any,
   ...), so that each can be found by its name there. The column dict is not among them: it needs the
   interpreter, so the glue builds it (ohlcv_py::to_dict) from one bars() snapshot, so that its columns
   agree bar by bar. */
class OhlcvReader {
public:
    virtual ~OhlcvReader() = default;

    /// ArcOhlcv { inner: RwLock { data: <record text or <locked>>, poisoned: false, .. } }
    virtual std::string debug_fmt() const = 0;
    /// The number of bars.
    virtual uint64_t len() const = 0;
    /// A copy of bar `index`, or none when index >= len.
    virtual std::optional<OhlcvBar> bar(uint64_t index) const = 0;
    /// A copy of a bar, negative indexes counting from the end (-1 is the last), or none.
    virtual std::optional<OhlcvBar> at(int32_t index) const = 0;
    /// Copies of bars [start, end); FatalError when start > end or end > len (nothing is clamped).
    virtual std::vector<OhlcvBar> slice(uint64_t start, uint64_t end) const = 0;
    /// Copies of all bars, taken under one read lock.
    virtual std::vector<OhlcvBar> bars() const = 0;
    /// Copies of bars from `start` on into `out`, as many as exist and fit, with the bar count and the
    /// version, all under one read lock: what a cursor reads ahead of itself.
    virtual BarRange copy_bars(uint64_t start, std::span<OhlcvBar> out) const = 0;
    /// A new boxed reader: one more handle on the same store.
    virtual std::unique_ptr<OhlcvReader> clone_box() const = 0;
    /// A type-identifiable view: holds a `const ArcOhlcv*` for the store's handle.
    virtual std::any as_any() const = 0;
    /// One field of every bar, in stored order.
    virtual std::vector<OptTime> open_time() const = 0;
    virtual std::vector<OptTime> close_time() const = 0;
    virtual std::vector<double> open() const = 0;
    virtual std::vector<double> high() const = 0;
    virtual std::vector<double> low() const = 0;
    virtual std::vector<double> close() const = 0;
    virtual std::vector<double> volume() const = 0;
    /// None for a consistent series, else the messages in the order found.
    virtual std::optional<SanityReport> sanity_check() const = 0;
    /// Index of the first bar (stored order) whose open_time equals t; bars without one are skipped.
    virtual std::optional<uint64_t> find_open_time_eq(DateTime t) const = 0;
    /// Index of the first bar (stored order, not the earliest time) whose open_time is at or after t.
    virtual std::optional<uint64_t> find_open_time_geq(DateTime t) const = 0;
};

/// A counted handle on one lock-protected Ohlcv record. Copying a handle shares the record; the record
/// goes with the last handle. Handles may be copied, sent to and dropped on any thread.
///
/// Lock rules: the lock is held only for the copy or the change itself, never while Python runs, and is
/// not re-entrant: the function given to read() or write() must not call any operation of the same
/// store. A FatalError (or any exception) that leaves write() poisons the store for good: every later
/// access, through any handle, takes and releases the lock and then fails with FatalError.
class ArcOhlcv final : public OhlcvReader {
public:
    /// A new store holding bars and timeframe; not poisoned.
    static ArcOhlcv new_store(std::vector<OhlcvBar> bars, Timeframe timeframe);
    /// A new store with timeframe Unknown.
    static ArcOhlcv from_bars(std::vector<OhlcvBar> bars);
    /// A new empty store of unknown period.
    ArcOhlcv() : ArcOhlcv(from_bars({})) {}

    ArcOhlcv(const ArcOhlcv&) = default;
    ArcOhlcv& operator=(const ArcOhlcv&) = default;
    ArcOhlcv(ArcOhlcv&&) noexcept = default;  // leaves the source without a store: only destroy or assign it
    ArcOhlcv& operator=(ArcOhlcv&&) noexcept = default;

    /// Runs f(const std::vector<OhlcvBar>&, Timeframe) under one read lock and returns its result.
    /// The vector is the store's own: copy what must outlive the call.
    template <class F>
    auto read(F&& f) const {
        std::shared_lock lock(inner_->lock);
        if (inner_->poisoned.load(std::memory_order_relaxed)) [[unlikely]]
            fatal_poisoned();
        return std::forward<F>(f)(std::as_const(inner_->record.bars), inner_->record.timeframe);
    }

    /// Runs f(std::vector<OhlcvBar>&, Timeframe&) under the write lock and returns its result.
    template <class F>
    auto write(F&& f) const {
        std::unique_lock lock(inner_->lock);
        inner_->version.store(next_version(), std::memory_order_release);  // also when f fails
        if (inner_->poisoned.load(std::memory_order_relaxed)) [[unlikely]]
            fatal_poisoned();
        try {
            return std::forward<F>(f)(inner_->record.bars, inner_->record.timeframe);
        } catch (...) {
            // The change may be half done; nobody may read it again.
            inner_->poisoned.store(true, std::memory_order_relaxed);
            throw;
        }
    }

    Timeframe timeframe() const;
    void set_timeframe(Timeframe timeframe) const;

    /* New stores cut out of this one: copies of a range of the bars and this store's timeframe, the
       range resolved against the length read under the same lock. */

    /// Bars [start, stop) with Python's bounds of a slice of positive step: negative bounds count from
    /// the end, both are clamped to [0, len]; a step above 1 takes every bar all the same. FatalError
    /// for a negative step and for a start after the stop.
    ArcOhlcv slice_by(int64_t start, int64_t stop, int64_t step) const;
    /// The first `count` bars; FatalError when there are fewer.
    ArcOhlcv head(uint64_t count) const;
    /// The last min(count, len) bars.
    ArcOhlcv tail(uint64_t count) const;

    /* Changes in place, each under one write lock. */

    /// Appends copies of `more` (a copy taken before, so that a store may extend itself).
    void extend(const std::vector<OhlcvBar>& more) const;
    void push(const OhlcvBar& bar) const;
    /// sort_bars on the stored bars.
    void sort(bool ascending) const;
    void reverse() const;
    /// Removes every bar; the timeframe stays.
    void clear() const;
    /// Removes and returns the last bar; none when empty.
    std::optional<OhlcvBar> pop() const;
    /// Removes and returns the first bar, moving the others up; none when empty.
    std::optional<OhlcvBar> shift() const;

    /// Whether both handles share one store.
    bool same_store(const ArcOhlcv& other) const noexcept { return inner_ == other.inner_; }
    /// The number of handles on the store.
    long use_count() const noexcept { return inner_.use_count(); }
    bool is_poisoned() const noexcept { return inner_->poisoned.load(std::memory_order_relaxed); }

    std::string debug_fmt() const override;
    uint64_t len() const override;
    std::optional<OhlcvBar> bar(uint64_t index) const override;
    std::optional<OhlcvBar> at(int32_t index) const override;
    std::vector<OhlcvBar> slice(uint64_t start, uint64_t end) const override;
    std::vector<OhlcvBar> bars() const override;
    BarRange copy_bars(uint64_t start, std::span<OhlcvBar> out) const override;
    std::unique_ptr<OhlcvReader> clone_box() const override;
    std::any as_any() const override;
    std::vector<OptTime> open_time() const override;
    std::vector<OptTime> close_time() const override;
    std::vector<double> open() const override;
    std::vector<double> high() const override;
    std::vector<double> low() const override;
    std::vector<double> close() const override;
    std::vector<double> volume() const override;
    std::optional<SanityReport> sanity_check() const override;
    std::optional<uint64_t> find_open_time_eq(DateTime t) const override;
    std::optional<uint64_t> find_open_time_geq(DateTime t) const override;

private:
    struct Store {
        RwLock lock;
        std::atomic<bool> poisoned{false};  ///< set once, never cleared
        std::atomic<uint64_t> version{0};   ///< replaced under the write lock
        Ohlcv record;
    };

    explicit ArcOhlcv(std::shared_ptr<Store> inner) : inner_(std::move(inner)) {}
    [[noreturn]] static void fatal_poisoned();
    /// The next number of a process-wide count, so that no two store states share a version.
    static uint64_t next_version() noexcept;
    /// A new store of bars [bounds(len)) and this timeframe, resolved and copied under one read lock.
    template <class Bounds>
    ArcOhlcv cut(Bounds&& bounds) const;

    std::shared_ptr<Store> inner_;
};

/// Bars from seven optional columns, consumed. The bar count is the length of the first present column
/// in this order; every present column must have it (FatalError naming the first that has not).
/// Absent numeric columns give NaN, absent time columns no time.
std::vector<OhlcvBar> zip_ohlcv_bars(std::optional<std::vector<OptTime>> open_time,
                                     std::optional<std::vector<OptTime>> close_time,
                                     std::optional<std::vector<double>> open, std::optional<std::vector<double>> high,
                                     std::optional<std::vector<double>> low, std::optional<std::vector<double>> close,
                                     std::optional<std::vector<double>> volume);

/// FatalError unless start <= end <= n: the range rule of every copy of a part of the bars.
void check_range(uint64_t start, uint64_t end, uint64_t n);

/// Copies of bars [start, end) after check_range.
std::vector<OhlcvBar> copy_range(const std::vector<OhlcvBar>& bars, uint64_t start, uint64_t end);

/// A bound of a Python slice of positive step resolved against n, as slice.indices(n) does: negative
/// counts from the end, the result is clamped to [0, n].
uint64_t clamp_slice_bound(int64_t bound, uint64_t n) noexcept;

/// The consistency check of a series, in stored order; empty when consistent.
SanityReport sanity_report(const std::vector<OhlcvBar>& bars);

/// Stable sort by open_time; bars without one count as earliest. Descending reverses the comparison,
/// not the result, so equal keys keep their stored order in both directions.
void sort_bars(std::vector<OhlcvBar>& bars, bool ascending);

}  // namespace zelto_core
