// core/ctx.cpp: the cursor's advance and skip rules, the current bar, and new and copied cells.
#include "core/ctx.h"

#include <algorithm>
#include <any>
#include <string>

#include "core/fatal.h"

namespace zelto_core {

std::optional<uint64_t> CtxRecord::advance() {
    const std::optional<uint64_t> candidate = next_index();  // none: no index beyond; unreachable by skip
    if (!candidate || *candidate >= reader->len()) return std::nullopt;
    move_to(*candidate);
    return candidate;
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

OhlcvBar CtxRecord::current_bar() const {
    if (auto bar = reader->bar(bar_index)) return *bar;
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

BarChunk read_bars(const OhlcvReader& reader, uint64_t start, std::span<OhlcvBar> out) {
    const std::any view = reader.as_any();
    if (const auto* store = std::any_cast<const ArcOhlcv*>(&view)) {
        return (*store)->read([&](const std::vector<OhlcvBar>& bars, Timeframe) {
            const uint64_t n = bars.size();
            const size_t k = start < n ? static_cast<size_t>(std::min<uint64_t>(n - start, out.size())) : 0;
            std::copy_n(bars.begin() + static_cast<std::ptrdiff_t>(start), k, out.begin());
            return BarChunk{k, n};
        });
    }
    // Another reader: its length, then the bars one by one.
    const uint64_t n = reader.len();
    size_t k = 0;
    while (k < out.size() && start + k < n)
        if (auto bar = reader.bar(start + k)) out[k++] = *bar;
        else break;
    return {k, n};
}

}  // namespace zelto_core
