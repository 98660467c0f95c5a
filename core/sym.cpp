// core/sym.cpp: SymKind texts and parser, the Sym text form and the ready-made instruments.
#include "core/sym.h"

#include <array>
#include <utility>

#include "core/text.h"

namespace zelto_core {

namespace {

// One row per named tag: the lowercase text that to_text writes and from_str matches, and the
// variant name that debug_text writes.
struct Named {
    SymKind::Tag tag;
    std::string_view lower;
    std::string_view variant;
};

// Rows follow the order of Tag, so indexing by the tag's value finds its row; Other, the seventh
// tag, has no row, and both readers below test for it before indexing.
constexpr std::array<Named, 6> named_kinds = {{
    {SymKind::Tag::Stock, "stock", "Stock"},
    {SymKind::Tag::Future, "future", "Future"},
    {SymKind::Tag::Option, "option", "Option"},
    {SymKind::Tag::Forex, "forex", "Forex"},
    {SymKind::Tag::Crypto, "crypto", "Crypto"},
    {SymKind::Tag::Unknown, "unknown", "Unknown"},
}};

// Writes an absent text as None and a present one as Some(...) around its quoted debug form.
void append_opt_text(std::string& out, const std::optional<std::string>& t) {
    if (!t) {
        out += "None";
        return;
    }
    out += "Some(";
    out += debug_text(*t);
    out += ')';
}

// A USD pair: prefix "BITSTAMP" and base "BTC" give ticker "BTCUSD", ticker_id "BITSTAMP:BTCUSD"
// and id "ZELTO__BITSTAMP:BTCUSD"; country and metadata stay absent.
Sym crypto_preset(std::string_view prefix, std::string_view base, double min_tick, double min_qty,
                  double price_scale) {
    Sym s;
    const std::string ticker = std::string(base) + "USD";
    const std::string ticker_id = std::string(prefix) + ":" + ticker;
    s.id = "ZELTO__" + ticker_id;
    s.ticker_id = ticker_id;
    s.kind = SymKind(SymKind::Tag::Crypto);
    s.min_tick = min_tick;
    s.min_qty = min_qty;
    s.prefix = std::string(prefix);
    s.currency = "USD";
    s.base_currency = std::string(base);
    s.ticker = ticker;
    s.price_scale = price_scale;
    s.point_value = 1.0;
    return s;
}

}  // namespace

SymKind SymKind::other(std::string text) {
    SymKind k(Tag::Other);
    k.other_ = std::move(text);
    return k;
}

// A capitalised "Stock" matches no row and becomes Other("Stock").
SymKind SymKind::from_str(std::string_view text) {
    for (const Named& n : named_kinds)
        if (n.lower == text) return SymKind(n.tag);
    return other(std::string(text));
}

std::string SymKind::to_text() const {
    if (tag_ == Tag::Other) return other_;
    return std::string(named_kinds[static_cast<size_t>(tag_)].lower);
}

std::string SymKind::debug_text() const {
    if (tag_ == Tag::Other) return "Other(" + zelto_core::debug_text(other_) + ")";
    return std::string(named_kinds[static_cast<size_t>(tag_)].variant);
}

// In each preset price_scale is 1 / min_tick, so 0.01 gives 100.
Sym Sym::btc_usd() { return crypto_preset("BITSTAMP", "BTC", 1.0, 0.000001, 1.0); }
Sym Sym::eth_usd() { return crypto_preset("BITSTAMP", "ETH", 0.1, 0.0001, 10.0); }
Sym Sym::sol_usd() { return crypto_preset("BINANCE", "SOL", 0.01, 0.001, 100.0); }
Sym Sym::doge_usd() { return crypto_preset("BINANCE", "DOGE", 0.0001, 0.001, 10000.0); }

// Only ticker_id, id and kind enter the text; the other fields are left out.
std::string Sym::debug_text() const {
    std::string out = "Sym(ticker_id=";
    append_opt_text(out, ticker_id);
    out += ", id=";
    append_opt_text(out, id);
    out += ", kind=";
    out += kind.debug_text();
    out += ')';
    return out;
}

}  // namespace zelto_core
