// indicators/rsi.h: Wilder's smoothed average (RmaState) and the relative strength index on the shared cursor.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "indicators/runtime/ctx.h"

namespace zelto_core::indicators {

/* One smoothed average of a source series. While prev is NaN (or while fewer than `length` steps were
   taken) a step seeds: it keeps a running sum of the last `length` source values (NaN counted as 0) and
   yields their mean once `length` non-NaN values were seen. After that each step smooths:
   prev * (1 - 1/length) + src / length. A NaN result sends the state back to seeding, which carries on
   from the sum as it stood after the last seeding step. */
struct RmaState {
    bool seed_by_bar_count = true;          ///< a step with bar_count < length seeds
    int64_t bar_count = 0;                  ///< steps taken
    bool seed_requires_full_window = true;  ///< seeding yields NaN until valid_count reaches length
    int64_t valid_count = 0;                ///< non-NaN source values seen in seeding steps
    double window_sum = 0.0;                ///< sum of the last `length` source values, seeding steps only
    double prev = nan;                      ///< the last result

    /// One step on the current value of `src`; `length` is used as given (0 and negative included).
    double step(const Series<double>& src, int64_t length) noexcept;
};

/// The relative strength index of a source value given per step, normally the bar's close.
class Incr_fn_rsi_085b61 {
public:
    static constexpr int64_t default_length = 14;

    /// Empty histories on one more reference to the cursor cell; the cursor is neither read nor moved.
    explicit Incr_fn_rsi_085b61(const CtxCell& cursor) : ctx_(cursor) {}

    /// One step on the bar at the cursor: 100 - 100 / (1 + average gain / average loss). A missing bar
    /// fails (FatalError) with src already recorded and everything else unchanged.
    double step(double src, std::optional<int64_t> length);

    /// Steps every bar that Ctx.next() would still reach, src[i] being the source of bar index i (NaN
    /// past the end of src), the same length for each; leaves the cursor on the last bar.
    std::vector<double> collect_remaining(std::vector<double> src, std::optional<int64_t> length);

    const RuntimeCtx& runtime() const noexcept { return ctx_; }
    const Series<double>& src_series() const noexcept { return src_series_; }
    const Series<double>& gains() const noexcept { return gains_; }
    const Series<double>& losses() const noexcept { return losses_; }
    const RmaState& rma_gain() const noexcept { return rma_gain_; }
    const RmaState& rma_loss() const noexcept { return rma_loss_; }

private:
    /// The rest of a step once the source value and the bar are recorded.
    double step_averages(std::optional<int64_t> length);

    RuntimeCtx ctx_;
    RmaState rma_gain_, rma_loss_;
    Series<double> gains_;       ///< per step: the rise since the previous source value, or 0
    Series<double> losses_;      ///< per step: the fall since the previous source value, or 0
    Series<double> src_series_;  ///< per step: the source value given
};

}  // namespace zelto_core::indicators
