// backtest/pine.h: the trades of a back-test as a Pine Script (version 5) strategy that replays them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "backtest/trade.h"
#include "core/ctx.h"
#include "core/ohlcv.h"
#include "core/calendar.h"
#include "core/fatal.h"

namespace zelto_core {

class Backtest;

/// Trade.new(id="<position>", entry_open_time_ms=<ms or na>, exit_open_time_ms=<ms or na>, size=<size>):
/// the times are the open times, in epoch milliseconds rounded down, of the bars at the events'
/// order_bar_index. FatalError when there is no bar there or the bar has no open time.
std::string pine_trade_item(uint64_t position, const Trade& trade, const OhlcvReader& reader);

/// The 27 lines of the strategy, without a line break at the end: the open trades, then the closed
/// ones, numbered from 0; the cursor cell is taken shared for each trade's bar look-ups.
std::string pine_script(double initial_capital, const std::deque<Trade>& open_trades,
                        const std::deque<Trade>& closed_trades, const CtxCell& ctx, DateTime generated_at);

/// The system clock as a UTC date-time; FatalError when it is set before 1970.
DateTime utc_now();

/// pine_script of the back-test's capital and trades, generated now.
std::string to_pine(const Backtest& bt);

}  // namespace zelto_core
