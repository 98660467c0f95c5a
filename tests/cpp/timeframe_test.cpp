// tests/cpp/timeframe_test.cpp: the parser on text that is not valid UTF-8, which Python text never is.
#include <gtest/gtest.h>

#include "core/timeframe.h"

using zelto_core::Timeframe;

TEST(Timeframe, TextThatIsNotValidUtf8IsUnknown) {
    EXPECT_EQ(Timeframe::from_str("15m").kind, Timeframe::Kind::Minutes);
    for (const char* text : {"15\xff", "\x80m", "1\xe2\x82", "1\xed\xa0\x80m", "1\xc1\x8d"})
        EXPECT_EQ(Timeframe::from_str(text).kind, Timeframe::Kind::Unknown) << text;
}
