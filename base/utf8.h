// base/utf8.h: walking UTF-8 text one code point at a time.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include <utf8proc.h>

namespace zelto_base {

/// One step of a walk: a code point and the bytes that encode it, or, where the text is not valid
/// UTF-8, the one byte that starts no valid sequence. A walk neither stops nor substitutes there:
/// what such a byte stands for is each caller's to decide.
struct Utf8Sequence {
    char32_t code_point = 0;  ///< 0 when not valid
    std::string_view bytes;   ///< 1 to 4 bytes; empty only at the end of the text
    bool valid = false;
};

/// The sequence at the front of the text, decoded strictly (utf8proc): an overlong form, a surrogate,
/// a code point beyond U+10FFFF or a sequence cut short is not valid.
inline Utf8Sequence utf8_front(std::string_view text) noexcept {
    utf8proc_int32_t c;
    const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                                static_cast<utf8proc_ssize_t>(text.size()), &c);
    if (n <= 0) return {0, text.substr(0, 1), false};
    return {static_cast<char32_t>(c), text.substr(0, static_cast<size_t>(n)), true};
}

/// The sequences of a text from front to back: for (const Utf8Sequence s : utf8_sequences(text)).
class Utf8Sequences {
public:
    class iterator {
    public:
        using iterator_concept = std::forward_iterator_tag;
        using value_type = Utf8Sequence;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        explicit iterator(std::string_view rest) noexcept : rest_(rest), current_(utf8_front(rest)) {}

        Utf8Sequence operator*() const noexcept { return current_; }
        iterator& operator++() noexcept {
            rest_.remove_prefix(current_.bytes.size());
            current_ = utf8_front(rest_);
            return *this;
        }
        iterator operator++(int) noexcept {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const noexcept { return rest_.data() == o.rest_.data(); }
        bool operator==(std::default_sentinel_t) const noexcept { return rest_.empty(); }

    private:
        std::string_view rest_;
        Utf8Sequence current_;
    };

    explicit Utf8Sequences(std::string_view text) noexcept : text_(text) {}
    iterator begin() const noexcept { return iterator(text_); }
    std::default_sentinel_t end() const noexcept { return {}; }

private:
    std::string_view text_;
};

inline Utf8Sequences utf8_sequences(std::string_view text) noexcept { return Utf8Sequences(text); }

}  // namespace zelto_base
