// indicators/accdist.h: the accumulation/distribution line on the shared cursor.
#pragma once

#include <vector>

#include "indicators/runtime/ctx.h"

namespace zelto_core::indicators {

/// A running total of each bar's volume weighted by where its close lies between low (-1) and high (+1).
class Incr_fn_accdist_648dad {
public:
    /// Empty histories on one more reference to the cursor cell; the cursor is neither read nor moved.
    explicit Incr_fn_accdist_648dad(const CtxCell& cursor) : ctx_(cursor) {}

    /// One step on the bar at the cursor: the new total. A missing bar fails (FatalError) before
    /// anything changes.
    double step();

    /// Steps every bar that Ctx.next() would still reach; leaves the cursor on the last bar.
    std::vector<double> collect_remaining();

    const RuntimeCtx& runtime() const noexcept { return ctx_; }
    double total() const noexcept { return total_; }

private:
    /// The rest of a step once the bar is recorded.
    double step_total();

    RuntimeCtx ctx_;
    double total_ = nan;  ///< NaN until the first step
};

}  // namespace zelto_core::indicators
