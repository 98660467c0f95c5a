// core/ctx.h: the bar cursor (CtxRecord) in its shared cell (RcCell), and the jump targets of skip (CtxSkip).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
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

/// The bar cursor: a position in a bar source and the instrument. bar_index is not kept in range
/// by the store: bars removed behind the cursor can leave it past the last bar.
struct CtxRecord {
    Sym sym;
    std::unique_ptr<OhlcvReader> reader;  ///< never null
    uint64_t bar_index = 0;               ///< the current bar
    bool is_initialized = false;          ///< true once advanced onto a bar

    /// Onto the next bar (bar 0 when not initialized); none, changing nothing, when the source has
    /// no such bar now. Bars appended since the last call count.
    std::optional<uint64_t> advance();
    /// The index advance() would move to if the source holds it: bar 0 when not initialized, else the
    /// next one; none when bar_index is the last index there can be.
    std::optional<uint64_t> next_index() const noexcept {
        if (!is_initialized) return 0;
        if (bar_index == UINT64_MAX) return std::nullopt;
        return bar_index + 1;
    }
    /// Onto bar `index`, which the caller has just seen in the source: advance() without the look.
    void move_to(uint64_t index) noexcept {
        bar_index = index;
        is_initialized = true;
    }
    /// Back to not initialized at bar 0.
    void reset() noexcept;
    /// Where skip would put bar_index: the target clamped to the last bar, and 0 on an empty source.
    uint64_t skip_target(const CtxSkip& skip) const;
    /// bar_index = skip_target(skip); is_initialized stays as it was.
    void skip(const CtxSkip& skip) { bar_index = skip_target(skip); }
    /// A copy of the bar at bar_index (whether or not initialized); FatalError when there is none.
    OhlcvBar current_bar() const;
    uint64_t len() const { return reader->len(); }
};

using CtxCell = RcCell<CtxRecord>;

/// Copies of bars [start, start + out.size()) that exist, and the number of bars, read together.
struct BarChunk {
    size_t copied;
    uint64_t count;
};
/// Fills out from bar `start` on under one read of the store (copying nothing from start >= count),
/// for loops that run many steps without Python in between.
BarChunk read_bars(const OhlcvReader& reader, uint64_t start, std::span<OhlcvBar> out);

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
