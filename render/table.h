// render/table.h: bordered text tables, at their natural widths or stretched or narrowed to a terminal.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/style.h"

namespace zelto_core::table {

/// The nineteen border components, in the order a preset string gives them.
enum Part : size_t {
    left, right, top, bottom,
    header_left, header_line, header_middle, header_right,
    vertical, horizontal, middle,
    left_intersection, right_intersection, top_intersection, bottom_intersection,
    top_left, top_right, bottom_left, bottom_right,
    part_count
};

/// Each component is the UTF-8 text of one character; an empty one (a blank in a preset) is absent.
class Borders {
public:
    /// One character per component; a blank leaves that component absent.
    static Borders preset(std::string_view utf8);
    /// Replaces each component whose character in `utf8` is not a blank.
    Borders& overlay(std::string_view utf8);
    const std::string& operator[](Part p) const { return parts_[p]; }

private:
    std::array<std::string, part_count> parts_;
};

struct Cell {
    std::string text;  ///< line breaks split it into lines
    style::Style style = {};
};
using Row = std::vector<Cell>;

struct Table {
    Borders borders;
    std::optional<Row> header;  ///< followed by the header separator
    std::vector<Row> rows;      ///< joined by row separators
};

/// Where the table goes. Off a terminal: natural widths and no escape codes at all.
struct Target {
    bool terminal = false;
    /// The terminal's columns when known: the table is stretched to them, or narrowed and its cells
    /// wrapped when its natural width exceeds them.
    std::optional<size_t> columns;
};

/// The table's lines joined by line breaks, without one after the last.
std::string render(const Table& table, const Target& target);

/// Content widths for a terminal of `columns` columns, given the natural content widths and the
/// narrowest each column may become. Exposed for tests.
std::vector<size_t> fit_widths(std::vector<size_t> natural, const std::vector<size_t>& narrowest, size_t columns);

/// The lines of `line` wrapped to `width` display columns: broken after blanks where a line has
/// some, else inside a word; blanks at a break are dropped. Exposed for tests.
std::vector<std::string> wrap(std::string_view line, size_t width);

}  // namespace zelto_core::table
