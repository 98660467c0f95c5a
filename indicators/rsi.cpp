// indicators/rsi.cpp: the seeding and smoothing rule of RmaState and the RSI step.
#include "indicators/rsi.h"

#include <cmath>

namespace zelto_core::indicators {

double RmaState::step(const Series<double>& src_series, int64_t length) noexcept {
    ++bar_count;
    const auto len = static_cast<double>(length);
    const double src = src_series.get(0);
    double result;
    if (std::isnan(prev) || (seed_by_bar_count && bar_count < length)) {
        if (!std::isnan(src)) ++valid_count;
        const double old = src_series.get(length);  // leaves the window; NaN for a negative length
        window_sum = window_sum + nz(src) - nz(old);
        result = seed_requires_full_window && valid_count < length ? nan : window_sum / len;
    } else {
        const double alpha = 1.0 / len;
        result = std::isnan(src) ? nan : (1.0 - alpha) * prev + alpha * src;
    }
    prev = result;
    return result;
}

double Incr_fn_rsi_085b61::step(double src, std::optional<int64_t> length) {
    src_series_.push(src);  // recorded even when the bar turns out missing
    ctx_.update();
    return step_averages(length);
}

double Incr_fn_rsi_085b61::step_averages(std::optional<int64_t> length) {
    const double cur = src_series_.get(0);
    const double before = src_series_.get(1);
    const double change = cur - before;  // NaN when either is
    gains_.push(std::isnan(change) ? nan : change >= 0 ? change : 0.0);
    const double fall = before - cur;
    losses_.push(std::isnan(fall) ? nan : fall >= 0 ? fall : 0.0);

    const int64_t n = length.value_or(default_length);
    const double up = rma_gain_.step(gains_, n);
    const double down = rma_loss_.step(losses_, n);
    // IEEE throughout: NaN stays NaN, a zero average loss gives rs = inf and so 100.
    const double rs = up / down;
    return 100.0 - 100.0 / (1.0 + rs);
}

std::vector<double> Incr_fn_rsi_085b61::collect_remaining(std::vector<double> src, std::optional<int64_t> length) {
    return ctx_.collect(
        [&](uint64_t steps) {
            for (Series<double>* s : {&gains_, &losses_, &src_series_}) s->reserve_more(steps);
        },
        [&](uint64_t index) {
            src_series_.push(index < src.size() ? src[index] : nan);
            return step_averages(length);
        });
}

}  // namespace zelto_core::indicators
