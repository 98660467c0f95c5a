// render/table.cpp: measuring, fitting, wrapping and drawing a bordered table.
#include "render/table.h"

#include <algorithm>
#include <numeric>

#include "base/utf8.h"

namespace zelto_core::table {

namespace {

using zelto_base::Utf8Sequence;
using zelto_base::utf8_sequences;

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const size_t at = text.find('\n');
        lines.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return lines;
        text.remove_prefix(at + 1);
    }
}

/// The widest word (a run of characters other than blanks and line breaks) and the widest single
/// character of text, each at least 1. A byte that starts no valid sequence is a character.
struct Widest {
    size_t word = 1, character = 1;
};
Widest widest_parts(std::string_view text) {
    Widest w;
    size_t word = 0;
    for (const Utf8Sequence s : utf8_sequences(text)) {
        if (s.bytes[0] == ' ' || s.bytes[0] == '\n') {
            word = 0;
        } else {
            const size_t cw = style::display_width(s.bytes);
            w.character = std::max(w.character, cw);
            w.word = std::max(w.word, word += cw);
        }
    }
    return w;
}

void repeat(std::string& out, const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) out += s;
}

/// One cell as its lines, already wrapped to the column's width where it was narrowed.
using CellLines = std::vector<std::string>;

}  // namespace

Borders Borders::preset(std::string_view utf8) {
    Borders b;
    return b.overlay(utf8);
}

Borders& Borders::overlay(std::string_view utf8) {
    size_t i = 0;
    for (const Utf8Sequence s : utf8_sequences(utf8)) {  // a byte that starts no valid sequence is a component
        if (i == part_count) break;
        if (s.bytes != " ") parts_[i] = std::string(s.bytes);
        ++i;
    }
    return *this;
}

std::vector<size_t> fit_widths(std::vector<size_t> natural, const std::vector<size_t>& narrowest, size_t room) {
    const size_t n = natural.size();
    if (n == 0) return natural;
    const size_t total = std::accumulate(natural.begin(), natural.end(), size_t{0});
    if (total <= room) {
        // Stretch: every column gains the quotient, the remainder goes one each from the left.
        const size_t extra = room - total;
        for (size_t i = 0; i < n; ++i) natural[i] += extra / n + (i < extra % n);
        return natural;
    }
    // Narrow the widest columns first: the largest cap c for which the capped widths fit.
    auto capped = [&](size_t c) {
        size_t sum = 0;
        for (size_t i = 0; i < n; ++i) sum += std::max(narrowest[i], std::min(natural[i], c));
        return sum;
    };
    size_t lo = 0, hi = *std::max_element(natural.begin(), natural.end());  // capped(hi) = total > room
    if (capped(lo) > room) return narrowest;  // too narrow a terminal: the table overflows it
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        (capped(mid) <= room ? lo : hi) = mid;
    }
    std::vector<size_t> widths(n);
    for (size_t i = 0; i < n; ++i) widths[i] = std::max(narrowest[i], std::min(natural[i], lo));
    // What the cap leaves over widens the capped columns by one each, from the left.
    size_t left = room - capped(lo);
    for (size_t i = 0; i < n && left > 0; ++i)
        if (widths[i] < natural[i]) ++widths[i], --left;
    return widths;
}

std::vector<std::string> wrap(std::string_view line, size_t width) {
    std::vector<std::string> out;
    width = std::max<size_t>(width, 1);
    while (style::display_width(line) > width) {
        // Walk the characters that fit; remember the last run of blanks.
        size_t used = 0, at = 0, blank_from = std::string_view::npos, blank_to = 0;
        for (const Utf8Sequence s : utf8_sequences(line)) {
            const size_t w = style::display_width(s.bytes);
            if (s.bytes[0] == ' ') {
                if (blank_from == std::string_view::npos || blank_to != at) blank_from = at;
                blank_to = at + s.bytes.size();
            } else if (used + w > width) {
                break;
            }
            used += w;
            at += s.bytes.size();
        }
        if (at == line.size()) {  // only blanks overflow: they end the last line
            line = line.substr(0, line.find_last_not_of(' ') + 1);
            break;
        }
        size_t end = at, next = at;
        if (blank_from != std::string_view::npos && blank_from > 0) {
            end = blank_from;
            next = blank_to;
        } else if (at == 0) {
            end = next = zelto_base::utf8_front(line).bytes.size();  // a character wider than the column goes alone
        }
        while (next < line.size() && line[next] == ' ') ++next;
        out.emplace_back(line.substr(0, end));
        line.remove_prefix(next);
    }
    out.emplace_back(line);
    return out;
}

std::string render(const Table& table, const Target& target) {
    const Borders& b = table.borders;
    std::vector<const Row*> rows;
    if (table.header) rows.push_back(&*table.header);
    for (const Row& r : table.rows) rows.push_back(&r);
    size_t ncols = 0;
    for (const Row* r : rows) ncols = std::max(ncols, r->size());

    std::vector<size_t> natural(ncols, 0);
    for (const Row* r : rows)
        for (size_t c = 0; c < r->size(); ++c)
            for (std::string_view l : split_lines((*r)[c].text)) natural[c] = std::max(natural[c], style::display_width(l));

    std::vector<size_t> widths = natural;
    if (target.terminal && target.columns && ncols > 0) {
        const size_t frame = style::display_width(b[left]) + style::display_width(b[right]) +
                             (ncols - 1) * style::display_width(b[vertical]) + 2 * ncols;
        const size_t room = *target.columns > frame ? *target.columns - frame : 0;
        std::vector<size_t> narrowest(ncols, 1);
        if (std::accumulate(natural.begin(), natural.end(), size_t{0}) > room) {
            // Columns keep their widest word whole while the terminal allows it, else their widest character.
            std::vector<size_t> by_word(ncols, 1), by_char(ncols, 1);
            for (const Row* r : rows)
                for (size_t c = 0; c < r->size(); ++c) {
                    const Widest w = widest_parts((*r)[c].text);
                    by_word[c] = std::max(by_word[c], w.word);
                    by_char[c] = std::max(by_char[c], w.character);
                }
            for (size_t c = 0; c < ncols; ++c) {
                by_word[c] = std::min(by_word[c], natural[c]);
                by_char[c] = std::min(by_char[c], natural[c]);
            }
            const bool words_fit = std::accumulate(by_word.begin(), by_word.end(), size_t{0}) <= room;
            narrowest = words_fit ? by_word : by_char;
        }
        widths = fit_widths(natural, narrowest, room);
    }

    std::string out;
    auto rule = [&](Part line, Part l, Part mid, Part r) {
        if (b[line].empty()) return;
        if (!out.empty()) out += '\n';
        out += b[l];
        for (size_t c = 0; c < ncols; ++c) {
            if (c) out += b[mid];
            repeat(out, b[line], widths[c] + 2);
        }
        out += b[r];
    };
    auto body = [&](const Row& row) {
        std::vector<CellLines> cells(ncols);
        size_t height = 1;
        for (size_t c = 0; c < ncols; ++c) {
            if (c < row.size())
                for (std::string_view l : split_lines(row[c].text)) {
                    if (widths[c] < natural[c]) {
                        for (std::string& w : wrap(l, widths[c])) cells[c].push_back(std::move(w));
                    } else {
                        cells[c].emplace_back(l);
                    }
                }
            height = std::max(height, cells[c].size());
        }
        std::string filled;
        for (size_t k = 0; k < height; ++k) {
            if (!out.empty()) out += '\n';
            out += b[left];
            for (size_t c = 0; c < ncols; ++c) {
                if (c) out += b[vertical];
                const std::string_view text = k < cells[c].size() ? std::string_view(cells[c][k]) : std::string_view();
                filled.assign(1, ' ');
                filled += text;
                filled.append(widths[c] - std::min(widths[c], style::display_width(text)) + 1, ' ');
                const style::Style s = c < row.size() && target.terminal ? row[c].style : style::Style{};
                style::append_styled(out, filled, s);
            }
            out += b[right];
        }
    };

    rule(top, top_left, top_intersection, top_right);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            if (table.header && i == 1) rule(header_line, header_left, header_middle, header_right);
            else rule(horizontal, left_intersection, middle, right_intersection);
        }
        body(*rows[i]);
    }
    rule(bottom, bottom_left, bottom_intersection, bottom_right);
    return out;
}

}  // namespace zelto_core::table
