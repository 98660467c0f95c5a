// core/timeframe.cpp: Timeframe texts, parsing and span conversions.
#include "core/timeframe.h"

#include <charconv>

#include <utf8proc.h>

#include "base/utf8.h"
#include "core/fatal.h"

namespace zelto_core {

namespace {

struct KindInfo {
    const char* name;
    char letter;
    int64_t unit_secs;     ///< 0 for kinds that count bars
    const char* unit_name; ///< the unit that overflows when the span is formed
};

// Rows must follow the order of Timeframe::Kind, because info() indexes by the enum value and
// from_str turns a row index back into a Kind; Unknown must stay last for from_str's loop. Years
// and Months use fixed lengths of 365 and 30 days.
constexpr KindInfo kinds[] = {
    {"Years", 'Y', 365 * 86'400, "days"}, {"Months", 'M', 30 * 86'400, "days"},
    {"Weeks", 'W', 7 * 86'400, "weeks"},  {"Days", 'D', 86'400, "days"},
    {"Hours", 'h', 3'600, "hours"},       {"Minutes", 'm', 60, "minutes"},
    {"Seconds", 's', 1, "seconds"},       {"Ticks", 'T', 0, nullptr},
    {"Ranges", 'R', 0, nullptr},          {"Unknown", '?', 0, nullptr},
};

const KindInfo& info(Timeframe::Kind k) { return kinds[static_cast<size_t>(k)]; }

// Decimal digits (Nd), letter numbers (Nl) and other numbers (No) all count here, so they go to
// the count text even when from_chars cannot parse them.
bool is_numeric(utf8proc_int32_t c) {
    const auto cat = utf8proc_category(c);
    return cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_NL || cat == UTF8PROC_CATEGORY_NO;
}

}  // namespace

Timeframe Timeframe::from_str(std::string_view utf8) {
    if (utf8.empty() || utf8 == "?") return unknown();
    std::string count_text, unit_text;
    for (const zelto_base::Utf8Sequence s : zelto_base::utf8_sequences(utf8)) {
        if (!s.valid) return unknown();  // not valid UTF-8
        (is_numeric(static_cast<utf8proc_int32_t>(s.code_point)) ? count_text : unit_text) += s.bytes;
    }
    // Only ASCII digits parse; a vulgar fraction or an Arabic-Indic digit makes the count invalid.
    uint64_t count = 0;
    const char* end = count_text.data() + count_text.size();
    const auto r = std::from_chars(count_text.data(), end, count);
    // An empty count, a value past uint64_t (result_out_of_range) or a leftover character all give
    // Unknown.
    if (count_text.empty() || r.ec != std::errc() || r.ptr != end) return unknown();
    // The unit must be a single byte. Digits can sit anywhere: "1m5" collects count "15" and unit
    // "m" and reads as Minutes(15), while "+5m" puts '+' into the unit text and fails.
    if (unit_text.size() != 1) return unknown();
    for (size_t k = 0; k < static_cast<size_t>(Kind::Unknown); ++k)
        if (kinds[k].letter == unit_text[0]) return {static_cast<Kind>(k), count};
    return unknown();
}

std::optional<Timeframe> Timeframe::from_duration(TimeSpan span) noexcept {
    const int64_t s = span.whole_seconds();
    if (s <= 0) return std::nullopt;
    // Coarsest first, truncating: 90000 s gives Days(1) and drops the extra hour, 10 days gives
    // Weeks(1), 400 days gives Years(1). Seconds is left out of the loop because it is the
    // fallback.
    for (const Kind k : {Kind::Years, Kind::Months, Kind::Weeks, Kind::Days, Kind::Hours, Kind::Minutes})
        if (const int64_t q = s / info(k).unit_secs; q >= 1) return Timeframe{k, static_cast<uint64_t>(q)};
    return Timeframe{Kind::Seconds, static_cast<uint64_t>(s)};
}

std::optional<TimeSpan> Timeframe::to_duration() const {
    const KindInfo& i = info(kind);
    // Ticks, Ranges and Unknown have unit_secs 0.
    if (i.unit_secs == 0) return std::nullopt;
    if (auto span = TimeSpan::of_units(count, i.unit_secs)) return span;
    // The error names the table's unit, so Years and Months overflow as "too many days".
    fatal(std::string("time span out of bounds: too many ") + i.unit_name);
}

std::string Timeframe::to_text() const {
    if (kind == Kind::Unknown) return "?";
    // Minutes(15) reads "15m", which from_str parses back to the same value; a count of 0 gives
    // "0m".
    return std::to_string(count) + info(kind).letter;
}

std::string Timeframe::debug_text() const {
    if (kind == Kind::Unknown) return "Unknown";
    return std::string(info(kind).name) + "(" + std::to_string(count) + ")";
}

}  // namespace zelto_core
