// core/text.cpp: optional times and quoted texts.
#include "core/text.h"

#include <cstdio>

#include <utf8proc.h>

#include "base/utf8.h"

namespace zelto_core {

std::string debug_text(const OptTime& t) { return t ? "Some(" + t->debug_text() + ")" : "None"; }

namespace {

bool is_printable(utf8proc_int32_t c) {
    if (c == ' ') return true;
    switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_CC: case UTF8PROC_CATEGORY_CF: case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO: case UTF8PROC_CATEGORY_CN: case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: case UTF8PROC_CATEGORY_ZS:
        return false;
    default:
        return true;
    }
}

bool is_grapheme_extend(utf8proc_int32_t c) {
    // Emoji modifiers extend a grapheme cluster but are not combining marks.
    if (c >= 0x1F3FB && c <= 0x1F3FF) return false;
    return utf8proc_get_property(c)->boundclass == UTF8PROC_BOUNDCLASS_EXTEND;
}

}  // namespace

std::string debug_text(std::string_view utf8) {
    std::string out;
    // Two extra bytes cover the quotes; escapes can still make the text grow past this.
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const zelto_base::Utf8Sequence s : zelto_base::utf8_sequences(utf8)) {
        if (!s.valid) {  // not reachable from Python text, which is valid UTF-8
            out += "\xEF\xBF\xBD";  // U+FFFD for the byte
            continue;
        }
        const auto c = static_cast<utf8proc_int32_t>(s.code_point);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case 0: out += "\\0"; break;
        default:
            if (!is_printable(c) || is_grapheme_extend(c)) {
                char buf[16];
                out.append(buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c))));
            } else {
                out += s.bytes;
            }
        }
    }
    out += '"';
    return out;
}

}  // namespace zelto_core
