// core/ctx.h: the bar cursor (CtxRecord) in its shared cell (RcCell), and the jump targets of skip (CtxSkip).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "core/calendar.h"
#include "core/ohlcv.h"
#include "core/ohlcv_bar.h"
#include "core/rc_cell.h"
#include "core/sym.h"

namespace zelto_core {

/// A jump target of skip. Made once, never changed.
struct CtxSkip {
    enum class Kind : uint8_t { End, Bars, BarIndex, OpenTimeEq, OpenTimeGeq };

    Kind kind = Kind::End;
    uint64_t count = 0;  ///< Bars: bars to move forward; BarIndex: the index
    DateTime time;       ///< OpenTimeEq, OpenTimeGeq

    static CtxSkip end() noexcept { return {}; }
    static CtxSkip bars(uint64_t n) noexcept { return {Kind::Bars, n, {}}; }
    static CtxSkip bar_index(uint64_t i) noexcept { return {Kind::BarIndex, i, {}}; }
    static CtxSkip open_time_eq(DateTime t) noexcept { return {Kind::OpenTimeEq, 0, t}; }
    static CtxSkip open_time_geq(DateTime t) noexcept { return {Kind::OpenTimeGeq, 0, t}; }
};

/* Bars just ahead of a cursor, copied under one read of the store and tagged with its version. A read
   inside the window while the store still has that version needs no lock; anything else refills it
   from the bar asked for. Every write replaces the store's version, so it shows at the very next read,
   and a poisoned store (whose version the failed write replaced too) is read again and fails. */
class BarWindow {
public:
    static constexpr size_t capacity = 32;

    /// The bar at `index`, or null when the store holds no such bar now. It lives in the window: copy
    /// what is needed before the next read.
    const OhlcvBar* read(const OhlcvReader& reader, uint64_t index) {
        if (!holds(index)) refill(reader, index);
        return index - start_ < size_ ? &bars_[index - start_] : nullptr;
    }
    /// The number of bars in the store at the last read.
    uint64_t count() const noexcept { return count_; }

private:
    bool holds(uint64_t index) const noexcept {
        return source_ && index >= start_ && index - start_ < size_ &&
               source_->load(std::memory_order_acquire) == version_;
    }
    void refill(const OhlcvReader& reader, uint64_t index);

    uint64_t version_ = 0;  ///< the store's version at the read
    uint64_t start_ = 0;    ///< index of bars_[0]
    size_t size_ = 0;
    uint64_t count_ = 0;    ///< bars in the store at the read
    /// The store's version as it changes, null until the first read (or for a reader that gives
    /// none: every read then refills). The window lives beside the reader that keeps it alive.
    const std::atomic<uint64_t>* source_ = nullptr;
    std::array<OhlcvBar, capacity> bars_;
};

/// The bar cursor: a position in a bar source and the instrument. bar_index is not kept in range
/// by the store: bars removed behind the cursor can leave it past the last bar.
struct CtxRecord {
    Sym sym;
    std::unique_ptr<OhlcvReader> reader;  ///< never null
    uint64_t bar_index = 0;               ///< the current bar
    bool is_initialized = false;          ///< true once advanced onto a bar
    /// What every read at or ahead of the cursor goes through. A cache: reading through a shared
    /// borrow refills it, which the single-threaded cell makes safe.
    mutable BarWindow window;

    /// Onto the next bar (bar 0 when not initialized) and that bar, in the window until the next read;
    /// null, changing nothing, when the source has no such bar now. Bars appended since the last call
    /// count.
    const OhlcvBar* advance_bar();
    /// advance_bar() for its new bar_index.
    std::optional<uint64_t> advance() {
        if (!advance_bar()) return std::nullopt;
        return bar_index;
    }
    /// The index advance() would move to if the source holds it: bar 0 when not initialized, else the
    /// next one; none when bar_index is the last index there can be.
    std::optional<uint64_t> next_index() const noexcept {
        if (!is_initialized) return 0;
        if (bar_index == UINT64_MAX) return std::nullopt;
        return bar_index + 1;
    }
    /// How many bars advancing to the end would visit now.
    uint64_t bars_ahead() const {
        const std::optional<uint64_t> next = next_index();
        const uint64_t n = len();
        return next && *next < n ? n - *next : 0;
    }
    /// Back to not initialized at bar 0.
    void reset() noexcept;
    /// Where skip would put bar_index: the target clamped to the last bar, and 0 on an empty source.
    uint64_t skip_target(const CtxSkip& skip) const;
    /// bar_index = skip_target(skip); is_initialized stays as it was.
    void skip(const CtxSkip& skip) { bar_index = skip_target(skip); }
    /// The bar at bar_index (whether or not initialized), in the window until the next read; FatalError
    /// when there is none.
    const OhlcvBar& current() const;
    /// A copy of the bar at bar_index; FatalError when there is none.
    OhlcvBar current_bar() const { return current(); }
    uint64_t len() const { return reader->len(); }
};

using CtxCell = RcCell<CtxRecord>;

/// A cursor cell and a further handle on its store, for whoever hands the store out.
struct CtxHandle {
    CtxCell cell;
    ArcOhlcv ohlcv;
};

/// A cursor on the given store (else a new empty one) with a copy of the given Sym (else Sym()),
/// at bar 0, not initialized.
CtxHandle new_ctx(std::optional<ArcOhlcv> ohlcv, std::optional<Sym> sym);

/// A separate cursor on the same store at the same place: a new cell, a new reader, a copy of the
/// Sym. Takes the cell shared.
CtxCell copy_ctx(const CtxCell& cell);

}  // namespace zelto_core
