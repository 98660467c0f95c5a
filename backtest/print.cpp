// backtest/print.cpp: the summary printout: the metric table, the headline table and the net-equity chart.
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "backtest/summary.h"
#include "base/number_text.h"
#include "core/fatal.h"

namespace zelto_core {

namespace {

using style::Color;
using zelto_base::append_fixed;
using zelto_base::fixed_text;

// ASCII border set for the metric table, handed to table::Borders::preset as it stands.
constexpr std::string_view metric_borders = "||--+==+|-+||++++++";
constexpr std::string_view headline_borders = "││──╞═╪╡┆    ┬┴┌┐└┘";
// Laid over the preset of headline_borders by Borders::overlay in headline_table.
constexpr std::string_view headline_overlay = "││──╞═╪╡┆╌┼├┤┬┴┌┐└┘";
constexpr std::string_view percent_suffix = "%";

/// The texts shared by every cell of one printout.
struct Forms {
    // " " followed by the symbol's currency, or " ?" when the symbol has none.
    std::string currency_suffix;

    // Two decimals, then the currency suffix: 1234.5 with " USD" gives "1234.50 USD".
    std::string money(double v) const { return fixed_text(v, 2) + currency_suffix; }
    // The fraction is scaled by 100, so 0.256 gives "25.60%".
    static std::string percent(double fraction) { return fixed_text(fraction * 100.0, 2) + std::string(percent_suffix); }
    // Goes through summary_cell_text, so the amount and the percentage sit on two lines of one
    // cell.
    std::string money_and_percent(double amount, double fraction) const {
        return summary_cell_text(amount, fraction * 100.0, currency_suffix, percent_suffix);
    }
    static std::string ratio(double v, int decimals) { return fixed_text(v, decimals); }
    static std::string count(uint64_t n) { return std::to_string(n); }
};

/// Green above the threshold, red below, white otherwise (equal, or NaN, which orders with nothing).
Color by_sign(double v, double threshold) { return v > threshold ? Color::green : v < threshold ? Color::red : Color::white; }

table::Table metric_table(const BacktestSummary& s, const Forms& f) {
    auto row = [](std::string label, std::string value) { return table::Row{{std::move(label)}, {std::move(value)}}; };
    // A Metric/Value header row; the body rows are assigned just below.
    table::Table t{table::Borders::preset(metric_borders), table::Row{{"Metric"}, {"Value"}}, {}};
    // Fifteen rows in a fixed order. Ratios get three decimals, except the win/loss ratio, which
    // gets two.
    t.rows = {
        row("Net Profit", f.money_and_percent(s.net_profit, s.net_profit_pct)),
        row("Gross Profit", f.money_and_percent(s.gross_profit, s.gross_profit_pct)),
        row("Gross Loss", f.money_and_percent(s.gross_loss, s.gross_loss_pct)),
        row("Sharpe Ratio", Forms::ratio(s.sharpe_ratio, 3)),
        row("Sortino Ratio", Forms::ratio(s.sortino_ratio, 3)),
        row("Profit Factor", Forms::ratio(s.profit_factor, 3)),
        row("Open P/L", f.money(s.open_profit)),
        row("Total Closed Trades", Forms::count(s.closed_trades)),
        row("Number Winning Trades", Forms::count(s.winning_trades)),
        row("Number Losing Trades", Forms::count(s.losing_trades)),
        row("% Profitable", Forms::percent(s.win_rate)),
        row("Avg Trade", f.money(s.avg_trade)),
        row("Avg Winning Trade", f.money(s.avg_winning_trade)),
        row("Avg Losing Trade", f.money(s.avg_losing_trade)),
        row("Ratio Avg Win / Avg Loss", Forms::ratio(s.avg_win_loss_ratio, 2)),
    };
    return t;
}

// No header row (nullopt): the labels are the first body row in bold, and the values are the
// second.
table::Table headline_table(const BacktestSummary& s, const Forms& f) {
    const style::Style bold{.bold = true};
    auto value = [](std::string text, Color c) { return table::Cell{std::move(text), {.bold = true, .color = c}}; };
    table::Borders borders = table::Borders::preset(headline_borders);
    // The overlay is applied after the preset, so its characters take the place of the preset's.
    borders.overlay(headline_overlay);
    table::Table t{std::move(borders), std::nullopt, {}};
    t.rows.push_back({{"Net Profit", bold}, {"Total Closed Trades", bold}, {"% Profitable", bold},
                      {"Profit Factor", bold}, {"Avg Trade", bold}});
    // Each value cell is coloured against its own threshold: net profit against 0, the win rate
    // against 0.5 and the profit factor against 1.0. The count and the average trade stay white.
    // Net profit and its percentage share one line here, unlike in the metric table.
    t.rows.push_back({
        value(f.money(s.net_profit) + " " + Forms::percent(s.net_profit_pct), by_sign(s.net_profit, 0.0)),
        value(Forms::count(s.closed_trades), Color::white),
        value(Forms::percent(s.win_rate), by_sign(s.win_rate, 0.5)),
        value(Forms::ratio(s.profit_factor, 3), by_sign(s.profit_factor, 1.0)),
        value(f.money(s.avg_trade), Color::white),
    });
    return t;
}

/// The chart's size, or FatalError when it is below the smallest a chart is drawn at.
chart::Size checked_chart_size(chart::Size size) {
    // Checked before chart::render is called, so a too-small size, including the default
    // chart::Size{} when none is given, is a FatalError.
    if (size.width < chart::min_width || size.height < chart::min_height)
        fatal("chart size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
              " is below the smallest, " + std::to_string(chart::min_width) + "x" + std::to_string(chart::min_height));
    return size;
}

/// Standard output as the terminal sees it: whether it is one, and its columns when it tells them.
table::Target stdout_target() {
    table::Target t;
    // isatty returns 1 only for a terminal; anything else, including an error, counts as not one.
    t.terminal = ::isatty(STDOUT_FILENO) == 1;
    winsize ws{};
    // Columns stay at table::Target's default unless stdout is a terminal and TIOCGWINSZ succeeds
    // with a non-zero width.
    if (t.terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) t.columns = ws.ws_col;
    return t;
}

/// The whole text to file descriptor 1, resuming after partial writes and interruptions.
void write_stdout(std::string_view text) {
    while (!text.empty()) {
        // write may take fewer bytes than asked; the consumed prefix is dropped and the loop
        // writes the rest.
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n >= 0) {
            text.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        // A signal interrupted the call before anything was written; the same text is tried again.
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {  // a non-blocking descriptor: wait until it drains
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            // poll blocks with no timeout until the descriptor can take data. A poll interrupted
            // by a signal also retries. Any other poll failure falls through to fatal with poll's
            // errno.
            if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
        }
        fatal(std::string("writing the summary to standard output failed: ") + std::strerror(errno));
    }
}

}  // namespace

// The amount with two decimals and the currency suffix, a line break, then the percentage. For
// example, 150, 15, " USD" and "%" give "150.00 USD\n15.00%".
std::string summary_cell_text(double amount, double percentage, std::string_view currency_suffix,
                              std::string_view percent_suffix) {
    std::string out;
    append_fixed(out, amount, 2);
    out += currency_suffix;
    out += '\n';
    append_fixed(out, percentage, 2);
    out += percent_suffix;
    return out;
}

std::array<std::string, 3> BacktestSummary::print_blocks(const table::Target& target,
                                                         std::optional<chart::Size> chart_size) const {
    // Appended rather than " " + text: GCC 12 warns falsely (-Wrestrict) on that operator+ at -O3.
    std::string suffix = " ";
    suffix += sym.currency.value_or("?");
    const Forms f{std::move(suffix)};
    // Three separately rendered blocks: the metric table, the headline table and a chart of
    // net_equity_list.
    return {table::render(metric_table(*this, f), target), table::render(headline_table(*this, f), target),
            chart::render(net_equity_list, checked_chart_size(chart_size.value_or(chart::Size{})))};
}

void BacktestSummary::print(std::optional<chart::Size> chart_size) const {
    // Each block gets its own trailing line break and its own write, in the order metric table,
    // headline, chart.
    for (std::string& block : print_blocks(stdout_target(), chart_size)) {
        block += '\n';
        write_stdout(block);
    }
}

}  // namespace zelto_core
