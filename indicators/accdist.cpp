// indicators/accdist.cpp: the accumulation/distribution step.
#include "indicators/accdist.h"

#include <cmath>

namespace zelto_core::indicators {

double Incr_fn_accdist_648dad::step() {
    ctx_.update();
    return step_total();
}

double Incr_fn_accdist_648dad::step_total() {
    const double close = ctx_.close.get(0), low = ctx_.low.get(0), high = ctx_.high.get(0);
    const double volume = ctx_.volume.get(0);
    // IEEE throughout: high == low gives an infinity of the sign of num (NaN when num is 0 too), and a
    // NaN contribution adds nothing.
    const double num = (close - low) - (high - close);
    const double den = high - low;
    const double mfv = num / den * volume;
    total_ = nz(total_) + nz(mfv);
    return total_;
}

std::vector<double> Incr_fn_accdist_648dad::collect_remaining() {
    return ctx_.collect([](uint64_t) {}, [&](uint64_t) { return step_total(); });
}

}  // namespace zelto_core::indicators
