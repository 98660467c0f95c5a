// tests/cpp/trade_test.cpp: lots, their direction and size rule, and the engine error's texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "backtest/trade.h"

using namespace zelto_core;

namespace {

// Short name for zelto_core::nan, passed where an error kind carries no size and as the size that
// set_size refuses.
constexpr double NaN = zelto_core::nan;

// Kinds without a size print their name alone, while InvalidTradeSize appends the size in
// parentheses, so NaN, -1.5 and infinity print as "NaN", "-1.5" and "inf".
TEST(TradeError, DebugTexts) {
    using K = TradeError::Kind;
    EXPECT_EQ(TradeError(K::NotEntered, NaN).debug_text(), "NotEntered");
    EXPECT_EQ(TradeError::not_active().debug_text(), "NotActive");
    EXPECT_EQ(TradeError(K::Closed, NaN).debug_text(), "Closed");
    EXPECT_EQ(TradeError(K::AlreadyEntered, NaN).debug_text(), "AlreadyEntered");
    EXPECT_EQ(TradeError(K::AlreadyClosed, NaN).debug_text(), "AlreadyClosed");
    EXPECT_EQ(TradeError::invalid_trade_size(NaN).debug_text(), "InvalidTradeSize(NaN)");
    EXPECT_EQ(TradeError::invalid_trade_size(-1.5).debug_text(), "InvalidTradeSize(-1.5)");
    EXPECT_EQ(TradeError::invalid_trade_size(std::numeric_limits<double>::infinity()).debug_text(),
              "InvalidTradeSize(inf)");
}

TEST(Trade, ANewLotHasNothingAndANaNSizeIsRefused) {
    Trade lot;
    EXPECT_FALSE(lot.entry);
    EXPECT_FALSE(lot.exit);
    EXPECT_TRUE(std::isnan(lot.size));
    EXPECT_TRUE(std::isnan(lot.pnl));
    EXPECT_FALSE(lot.is_active());
    EXPECT_FALSE(lot.is_closed());

    // The accepted call must come first: after it, size is 2.0, so the check below can show that
    // the refused NaN left size unchanged rather than merely still NaN.
    EXPECT_EQ(lot.set_size(2.0), std::nullopt);
    auto e = lot.set_size(NaN);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), TradeError::Kind::InvalidTradeSize);
    EXPECT_EQ(lot.size, 2.0);  // left as it was
}

TEST(Trade, StatesFollowTheEvents) {
    Trade lot;
    // Only the presence of entry and exit is tested, so default-built events are enough to move
    // the lot from active to closed.
    lot.entry = TradeEvent{};
    EXPECT_TRUE(lot.is_active());
    lot.exit = TradeEvent{};
    EXPECT_FALSE(lot.is_active());
    EXPECT_TRUE(lot.is_closed());
}

TEST(Trade, DirectionBySign) {
    // Only a negative size gives Short; zero, negative zero and NaN all count as Long.
    const std::pair<double, TradeDirection> cases[] = {
        {2.0, TradeDirection::Long}, {0.0, TradeDirection::Long}, {-0.0, TradeDirection::Long},
        {NaN, TradeDirection::Long}, {-0.5, TradeDirection::Short},
    };
    for (auto [size, dir] : cases) {
        Trade lot;
        lot.size = size;
        EXPECT_EQ(lot.direction(), dir) << size;
    }
    // The underlying value of Short is pinned to -1.
    EXPECT_EQ(static_cast<int>(TradeDirection::Short), -1);
}

}  // namespace
