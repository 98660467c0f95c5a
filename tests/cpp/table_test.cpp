// tests/cpp/table_test.cpp: borders, natural and terminal widths, narrowing and wrapping, styled cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/table.h"

namespace t = zelto_core::table;
using zelto_core::style::Color;
using zelto_core::style::Style;

namespace {

const char* ascii = "||--+==+|-+||++++++";

/// A two-column table with a header, a two-line cell and a second body row.
t::Table small() {
    return {t::Borders::preset(ascii), t::Row{{"Metric"}, {"Value"}}, {{{"Net"}, {"1.00 USD\n0.10%"}}, {{"Trades"}, {"3"}}}};
}

}  // namespace

TEST(Table, BordersFromPresetAndOverlay) {
    t::Borders b = t::Borders::preset("││──╞═╪╡┆    ┬┴┌┐└┘");
    EXPECT_EQ(b[t::vertical], "┆");
    EXPECT_EQ(b[t::horizontal], "");  // a blank is an absent component
    b.overlay("││──╞═╪╡┆╌┼├┤┬┴┌┐└┘");
    EXPECT_EQ(b[t::horizontal], "╌");
    EXPECT_EQ(b[t::bottom_right], "┘");
    b.overlay("                  X");  // blanks leave components unchanged
    EXPECT_EQ(b[t::top_left], "┌");
    EXPECT_EQ(b[t::bottom_right], "X");
}

TEST(Table, NaturalWidthsWithHeaderAndRowSeparators) {
    EXPECT_EQ(t::render(small(), {}),
              "+--------+----------+\n"
              "| Metric | Value    |\n"
              "+===================+\n"
              "| Net    | 1.00 USD |\n"
              "|        | 0.10%    |\n"
              "|--------+----------|\n"
              "| Trades | 3        |\n"
              "+--------+----------+");
    // A terminal without a known width keeps the natural widths too.
    EXPECT_EQ(t::render(small(), {.terminal = true}), t::render(small(), {}));
}

TEST(Table, WithoutHeaderEveryLineBetweenRowsIsARowSeparator) {
    t::Table tab{t::Borders::preset("││──╞═╪╡┆╌┼├┤┬┴┌┐└┘"), std::nullopt, {{{"a"}, {"bb"}}, {{"ccc"}, {""}}}};
    EXPECT_EQ(t::render(tab, {}),
              "┌─────┬────┐\n"
              "│ a   ┆ bb │\n"
              "├╌╌╌╌╌┼╌╌╌╌┤\n"
              "│ ccc ┆    │\n"
              "└─────┴────┘");
}

TEST(Table, DisplayWidthsFollowUnicode) {
    // A wide character counts two columns, a combining mark none.
    t::Table tab{t::Borders::preset(ascii), std::nullopt, {{{"日本"}}, {{"e\u0301"}}, {{"abcd"}}}};
    EXPECT_EQ(t::render(tab, {}),
              "+------+\n"
              "| 日本 |\n"
              "|------|\n"
              "| e\u0301    |\n"
              "|------|\n"
              "| abcd |\n"
              "+------+");
}

TEST(Table, StretchedToTheTerminal) {
    // Natural 6 + 8, frame 3 + 4 margins: 21 columns. At 26 the five spare go 3 to the first and 2.
    const std::string out = t::render(small(), {.terminal = true, .columns = 26});
    EXPECT_EQ(out.substr(0, out.find('\n')), "+-----------+------------+");
    EXPECT_EQ(out.substr(out.rfind('\n') + 1).size(), 26u);
}

TEST(Table, FitWidths) {
    const struct {
        const char* what;
        std::vector<size_t> natural, narrowest;
        size_t room;
        std::vector<size_t> want;
    } cases[] = {
        {"exact fit", {4, 6}, {1, 1}, 10, {4, 6}},
        {"remainder from the left", {4, 6}, {1, 1}, 13, {6, 7}},
        {"the widest narrows first", {4, 10}, {1, 1}, 11, {4, 7}},
        {"both capped, the spare one to the left", {8, 10}, {1, 1}, 11, {6, 5}},
        {"no column below its narrowest", {8, 10}, {1, 9}, 11, {2, 9}},
        {"narrower than every narrowest: overflow", {8, 10}, {3, 4}, 2, {3, 4}},
    };
    for (const auto& c : cases) EXPECT_EQ(t::fit_widths(c.natural, c.narrowest, c.room), c.want) << c.what;
}

TEST(Table, Wrap) {
    using V = std::vector<std::string>;
    const struct {
        const char* what;
        const char* line;
        size_t width;
        V want;
    } cases[] = {
        {"fits", "12.50 USD", 9, {"12.50 USD"}},
        {"at the blank", "12.50 USD", 6, {"12.50", "USD"}},
        {"greedy over several blanks", "Total Closed Trades", 12, {"Total Closed", "Trades"}},
        {"a long word is broken", "Profitable", 4, {"Prof", "itab", "le"}},
        {"after a blank, then inside the word", "a bcdefg", 3, {"a", "bcd", "efg"}},
        {"blank runs at a break are dropped", "ab    cd", 3, {"ab", "cd"}},
        {"trailing blanks alone do not add a line", "abc   ", 4, {"abc"}},
        {"wide characters are kept whole", "日本語", 4, {"日本", "語"}},
        {"a character wider than the column goes alone", "日x", 1, {"日", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(t::wrap(c.line, c.width), c.want) << c.what;
}

TEST(Table, ABytePastValidUtf8IsOneCharacterOfOneColumn) {
    // A lone continuation byte, a truncated sequence, an overlong form and a surrogate: byte by byte.
    EXPECT_EQ(zelto_core::style::display_width("a\x80\xe2\x82\xc0\xaf\xed\xa0\x80"), 9u);
    EXPECT_EQ(t::wrap("ab\xff" "cd", 2), (std::vector<std::string>{"ab", "\xff" "c", "d"}));
    const t::Borders b = t::Borders::preset("\xe2\x94|");  // a truncated sequence gives two components
    EXPECT_EQ(b[t::left], "\xe2");
    EXPECT_EQ(b[t::right], "\x94");
    EXPECT_EQ(b[t::top], "|");
}

TEST(Table, NarrowedTableFitsTheTerminalAndKeepsWordsWhole) {
    t::Table tab{t::Borders::preset(ascii), std::nullopt,
                 {{{"Net Profit"}, {"Total Closed Trades"}, {"% Profitable"}}, {{"12.50 USD 1.25%"}, {"5"}, {"50.00%"}}}};
    // 26 content columns for naturals 15, 19 and 12: the two widest are capped at 8, the third keeps
    // its widest word, "Profitable".
    const std::string out = t::render(tab, {.terminal = true, .columns = 36});
    EXPECT_EQ(out,
              "+----------+----------+------------+\n"
              "| Net      | Total    | %          |\n"
              "| Profit   | Closed   | Profitable |\n"
              "|          | Trades   |            |\n"
              "|----------+----------+------------|\n"
              "| 12.50    | 5        | 50.00%     |\n"
              "| USD      |          |            |\n"
              "| 1.25%    |          |            |\n"
              "+----------+----------+------------+");
    // Too narrow for the widest words: they break, and every line still has the terminal's width.
    const std::string tight = t::render(tab, {.terminal = true, .columns = 20});
    size_t from = 0;
    for (size_t at; (at = tight.find('\n', from)) != std::string::npos; from = at + 1) EXPECT_EQ(at - from, 20u);
}

TEST(Table, StylesEachLineOfACellOverItsFullWidth) {
    t::Table tab{t::Borders::preset(ascii), std::nullopt,
                 {{{"a\nbb", Style{.bold = true, .color = Color::green}}, {"c", Style{.bold = true}}}}};
    const std::string out = t::render(tab, {.terminal = true});
    EXPECT_EQ(out,
              "+----+---+\n"
              "|\x1b[38;5;10m\x1b[1m a  \x1b[0m|\x1b[1m c \x1b[0m|\n"
              "|\x1b[38;5;10m\x1b[1m bb \x1b[0m|\x1b[1m   \x1b[0m|\n"
              "+----+---+");
    EXPECT_EQ(t::render(tab, {}).find('\x1b'), std::string::npos);  // off a terminal: no codes at all
}
