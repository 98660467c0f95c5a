// indicators/runtime/ctx.cpp: RuntimeCtx::update, the per-bar values of the twelve series.
#include "indicators/runtime/ctx.h"

namespace zelto_core::indicators {

namespace {
OptI64 epoch_millis(const OptTime& t) { return t ? OptI64(t->epoch_millis()) : std::nullopt; }
}  // namespace

void RuntimeCtx::update() {
    // Everything is read first: a missing bar fails before any series changes.
    OhlcvBar bar;
    uint64_t index = 0, count = 0;
    {
        const auto ctx = cursor_.borrow_shared();
        bar = ctx->current();
        index = ctx->bar_index;
        count = ctx->window.count();
    }
    push(bar, index, count);
}

void RuntimeCtx::push(const OhlcvBar& bar, uint64_t index, uint64_t count) {
    // Sums left to right as written. The build is ISO C++ (no GNU dialect), in which GCC fuses no
    // multiply with an add.
    const double hl = bar.high + bar.low;
    const double hlc = hl + bar.close;

    // push() is advance() and set() in one append; nothing reads a series between the two.
    open.push(bar.open);
    high.push(bar.high);
    low.push(bar.low);
    close.push(bar.close);
    volume.push(bar.volume);
    hl2.push(0.5 * hl);
    hlc3.push(hlc / 3.0);
    hlcc4.push((hlc + bar.close) * 0.25);
    bar_index.push(static_cast<int64_t>(index));
    last_bar_index.push(static_cast<int64_t>(count == 0 ? 0 : count - 1));
    open_time.push(epoch_millis(bar.open_time));
    close_time.push(epoch_millis(bar.close_time));
}

void RuntimeCtx::reserve_more(size_t steps) {
    for (Series<double>* s : {&open, &high, &low, &close, &volume, &hl2, &hlc3, &hlcc4}) s->reserve_more(steps);
    for (Series<OptI64>* s : {&bar_index, &last_bar_index, &open_time, &close_time}) s->reserve_more(steps);
}

}  // namespace zelto_core::indicators
