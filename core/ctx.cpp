// core/ctx.cpp: the cursor's advance and skip rules, the current bar, and new and copied cells.
#include "core/ctx.h"

#include <algorithm>
#include <string>

#include "core/fatal.h"

namespace zelto_core {

void BarWindow::refill(const OhlcvReader& reader, uint64_t index) {
    const BarRange got = reader.copy_bars(index, bars_);
    version_ = got.version;
    start_ = index;
    size_ = got.copied;
    count_ = got.count;
    source_ = got.version_source;
}

const OhlcvBar* CtxRecord::advance_bar() {
    const std::optional<uint64_t> candidate = next_index();  // none: no index beyond; unreachable by skip
    if (!candidate) return nullptr;
    const OhlcvBar* bar = window.read(*reader, *candidate);
    if (!bar) return nullptr;
    bar_index = *candidate;
    is_initialized = true;
    return bar;
}

void CtxRecord::reset() noexcept {
    bar_index = 0;
    is_initialized = false;
}

uint64_t CtxRecord::skip_target(const CtxSkip& skip) const {
    const uint64_t n = reader->len();
    /* With no bar there is nothing to clamp to; n - 1 would wrap to 2^64 - 1 and leave an index from
       which the next advance would wrap as well. Index 0 is where a fresh cursor on an empty source
       stands, so every skip on an empty source goes there. */
    const uint64_t last = n == 0 ? 0 : n - 1;
    uint64_t target = last;
    switch (skip.kind) {
    case CtxSkip::Kind::End: break;
    case CtxSkip::Kind::Bars:
        target = skip.count > UINT64_MAX - bar_index ? UINT64_MAX : bar_index + skip.count;
        break;
    case CtxSkip::Kind::BarIndex: target = skip.count; break;
    case CtxSkip::Kind::OpenTimeEq: target = reader->find_open_time_eq(skip.time).value_or(last); break;
    case CtxSkip::Kind::OpenTimeGeq: target = reader->find_open_time_geq(skip.time).value_or(last); break;
    }
    return std::min(target, last);
}

const OhlcvBar& CtxRecord::current() const {
    if (const OhlcvBar* bar = window.read(*reader, bar_index)) return *bar;
    fatal("No bar at the cursor: bar_index " + std::to_string(bar_index) + " is past the last bar");
}

CtxHandle new_ctx(std::optional<ArcOhlcv> ohlcv, std::optional<Sym> sym) {
    ArcOhlcv store = ohlcv ? std::move(*ohlcv) : ArcOhlcv();
    auto reader = store.clone_box();
    return {CtxCell::make(CtxRecord{sym ? std::move(*sym) : Sym(), std::move(reader), 0, false}), std::move(store)};
}

CtxCell copy_ctx(const CtxCell& cell) {
    auto from = cell.borrow_shared();
    return CtxCell::make(CtxRecord{from->sym, from->reader->clone_box(), from->bar_index, from->is_initialized});
}

}  // namespace zelto_core
