// core/ohlcv.cpp: the bar store's reader operations, its text forms, bars from columns and the sanity check.
#include "core/ohlcv.h"

#include <algorithm>
#include <cmath>

#include "core/fatal.h"
#include "core/text.h"

namespace zelto_core {

// ---- record ---------------------------------------------------------------------------------

std::string Ohlcv::debug_text() const {
    // Builds "Ohlcv { bars: [b0, b1], timeframe: ... }", each bar appending its own text straight
    // into out with ", " between; an empty store shows "bars: []".
    std::string out = "Ohlcv { bars: [";
    for (size_t i = 0; i < bars.size(); ++i) {
        if (i) out += ", ";
        bars[i].append_debug_text(out);
    }
    out += "], timeframe: ";
    out += timeframe.debug_text();
    out += " }";
    return out;
}

// ---- store and handle -----------------------------------------------------------------------

ArcOhlcv ArcOhlcv::new_store(std::vector<OhlcvBar> bars, Timeframe timeframe) {
    // Every store starts with a fresh value from the process-wide counter, so a BarWindow tag
    // taken from one store never matches another store's version.
    auto store = std::make_shared<Store>();
    store->record.bars = std::move(bars);
    store->record.timeframe = timeframe;
    store->version.store(next_version(), std::memory_order_relaxed);
    return ArcOhlcv(std::move(store));
}

// fetch_add returns the old value, so the first call gives 1 and never the 0 a BarWindow starts
// with; relaxed order suffices, as each call still gets a distinct value.
uint64_t ArcOhlcv::next_version() noexcept {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Bars alone carry no timeframe, so the new store's is Timeframe::unknown().
ArcOhlcv ArcOhlcv::from_bars(std::vector<OhlcvBar> bars) { return new_store(std::move(bars), Timeframe::unknown()); }

void ArcOhlcv::fatal_poisoned() {
    fatal("the bar store is poisoned: an earlier change failed while it was write-locked");
}

// A copy of the timeframe taken under the read lock.
Timeframe ArcOhlcv::timeframe() const {
    return read([](const std::vector<OhlcvBar>&, Timeframe tf) { return tf; });
}

// const applies to this handle, not to the store behind it; the change goes through write like any
// other, so it replaces the store's version too.
void ArcOhlcv::set_timeframe(Timeframe timeframe) const {
    write([&](std::vector<OhlcvBar>&, Timeframe& tf) { tf = timeframe; });
}

std::string ArcOhlcv::debug_fmt() const {
    // Never waits: a store that is write-locked at this moment shows a marker instead of its record.
    std::string data = "<locked>";
    // try_to_lock means a store held by a writer shows "<locked>" rather than blocking the caller.
    if (std::shared_lock lock(inner_->lock, std::try_to_lock); lock.owns_lock()) data = inner_->record.debug_text();
    std::string out = "ArcOhlcv { inner: RwLock { data: ";
    out += data;
    out += ", poisoned: ";
    out += is_poisoned() ? "true" : "false";
    out += ", .. } }";
    return out;
}

// The count at the moment of the read; another handle may change it right after.
uint64_t ArcOhlcv::len() const {
    return read([](const std::vector<OhlcvBar>& bars, Timeframe) { return uint64_t{bars.size()}; });
}

// The bar is copied out under the read lock; an index at or past the end gives none instead of
// failing.
std::optional<OhlcvBar> ArcOhlcv::bar(uint64_t index) const {
    return read([&](const std::vector<OhlcvBar>& bars, Timeframe) -> std::optional<OhlcvBar> {
        if (index >= bars.size()) return std::nullopt;
        return bars[index];
    });
}

// Negative indexes count from the end: with 5 bars, at(-1) gives bar 4, at(-6) works out to -1 and
// gives none, and at(5) gives none.
std::optional<OhlcvBar> ArcOhlcv::at(int32_t index) const {
    return read([&](const std::vector<OhlcvBar>& bars, Timeframe) -> std::optional<OhlcvBar> {
        // In 64 bits: the same as 32-bit arithmetic below 2^31 bars and still right above.
        const int64_t n = static_cast<int64_t>(bars.size());
        const int64_t i = index < 0 ? int64_t{index} + n : int64_t{index};
        if (i < 0 || i >= n) return std::nullopt;
        return bars[static_cast<size_t>(i)];
    });
}

// start == end is an empty range and passes. With 4 bars, start 2 and end 5 fails with "range end
// 5 lies beyond the 4 bars".
void check_range(uint64_t start, uint64_t end, uint64_t n) {
    // Nothing is clamped: a range outside the bars is the caller's mistake.
    if (start > end) fatal("range start " + std::to_string(start) + " lies after its end " + std::to_string(end));
    if (end > n) fatal("range end " + std::to_string(end) + " lies beyond the " + std::to_string(n) + " bars");
}

// Checked before the iterators are formed, so both stay within the vector.
std::vector<OhlcvBar> copy_range(const std::vector<OhlcvBar>& bars, uint64_t start, uint64_t end) {
    check_range(start, end, bars.size());
    return std::vector<OhlcvBar>(bars.begin() + static_cast<ptrdiff_t>(start), bars.begin() + static_cast<ptrdiff_t>(end));
}

// Half-open: bars start up to but not including end, copied under the read lock.
std::vector<OhlcvBar> ArcOhlcv::slice(uint64_t start, uint64_t end) const {
    return read([&](const std::vector<OhlcvBar>& bars, Timeframe) { return copy_range(bars, start, end); });
}

// ---- new stores cut out of this one -----------------------------------------------------------

uint64_t clamp_slice_bound(int64_t bound, uint64_t n) noexcept {
    // Negative bounds count from the end and every result lands in [0, n]: with n = 10, -3 gives
    // 7, -15 gives 0 and 12 gives 10.
    if (bound < 0) {
        const int64_t from_end = static_cast<int64_t>(n) + bound;
        return from_end < 0 ? 0 : static_cast<uint64_t>(from_end);
    }
    return std::min(static_cast<uint64_t>(bound), n);
}

// bounds receives the size seen under the same read lock as the copy, so the two cannot disagree
// if another handle writes in between.
template <class Bounds>
ArcOhlcv ArcOhlcv::cut(Bounds&& bounds) const {
    auto [bars, timeframe] = read([&](const std::vector<OhlcvBar>& all, Timeframe tf) {
        const auto [start, end] = bounds(uint64_t{all.size()});
        return std::pair{copy_range(all, start, end), tf};
    });
    // The copied timeframe goes with the bars, and the new store gets its own version from
    // new_store.
    return new_store(std::move(bars), timeframe);  // made after the lock is let go
}

// Only a negative step is refused here, before any lock. Start and stop are clamped but not
// reordered: on 10 bars, start 8 and stop 3 become 8 and 3, and copy_range fails with "range start
// 8 lies after its end 3".
ArcOhlcv ArcOhlcv::slice_by(int64_t start, int64_t stop, int64_t step) const {
    if (step < 0) fatal("Negative step is not supported");
    return cut([&](uint64_t n) { return std::pair{clamp_slice_bound(start, n), clamp_slice_bound(stop, n)}; });
}

// head(12) on 10 bars asks for the range 0..12, which check_range refuses.
ArcOhlcv ArcOhlcv::head(uint64_t count) const {
    // Not clamped: more than there are is a failure.
    return cut([&](uint64_t) { return std::pair{uint64_t{0}, count}; });
}

ArcOhlcv ArcOhlcv::tail(uint64_t count) const {
    // Clamped, unlike head: with 10 bars, tail(3) copies bars 7..10 and tail(12) copies all ten.
    return cut([&](uint64_t n) { return std::pair{n - std::min(count, n), n}; });
}

// ---- changes in place -------------------------------------------------------------------------

void ArcOhlcv::extend(const std::vector<OhlcvBar>& more) const {
    // The whole batch goes in under one write.
    write([&](std::vector<OhlcvBar>& bars, Timeframe&) { bars.insert(bars.end(), more.begin(), more.end()); });
}

void ArcOhlcv::push(const OhlcvBar& bar) const {
    write([&](std::vector<OhlcvBar>& bars, Timeframe&) { bars.push_back(bar); });
}

void ArcOhlcv::sort(bool ascending) const {
    // sort_bars is stable, so bars with equal open times keep their order.
    write([&](std::vector<OhlcvBar>& bars, Timeframe&) { sort_bars(bars, ascending); });
}

void ArcOhlcv::reverse() const {
    write([](std::vector<OhlcvBar>& bars, Timeframe&) { std::reverse(bars.begin(), bars.end()); });
}

void ArcOhlcv::clear() const {
    write([](std::vector<OhlcvBar>& bars, Timeframe&) { bars.clear(); });
}

std::optional<OhlcvBar> ArcOhlcv::pop() const {
    // The last bar is copied out before it is removed; an empty store gives none and changes no
    // bar.
    return write([](std::vector<OhlcvBar>& bars, Timeframe&) -> std::optional<OhlcvBar> {
        if (bars.empty()) return std::nullopt;
        OhlcvBar last = bars.back();
        bars.pop_back();
        return last;
    });
}

std::optional<OhlcvBar> ArcOhlcv::shift() const {
    // Erasing the front moves every later bar down one index, so a cursor's bar_index then names
    // the bar that followed the one it was on.
    return write([](std::vector<OhlcvBar>& bars, Timeframe&) -> std::optional<OhlcvBar> {
        if (bars.empty()) return std::nullopt;
        OhlcvBar first = bars.front();
        bars.erase(bars.begin());
        return first;
    });
}

std::vector<OhlcvBar> ArcOhlcv::bars() const {
    // The whole vector is copied under the read lock; later writes do not reach the copy.
    return read([](const std::vector<OhlcvBar>& bars, Timeframe) { return bars; });
}

BarRange ArcOhlcv::copy_bars(uint64_t start, std::span<OhlcvBar> out) const {
    return read([&](const std::vector<OhlcvBar>& bars, Timeframe) {
        const uint64_t n = bars.size();
        // k is the number of bars copied, at most out.size(): with n = 40, start 30 and a 32-slot
        // window, k is 10; a start at or past n gives k = 0, yet the count and version are still
        // returned.
        const size_t k = start < n ? static_cast<size_t>(std::min<uint64_t>(n - start, out.size())) : 0;
        if (k != 0) std::copy_n(bars.begin() + static_cast<std::ptrdiff_t>(start), k, out.begin());
        // Under the lock: writers replace the version under the write lock, so it names these bars.
        return BarRange{k, n, inner_->version.load(std::memory_order_relaxed), &inner_->version};
    });
}

std::unique_ptr<OhlcvReader> ArcOhlcv::clone_box() const { return std::make_unique<ArcOhlcv>(*this); }

// Holds a pointer to this handle rather than a copy, so it stays usable only while this handle
// lives.
std::any ArcOhlcv::as_any() const { return static_cast<const ArcOhlcv*>(this); }

namespace {

/* The columns copy one field per bar under the read lock instead of copying whole bars first: the
   same result, an eighth of the memory traffic, and still nothing but copying while locked. */
template <class T, class Field>
std::vector<T> column(const ArcOhlcv& store, Field field) {
    // The whole column is built under a single read lock, so every value comes from the same state
    // of the store.
    return store.read([&](const std::vector<OhlcvBar>& bars, Timeframe) {
        std::vector<T> out;
        out.reserve(bars.size());
        for (const OhlcvBar& b : bars) out.push_back(b.*field);
        return out;
    });
}

}  // namespace

// One accessor per field, each a column copied under the read lock.
std::vector<OptTime> ArcOhlcv::open_time() const { return column<OptTime>(*this, &OhlcvBar::open_time); }
std::vector<OptTime> ArcOhlcv::close_time() const { return column<OptTime>(*this, &OhlcvBar::close_time); }
std::vector<double> ArcOhlcv::open() const { return column<double>(*this, &OhlcvBar::open); }
std::vector<double> ArcOhlcv::high() const { return column<double>(*this, &OhlcvBar::high); }
std::vector<double> ArcOhlcv::low() const { return column<double>(*this, &OhlcvBar::low); }
std::vector<double> ArcOhlcv::close() const { return column<double>(*this, &OhlcvBar::close); }
std::vector<double> ArcOhlcv::volume() const { return column<double>(*this, &OhlcvBar::volume); }

std::optional<SanityReport> ArcOhlcv::sanity_check() const {
    // One snapshot: every rule then sees one consistent state of the series.
    SanityReport report = sanity_report(bars());
    // none means no rule found anything; a report is never returned empty.
    if (report.empty()) return std::nullopt;
    return report;
}

namespace {

/// The scan compares times only, which is no more work under the lock than copying the bars would be.
template <class Match>
std::optional<uint64_t> find_open_time(const ArcOhlcv& store, Match match) {
    // A linear scan in store order that returns the first match; bars with no open_time are
    // skipped.
    return store.read([&](const std::vector<OhlcvBar>& bars, Timeframe) -> std::optional<uint64_t> {
        for (size_t i = 0; i < bars.size(); ++i)
            if (bars[i].open_time && match(*bars[i].open_time)) return uint64_t{i};
        return std::nullopt;
    });
}

}  // namespace

std::optional<uint64_t> ArcOhlcv::find_open_time_eq(DateTime t) const {
    return find_open_time(*this, [&](const DateTime& open) { return open == t; });
}

std::optional<uint64_t> ArcOhlcv::find_open_time_geq(DateTime t) const {
    // The first bar in store order at or after t; it is the earliest such bar only when the bars
    // are sorted ascending.
    return find_open_time(*this, [&](const DateTime& open) { return open >= t; });
}

// ---- bars from columns ----------------------------------------------------------------------

std::vector<OhlcvBar> zip_ohlcv_bars(std::optional<std::vector<OptTime>> open_time,
                                     std::optional<std::vector<OptTime>> close_time,
                                     std::optional<std::vector<double>> open, std::optional<std::vector<double>> high,
                                     std::optional<std::vector<double>> low, std::optional<std::vector<double>> close,
                                     std::optional<std::vector<double>> volume) {
    // Name and column pairs fix the order of the length checks: open_time, close_time, open, high,
    // low, close, volume.
    const std::pair<const char*, const std::optional<std::vector<OptTime>>*> times[] = {
        {"open_time", &open_time}, {"close_time", &close_time}};
    const std::pair<const char*, const std::optional<std::vector<double>>*> numbers[] = {
        {"open", &open}, {"high", &high}, {"low", &low}, {"close", &close}, {"volume", &volume}};

    std::optional<size_t> length;
    const char* first = nullptr;
    // The first present column sets the length; with open_time holding 3 items and close holding
    // 4, this fails with "column close has 4 items, but open_time has 3".
    auto check = [&](const char* name, size_t n) {
        if (!length) {
            length = n;
            first = name;
        } else if (n != *length) {
            fatal(std::string("column ") + name + " has " + std::to_string(n) + " items, but " + first + " has " +
                  std::to_string(*length));
        }
    };
    for (const auto& [name, col] : times)
        if (*col) check(name, (*col)->size());
    for (const auto& [name, col] : numbers)
        if (*col) check(name, (*col)->size());

    // With no column present there are no bars, and an absent column leaves each bar's default for
    // that field.
    const size_t n = length.value_or(0);
    std::vector<OhlcvBar> out(n);
    for (size_t i = 0; i < n; ++i) {
        OhlcvBar& b = out[i];
        if (open_time) b.open_time = (*open_time)[i];
        if (close_time) b.close_time = (*close_time)[i];
        if (open) b.open = (*open)[i];
        if (high) b.high = (*high)[i];
        if (low) b.low = (*low)[i];
        if (close) b.close = (*close)[i];
        if (volume) b.volume = (*volume)[i];
    }
    return out;
}

// ---- sanity check ---------------------------------------------------------------------------

SanityReport sanity_report(const std::vector<OhlcvBar>& bars) {
    SanityReport report;
    // all_of is true on an empty range, so an empty store also reports "ohlcv volume is all NaN".
    if (bars.empty()) report.emplace_back("ohlcv is empty");
    const bool all_volume_nan = std::all_of(bars.begin(), bars.end(), [](const OhlcvBar& b) { return std::isnan(b.volume); });
    if (all_volume_nan) report.emplace_back("ohlcv volume is all NaN");

    std::vector<const char*> problems;
    for (size_t i = 0; i < bars.size(); ++i) {
        const OhlcvBar& b = bars[i];
        problems.clear();
        // OptTime orders an absent time below every present one, as the rules want.
        if (b.close_time <= b.open_time) problems.push_back("close_time <= open_time");
        if (i > 0) {
            const OhlcvBar& prev = bars[i - 1];
            if (b.open_time < prev.close_time) problems.push_back("open_time < prev_bar.close_time");
            if (b.close_time <= prev.close_time) problems.push_back("close_time <= prev_bar.close_time");
            if (b.open_time <= prev.open_time) problems.push_back("open_time <= prev_bar.open_time");
        }
        if (std::isnan(b.open)) problems.push_back("open is NaN");
        if (std::isnan(b.high)) problems.push_back("high is NaN");
        if (std::isnan(b.low)) problems.push_back("low is NaN");
        if (std::isnan(b.close)) problems.push_back("close is NaN");
        // When every volume is NaN the one store-wide line replaces a line for each bar.
        if (std::isnan(b.volume) && !all_volume_nan) problems.push_back("volume is NaN");
        if (problems.empty()) continue;

        // Gives, for example, "bar[3 | <open> | <close>]: open is NaN, close is NaN", with all
        // problems of one bar on one line.
        std::string msg = "bar[" + std::to_string(i) + " | " + debug_text(b.open_time) + " | " +
                          debug_text(b.close_time) + "]: ";
        for (size_t k = 0; k < problems.size(); ++k) {
            if (k) msg += ", ";
            msg += problems[k];
        }
        report.push_back(std::move(msg));
    }
    return report;
}

// ---- sort -----------------------------------------------------------------------------------

void sort_bars(std::vector<OhlcvBar>& bars, bool ascending) {
    // Absent open times order below present ones, so they come first when ascending and last when
    // descending.
    if (ascending)
        std::stable_sort(bars.begin(), bars.end(),
                         [](const OhlcvBar& a, const OhlcvBar& b) { return a.open_time < b.open_time; });
    else
        std::stable_sort(bars.begin(), bars.end(),
                         [](const OhlcvBar& a, const OhlcvBar& b) { return a.open_time > b.open_time; });
}

}  // namespace zelto_core
