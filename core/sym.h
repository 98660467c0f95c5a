// core/sym.h: the instrument a bar series belongs to (Sym) and its kind (SymKind).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace zelto_core {

/// The kind of an instrument. A value type: handed over as a copy (payload included), never
/// changed in place.
class SymKind {
public:
    enum class Tag : uint8_t { Stock, Future, Option, Forex, Crypto, Unknown, Other };

    SymKind() = default;  ///< Unknown
    explicit SymKind(Tag tag) : tag_(tag) {}

    /// Other holding exactly this text; no text is mapped to a named variant.
    static SymKind other(std::string text);
    /// Whole, case-sensitive match of the six lowercase names; any other text becomes Other.
    static SymKind from_str(std::string_view text);

    Tag tag() const noexcept { return tag_; }
    /// The payload of Other; empty for the named variants.
    const std::string& other_text() const noexcept { return other_; }

    /// "stock", ..., "unknown"; for Other a copy of its payload.
    std::string to_text() const;
    /// Stock, ..., Unknown; Other("<quoted payload>").
    std::string debug_text() const;

private:
    Tag tag_ = Tag::Unknown;
    std::string other_;  ///< only for Other
};

/// An instrument: identifiers, kind, exchange prefix and currencies, and the numbers that the
/// back-tester rounds with. No field is validated; NaN stands for a missing number and an absent
/// text is distinct from an empty one. Copies own all their texts.
struct Sym {
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    std::optional<std::string> id;
    std::optional<std::string> ticker_id;
    SymKind kind;
    double min_tick = nan;     ///< price step
    double min_qty = nan;      ///< quantity step
    std::optional<std::string> prefix;
    std::optional<std::string> currency;
    std::optional<std::string> base_currency;
    std::optional<std::string> ticker;
    std::optional<std::string> country;
    double price_scale = nan;  ///< 1 / min_tick for the presets
    double point_value = nan;  ///< stored and handed out only
    std::optional<std::string> metadata;

    static Sym btc_usd();
    static Sym eth_usd();
    static Sym sol_usd();
    static Sym doge_usd();

    /// Sym(ticker_id=Some("..."), id=None, kind=Crypto)
    std::string debug_text() const;
};

}  // namespace zelto_core
