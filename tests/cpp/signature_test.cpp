// tests/cpp/signature_test.cpp: defaults as repr() shows them, and the text signatures built from declarations.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bind/signature.h"

namespace {

struct FloatCase {
    double value;
    const char* text;  // repr(value) in Python
};

class FloatDefault : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatDefault, IsPythonRepr) { EXPECT_EQ(bind::DefaultText<double>::text(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Repr, FloatDefault, testing::Values(
    FloatCase{1000.0, "1000.0"},                   // integral: a ".0" is added
    FloatCase{0.1, "0.1"},                         // shortest text that reads back
    FloatCase{-0.0, "-0.0"},
    FloatCase{0.0001, "0.0001"},                   // smallest exponent written in fixed notation
    FloatCase{1e-5, "1e-05"},                      // below it: two exponent digits at least
    FloatCase{1.5e-7, "1.5e-07"},
    FloatCase{9999999999999998.0, "9999999999999998.0"},  // exponent 15: still fixed
    FloatCase{1e16, "1e+16"},                      // exponent 16: scientific with a sign
    FloatCase{123456789012345678.0, "1.2345678901234568e+17"},
    FloatCase{1e100, "1e+100"},
    FloatCase{5e-324, "5e-324"},
    FloatCase{std::numeric_limits<double>::infinity(), "inf"},
    FloatCase{-std::numeric_limits<double>::infinity(), "-inf"},
    FloatCase{std::numeric_limits<double>::quiet_NaN(), "nan"}));

TEST(DefaultText, OtherTypesAsRepr) {
    EXPECT_EQ(bind::DefaultText<bool>::text(false), "False");
    EXPECT_EQ(bind::DefaultText<bool>::text(true), "True");
    EXPECT_EQ(bind::DefaultText<int64_t>::text(-3), "-3");
    EXPECT_EQ(bind::DefaultText<uint64_t>::text(18446744073709551615u), "18446744073709551615");
    EXPECT_EQ(bind::DefaultText<std::optional<double>>::text(std::nullopt), "None");
    EXPECT_EQ(bind::DefaultText<std::optional<double>>::text(2.0), "2.0");
}

struct TextCase {
    const char* value;
    const char* text;  // repr(value) in Python
};

class TextDefault : public testing::TestWithParam<TextCase> {};

TEST_P(TextDefault, IsPythonRepr) { EXPECT_EQ(bind::DefaultText<std::string>::text(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Repr, TextDefault, testing::Values(
    TextCase{"abc", "'abc'"},
    TextCase{"", "''"},
    TextCase{"it's", "\"it's\""},        // a single quote alone: double quotes
    TextCase{"q\"", "'q\"'"},
    TextCase{"both'\"", "'both\\'\"'"},  // both: single quotes, the single one escaped
    TextCase{"a\\b", "'a\\\\b'"},
    TextCase{"a\nb", "'a\\nb'"}));

TEST(SignatureText, SelfNamesAndDefaults) {
    const std::vector<bind::SignatureEntry> none;
    EXPECT_EQ(bind::signature_text(true, none), "($self)");
    EXPECT_EQ(bind::signature_text(false, none), "()");
    const std::vector<bind::SignatureEntry> two = {{"timeframe"}, {"align_utc"}};
    EXPECT_EQ(bind::signature_text(true, two), "($self, timeframe, align_utc)");
    const std::vector<bind::SignatureEntry> defaults = {
        {"ctx"}, {"initial_capital", "1000.0"}, {"process_orders_on_close", "False"}, {"debug", "False"}};
    EXPECT_EQ(bind::signature_text(false, defaults), "(ctx, initial_capital=1000.0, process_orders_on_close=False, debug=False)");
}

}  // namespace
