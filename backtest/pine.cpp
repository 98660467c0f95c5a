// backtest/pine.cpp: the Pine Script export.
#include "backtest/pine.h"

#include <chrono>
#include <string_view>

#include "backtest/backtest.h"
#include "base/number_text.h"

using zelto_base::append_plain_number;

namespace zelto_core {

namespace {

// Follows the "Generated at" text, and its leading newline ends that line. It stops inside
// array.from( so that the trade items written next become its arguments.
constexpr std::string_view header_end =
    "\n"
    "// Exported by zelto_core, a back-testing library for Python: each trade is replayed as orders\n"
    "\n"
    "\n"
    "type Trade\n"
    "    string id\n"
    "    int entry_open_time_ms\n"
    "    int exit_open_time_ms\n"
    "    float size\n"
    "        \n"
    "trades = array.from<Trade>(";

// Closes array.from( and, on every bar, walks all trades. A trade whose entry time equals the
// bar's open time gets an order in the direction of its size's sign. One whose exit time matches
// gets an order in the opposite direction. Both use the absolute size under the trade's id. The
// text ends in four spaces with no line break.
constexpr std::string_view replay =
    ")\n"
    "open_time_ms = time\n"
    "\n"
    "for i = 0 to array.size(trades) - 1\n"
    "    item = array.get(trades, i)\n"
    "    qty = math.abs(item.size)\n"
    "\n"
    "    if item.entry_open_time_ms == open_time_ms\n"
    "        _dir = item.size > 0 ? strategy.long : strategy.short\n"
    "        strategy.order(id=item.id, direction=_dir, qty=qty)\n"
    "\n"
    "    if item.exit_open_time_ms == open_time_ms\n"
    "        _dir = item.size > 0 ? strategy.short : strategy.long\n"
    "        strategy.order(id=item.id, direction=_dir, qty=qty)\n"
    "    ";

/// The open time of the bar at which the event's order was given, or "na" without an event.
void append_event_time(std::string& out, const std::optional<TradeEvent>& event, const OhlcvReader& reader) {
    if (!event) return void(out += "na");
    const uint64_t index = event->order_bar_index;
    const std::optional<OhlcvBar> bar = reader.bar(index);
    // A missing bar or open time stops the export rather than writing a time that no bar would
    // match.
    if (!bar) fatal("Pine export: no bar at order_bar_index " + std::to_string(index));
    if (!bar->open_time) fatal("Pine export: the bar at order_bar_index " + std::to_string(index) + " has no open_time");
    // Epoch milliseconds of the open time, the value the script compares with Pine's time.
    out += std::to_string(bar->open_time->epoch_millis());
}

}  // namespace

std::string pine_trade_item(uint64_t position, const Trade& trade, const OhlcvReader& reader) {
    // The id is the trade's position in this export, not anything stored in the trade, so ids are
    // unique within one script.
    std::string out = "Trade.new(id=\"" + std::to_string(position) + "\", entry_open_time_ms=";
    append_event_time(out, trade.entry, reader);
    out += ", exit_open_time_ms=";
    append_event_time(out, trade.exit, reader);
    out += ", size=";
    append_plain_number(out, trade.size);
    out += ')';
    return out;
}

std::string pine_script(double initial_capital, const std::deque<Trade>& open_trades,
                        const std::deque<Trade>& closed_trades, const CtxCell& ctx, DateTime generated_at) {
    std::string out =
        "//@version=5\n"
        "strategy(\"Strategy export\", overlay=true, initial_capital=";
    // The capital is written as a plain number inside the strategy() call. Every trade is replayed
    // with its own absolute size, which overrides the default 100 % of equity.
    append_plain_number(out, initial_capital);
    out += ", default_qty_type = strategy.percent_of_equity, default_qty_value = 100)\n// Generated at ";
    out += generated_at.debug_text();
    out += header_end;
    // Open trades come first, then closed ones. position keeps counting across both queues, so
    // with 2 open and 3 closed trades the ids run "0" to "4".
    uint64_t position = 0;
    for (const auto* queue : {&open_trades, &closed_trades})
        for (const Trade& t : *queue) {
            // A comma goes before every item but the first, so array.from gets no trailing comma.
            if (position) out += ',';
            // The shared borrow is taken per trade and released at the end of each iteration, so
            // the cursor cell is never held across the whole loop.
            const auto cursor = ctx.borrow_shared();  // BorrowError (fatal) while the cursor is taken exclusively
            out += pine_trade_item(position++, t, *cursor->reader);
        }
    out += replay;
    return out;
}

DateTime utc_now() {
    using namespace std::chrono;
    const int64_t ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // Before 1970 the count is negative, and C++ division truncates toward zero. The remainder
    // below would then be negative.
    if (ns < 0) fatal("Pine export: the system clock is set before 1970-01-01");
    constexpr int64_t per_day = DateTime::nanos_per_day;
    // Splits the count into whole days and nanoseconds into the day. For example, ns =
    // 90,000,000,000,000 with 86,400,000,000,000 per day gives day 1 and 3,600,000,000,000 ns, one
    // hour past midnight.
    return *DateTime::from_days(ns / per_day, ns % per_day);  // int64 nanoseconds end in 2262, in range
}

std::string to_pine(const Backtest& bt) {
    return pine_script(bt.initial_capital(), bt.open_trades(), bt.closed_trades(), bt.ctx(), utc_now());
}

}  // namespace zelto_core
