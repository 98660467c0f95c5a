// indicators/runtime/ctx.h: the runtime context of an indicator (RuntimeCtx: twelve per-bar series fed
// from a shared cursor cell, and the collect loop that drives that cursor to its last bar).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/ctx.h"
#include "indicators/runtime/series.h"

namespace zelto_core::indicators {

using OptI64 = std::optional<int64_t>;

/// The bar at the cursor, as twelve histories of equal length (the number of completed updates).
class RuntimeCtx {
public:
    /// Empty series on one more reference to the cursor cell; the cursor is neither read nor moved.
    explicit RuntimeCtx(CtxCell cursor) : cursor_(std::move(cursor)) {}

    /// One step on the bar at the cursor's bar_index, whether or not the cursor was ever advanced.
    /// FatalError when there is no bar there, bind::BorrowError while the cell is held exclusively;
    /// either way every series is unchanged. The cell is held shared only while the bar, the index and
    /// the count are read.
    void update();
    /// The step of update() on a bar already read: `bar` at `index`, with `count` bars in the source.
    void push(const OhlcvBar& bar, uint64_t index, uint64_t count);

    /// Room for `steps` more updates without reallocating.
    void reserve_more(size_t steps);

    /* The collect loop: advance the cursor like Ctx.next() and, on each bar reached, record it (as
       update() would) and run step(bar index): one result per bar. The cell is held only for each
       advance, never while a step runs. It leaves the cursor on the last bar; every holder of the cell
       sees it there. reserve(n) is told first how many steps the bars now in the store make, so that
       the histories and the result are allocated once and written once. */
    template <class Reserve, class Step>
    std::vector<double> collect(Reserve&& reserve, Step&& step);

    const CtxCell& cursor() const noexcept { return cursor_; }

    Series<double> open, high, low, close, volume;
    Series<double> hl2;    ///< 0.5 * (high + low)
    Series<double> hlc3;   ///< ((high + low) + close) / 3
    Series<double> hlcc4;  ///< (((high + low) + close) + close) * 0.25
    Series<OptI64> bar_index;
    Series<OptI64> last_bar_index;  ///< bar count - 1, or 0 for no bar
    Series<OptI64> open_time;       ///< epoch milliseconds rounded down; absent when the bar has none
    Series<OptI64> close_time;

private:
    CtxCell cursor_;
};

template <class Reserve, class Step>
std::vector<double> RuntimeCtx::collect(Reserve&& reserve, Step&& step) {
    const uint64_t ahead = cursor_.borrow_shared()->bars_ahead();
    reserve_more(ahead);
    reserve(ahead);
    std::vector<double> out;
    out.reserve(ahead);
    for (;;) {
        OhlcvBar bar;
        uint64_t index, count;
        {
            const auto ctx = cursor_.borrow_mut();
            const OhlcvBar* reached = ctx->advance_bar();
            if (!reached) break;
            bar = *reached;
            index = ctx->bar_index;
            count = ctx->window.count();
        }
        push(bar, index, count);
        out.push_back(step(index));
    }
    return out;
}

}  // namespace zelto_core::indicators
