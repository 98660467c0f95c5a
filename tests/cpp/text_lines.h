// tests/cpp/text_lines.h: splits a printed text into its lines, for tests that check a text line by line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// The lines of text without their '\n'; a text that ends in '\n' ends in an empty line.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) out.push_back(text.substr(from, at - from));
    out.push_back(text.substr(from));
    return out;
}
