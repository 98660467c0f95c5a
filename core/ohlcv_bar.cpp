// core/ohlcv_bar.cpp: OhlcvBar merge and text form.
#include "core/ohlcv_bar.h"

#include "core/text.h"

namespace zelto_core {

namespace {

// A NaN side counts as missing and yields the other, so NaN comes out only when both are NaN; for
// example max_present(NaN, 3.0) is 3.0. On equal values the first argument is kept.
double max_present(double a, double b) noexcept { return std::isnan(a) ? b : std::isnan(b) ? a : (b > a ? b : a); }
double min_present(double a, double b) noexcept { return std::isnan(a) ? b : std::isnan(b) ? a : (b < a ? b : a); }

}  // namespace

OhlcvBar OhlcvBar::merge(const OhlcvBar& other) const noexcept {
    OhlcvBar out;
    // The open time and open price are taken together from one bar. The comparison is strict, so
    // equal open times keep this bar's values.
    const bool other_opens_first = other.open_time < open_time;
    out.open_time = other_opens_first ? other.open_time : open_time;
    out.open = other_opens_first ? other.open : open;
    const bool other_closes_last = other.close_time > close_time;
    out.close_time = other_closes_last ? other.close_time : close_time;
    out.close = other_closes_last ? other.close : close;
    out.high = max_present(high, other.high);
    out.low = min_present(low, other.low);
    // A plain sum: unlike high and low, a NaN volume on either side makes the result NaN.
    out.volume = volume + other.volume;
    return out;
}

void OhlcvBar::append_debug_text(std::string& out) const {
    out += "OhlcvBar { open_time: ";
    out += zelto_core::debug_text(open_time);
    out += ", close_time: ";
    out += zelto_core::debug_text(close_time);
    // Each label carries its own leading separator, so the numbers append in field order without a
    // special first case.
    const std::pair<const char*, double> numbers[] = {
        {", open: ", open}, {", high: ", high}, {", low: ", low}, {", close: ", close}, {", volume: ", volume}};
    for (const auto& [label, v] : numbers) {
        out += label;
        zelto_core::append_debug_text(out, v);
    }
    out += " }";
}

std::string OhlcvBar::debug_text() const {
    std::string out;
    append_debug_text(out);
    return out;
}

}  // namespace zelto_core
