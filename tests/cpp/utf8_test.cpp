// tests/cpp/utf8_test.cpp: the UTF-8 walk: code points with their bytes, and bytes that start no valid sequence.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"

using zelto_base::Utf8Sequence;
using zelto_base::utf8_sequences;

// Checked at compile time, so the sequence range can be walked more than once by multi-pass
// algorithms.
static_assert(std::forward_iterator<zelto_base::Utf8Sequences::iterator>);

namespace {

/// One entry a step: "U+20AC" for a code point, "!E2" for a byte that starts no valid sequence.
std::vector<std::string> walk(std::string_view text) {
    std::vector<std::string> out;
    std::string joined;
    for (const Utf8Sequence s : utf8_sequences(text)) {
        char buf[16];
        // "%04X" pads to four digits but never cuts, so 0x61 prints "U+0061" and 0x1F600
        // "U+1F600"; the cast through unsigned char keeps a high byte such as 0xE2 from
        // sign-extending where char is signed.
        if (s.valid) std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(s.code_point));
        else std::snprintf(buf, sizeof buf, "!%02X", static_cast<unsigned>(static_cast<unsigned char>(s.bytes[0])));
        // An invalid step covers exactly one byte, so the walk resumes at the next byte; this is
        // why each cut-short or overlong case reports every byte separately.
        if (!s.valid) {
            EXPECT_EQ(s.bytes.size(), 1u) << buf;
        }
        out.emplace_back(buf);
        joined += s.bytes;
    }
    // Joining every step's bytes must rebuild the input, so no byte is skipped or repeated.
    EXPECT_EQ(joined, text);  // the steps cover the text, byte for byte
    return out;
}

}  // namespace

TEST(Utf8, Walk) {
    using V = std::vector<std::string>;
    const struct {
        const char* what;
        std::string_view text;
        V want;
    } cases[] = {
        {"empty", "", {}},
        {"ASCII, NUL included", std::string_view("a\0", 2), {"U+0061", "U+0000"}},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {"U+00E9", "U+20AC", "U+1F600"}},
        {"the largest code point", "\xf4\x8f\xbf\xbf", {"U+10FFFF"}},
        {"a lone continuation byte, then the walk goes on", "\x80" "a", {"!80", "U+0061"}},
        {"bytes that never start a sequence", "\xff\xf5\xc1", {"!FF", "!F5", "!C1"}},
        {"cut short by the next character", "\xe2\x82" "a", {"!E2", "!82", "U+0061"}},
        {"cut short by the end", "\xf0\x9f\x98", {"!F0", "!9F", "!98"}},
        {"an overlong form", "\xe0\x80\xaf", {"!E0", "!80", "!AF"}},
        {"a surrogate", "\xed\xa0\x80", {"!ED", "!A0", "!80"}},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", {"!F4", "!90", "!80", "!80"}},
    };
    // The case label is printed on failure to tell the cases apart.
    for (const auto& c : cases) EXPECT_EQ(walk(c.text), c.want) << c.what;
}

TEST(Utf8, Front) {
    // Only the first step is returned: a complete three-byte sequence takes all three bytes and
    // leaves the trailing "x" out.
    EXPECT_EQ(zelto_base::utf8_front("\xe2\x82\xac" "x").bytes, "\xe2\x82\xac");
    EXPECT_FALSE(zelto_base::utf8_front("\xe2\x82").valid);
    // A truncated sequence yields an invalid step holding just its first byte.
    EXPECT_EQ(zelto_base::utf8_front("\xe2\x82").bytes, "\xe2");
}
