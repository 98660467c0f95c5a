// tests/cpp/sym_test.cpp: SymKind texts and parser, Sym text form, presets and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/sym.h"

using zelto_core::Sym;
using zelto_core::SymKind;
using Tag = zelto_core::SymKind::Tag;

// debug_text gives the variant name, with Other's payload quoted and escaped. to_text gives the
// lowercase name, or the payload unchanged. So Other("crypto") and Crypto share the same to_text.
TEST(SymKind, Texts) {
    struct Case {
        SymKind kind;
        std::string lower;
        std::string variant;
    };
    const Case cases[] = {
        {SymKind(Tag::Stock), "stock", "Stock"},
        {SymKind(Tag::Future), "future", "Future"},
        {SymKind(Tag::Option), "option", "Option"},
        {SymKind(Tag::Forex), "forex", "Forex"},
        {SymKind(Tag::Crypto), "crypto", "Crypto"},
        {SymKind(Tag::Unknown), "unknown", "Unknown"},
        {SymKind(), "unknown", "Unknown"},                            // the default kind
        {SymKind::other("crypto"), "crypto", "Other(\"crypto\")"},    // Other keeps a named text
        {SymKind::other(""), "", "Other(\"\")"},                       // the empty payload
        {SymKind::other("a\"b\\c\n\t"), "a\"b\\c\n\t", "Other(\"a\\\"b\\\\c\\n\\t\")"},  // quoting
        {SymKind::other(std::string("x\0y", 3)), std::string("x\0y", 3), "Other(\"x\\0y\")"},  // NUL
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.kind.debug_text(), c.variant);
        EXPECT_EQ(c.kind.to_text(), c.lower);
    }
}

// Only an exact match of one of the six lowercase names picks a variant. Any other text becomes
// Other, and Other keeps that text as given.
TEST(SymKind, FromStrMatchesWholeLowercaseNames) {
    struct Case {
        const char* text;
        Tag tag;
    };
    const Case cases[] = {
        {"stock", Tag::Stock},   {"future", Tag::Future}, {"option", Tag::Option},
        {"forex", Tag::Forex},   {"crypto", Tag::Crypto}, {"unknown", Tag::Unknown},
        {"Crypto", Tag::Other},  // case-sensitive
        {"", Tag::Other},        // the empty text
        {"other", Tag::Other},   // no variant is named "other"
        {" stock", Tag::Other},  // no trimming
        {"stocks", Tag::Other},  // whole text only
    };
    for (const Case& c : cases) {
        SymKind k = SymKind::from_str(c.text);
        EXPECT_EQ(k.tag(), c.tag) << c.text;
        if (c.tag == Tag::Other) {
            EXPECT_EQ(k.other_text(), c.text);
        }
    }
}

TEST(Sym, DefaultsAndText) {
    Sym s;
    // Every optional text field is absent on a default Sym, and every numeric field is NaN rather
    // than 0.
    EXPECT_FALSE(s.id || s.ticker_id || s.prefix || s.currency || s.base_currency || s.ticker || s.country ||
                 s.metadata);
    EXPECT_EQ(s.kind.tag(), Tag::Unknown);
    EXPECT_TRUE(std::isnan(s.min_tick) && std::isnan(s.min_qty) && std::isnan(s.price_scale) &&
                std::isnan(s.point_value));
    // debug_text shows only ticker_id, id and kind. Absent fields show as None, present ones as
    // Some with a quoted text.
    EXPECT_EQ(s.debug_text(), "Sym(ticker_id=None, id=None, kind=Unknown)");

    s.ticker_id = "A\"B";
    s.id = "";
    s.kind = SymKind::other("é\u0301");  // a combining mark is escaped, the letter is not
    // An empty but present id prints as Some(""), which keeps it apart from an absent one.
    EXPECT_EQ(s.debug_text(), "Sym(ticker_id=Some(\"A\\\"B\"), id=Some(\"\"), kind=Other(\"é\\u{301}\"))");
}

TEST(Sym, Presets) {
    struct Case {
        Sym sym;
        const char* id;
        const char* ticker_id;
        const char* prefix;
        const char* base;
        const char* ticker;
        double min_tick, min_qty, price_scale;
    };
    // In every preset price_scale is 1 / min_tick: 1 / 0.1 = 10, 1 / 0.01 = 100, 1 / 0.0001 =
    // 10000.
    const Case cases[] = {
        {Sym::btc_usd(), "ZELTO__BITSTAMP:BTCUSD", "BITSTAMP:BTCUSD", "BITSTAMP", "BTC", "BTCUSD", 1.0, 0.000001, 1.0},
        {Sym::eth_usd(), "ZELTO__BITSTAMP:ETHUSD", "BITSTAMP:ETHUSD", "BITSTAMP", "ETH", "ETHUSD", 0.1, 0.0001, 10.0},
        {Sym::sol_usd(), "ZELTO__BINANCE:SOLUSD", "BINANCE:SOLUSD", "BINANCE", "SOL", "SOLUSD", 0.01, 0.001, 100.0},
        {Sym::doge_usd(), "ZELTO__BINANCE:DOGEUSD", "BINANCE:DOGEUSD", "BINANCE", "DOGE", "DOGEUSD", 0.0001, 0.001,
         10000.0},
    };
    for (const Case& c : cases) {
        const Sym& s = c.sym;
        EXPECT_EQ(s.id, c.id);
        EXPECT_EQ(s.ticker_id, c.ticker_id);
        EXPECT_EQ(s.kind.tag(), Tag::Crypto);
        EXPECT_EQ(s.prefix, c.prefix);
        EXPECT_EQ(s.currency, "USD");
        EXPECT_EQ(s.base_currency, c.base);
        EXPECT_EQ(s.ticker, c.ticker);
        EXPECT_FALSE(s.country);
        EXPECT_FALSE(s.metadata);
        EXPECT_EQ(s.min_tick, c.min_tick);
        EXPECT_EQ(s.min_qty, c.min_qty);
        EXPECT_EQ(s.price_scale, c.price_scale);
        EXPECT_EQ(s.point_value, 1.0);
    }
    EXPECT_EQ(Sym::btc_usd().debug_text(),
              "Sym(ticker_id=Some(\"BITSTAMP:BTCUSD\"), id=Some(\"ZELTO__BITSTAMP:BTCUSD\"), kind=Crypto)");
}

TEST(Sym, CopiesAreIndependent) {
    Sym a = Sym::eth_usd();
    a.kind = SymKind::other("perp");
    Sym b = a;
    // Changing the copy's ticker and Other payload leaves the original's unchanged, so the copy
    // shares neither text with it.
    b.ticker->append("X");
    b.kind = SymKind::other("spot");
    EXPECT_EQ(a.ticker, "ETHUSD");
    EXPECT_EQ(a.kind.other_text(), "perp");
}
