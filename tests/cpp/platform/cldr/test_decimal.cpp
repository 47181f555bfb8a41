// Exact decimals: parsing with its two error kinds, the written text, moving
// the decimal point, rounding at a position and the plural operands.
#include <gtest/gtest.h>

#include <string>

#include "platform/cldr/decimal.hpp"

using namespace zelto::platform::cldr;

namespace {

// Folds both outcomes into one string, so a table row can expect a value or an error kind; the
// "error: " prefix keeps the two from being confused.
std::string text_of(std::string_view in) {
    auto d = Decimal::parse(in);
    return d ? d->to_string() : "error: " + std::string(describe(d.error()));
}

}  // namespace

TEST(Decimal, ParseAndWrite) {
    struct Case {
        const char* in;
        const char* out;
    };
    // An exponent moves the point across the digits as written, and nothing is trimmed: "1.50e1"
    // gives "15.0" and "0.015e1" gives "00.15". Gaps are filled with zeros, as in "2e-2" to
    // "0.02". An exponent out of range is an error only for a nonzero value; a zero falls back to
    // "0" or "-0".
    const Case cases[] = {
        {"0", "0"},         {"-0", "-0"},          {"+5", "5"},           {"1.50", "1.50"},
        {"007", "007"},     {"0.000", "0.000"},    {"1e3", "1000"},       {"1.5E3", "1500"},
        {"1.50e1", "15.0"}, {"1500e-2", "15.00"},  {"2e-2", "0.02"},      {"0.015e1", "00.15"},
        {"0e3", "0000"},    {"-1.5e2", "-150"},    {"1e0", "1"},          {"-0.0e-1", "-0.00"},
        {"", "error: Failed to parse the input string"},
        {"-", "error: Failed to parse the input string"},
        {".5", "error: Failed to parse the input string"},
        {"5.", "error: Failed to parse the input string"},
        {"1.2.3", "error: Failed to parse the input string"},
        {"1e", "error: Failed to parse the input string"},
        {"1e+3", "error: Failed to parse the input string"},
        {"1,000", "error: Failed to parse the input string"},
        {" 1", "error: Failed to parse the input string"},
        {"--1", "error: Failed to parse the input string"},
        {"1e32768", "error: Magnitude or number of digits exceeded"},
        {"1e-32769", "error: Magnitude or number of digits exceeded"},
        {"1e99999999999999999999", "error: Magnitude or number of digits exceeded"},
        {"0e99999999999999999999", "0"},
        {"-0e-99999", "-0"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(c.in), c.out) << c.in;

    // Arbitrary length inside the position range: 32768 integer digits fit.
    std::string big(32768, '9');
    // The digits fill positions 0 to 32767, so one more nine would need position 32768 and must be
    // refused.
    auto d = Decimal::parse(big);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->upper(), 32767);
    EXPECT_EQ(d->to_string(), big);
    EXPECT_FALSE(Decimal::parse(big + "9"));
    EXPECT_TRUE(Decimal::parse("1e32767"));
    // Fraction positions run from -1 down to -32768, which gives room for exactly 32768 fraction
    // digits.
    EXPECT_TRUE(Decimal::parse("0." + std::string(32768, '1')));
    EXPECT_FALSE(Decimal::parse("0." + std::string(32769, '1')));
}

TEST(Decimal, SignAndZero) {
    auto d = *Decimal::parse("-0.00");
    EXPECT_TRUE(d.is_negative());
    EXPECT_TRUE(d.is_zero());
    // The sign is kept apart from the digits: clearing it leaves both written fraction zeros in
    // place.
    d.set_negative(false);
    EXPECT_EQ(d.to_string(), "0.00");
    EXPECT_FALSE(Decimal::parse("0.001")->is_zero());
}

TEST(Decimal, ShiftByPowersOfTen) {
    struct Case {
        const char* in;
        int exponent;
        const char* out;
    };
    // Written positions move with the digits: a leading zero stays written.
    const Case cases[] = {
        {"0.1250", 2, "012.50"}, {"0.5", 2, "050"},   {"1", 2, "100"},        {"0.125", 2, "012.5"},
        {"-0.5", 2, "-050"},     {"0", 2, "000"},     {"12.5", -2, "0.125"},  {"1234", -1, "123.4"},
        {"15", -3, "0.015"},
    };
    for (const Case& c : cases) {
        auto d = *Decimal::parse(c.in);
        ASSERT_TRUE(d.shift(c.exponent)) << c.in;
        EXPECT_EQ(d.to_string(), c.out) << c.in;
    }
    // The largest position is 32767: 1e32765 moves by two, 1e32766 does not.
    auto ok = *Decimal::parse("1e32765");
    EXPECT_TRUE(ok.shift(2));
    auto too_far = *Decimal::parse("1e32766");
    // shift works in place, so a copy taken beforehand is needed to show that a refused shift
    // leaves the value as it was.
    auto kept = too_far;
    EXPECT_FALSE(too_far.shift(2));
    EXPECT_EQ(too_far, kept);
    // A nonzero digit would be pushed to position 32768 here and refused; a zero has no digit to
    // lose, so the shift succeeds and leaves a plain "-0".
    auto zero = *Decimal::parse("-0e32766");
    ASSERT_TRUE(zero.shift(2));
    EXPECT_EQ(zero.to_string(), "-0");
}

TEST(Decimal, RoundAtPosition) {
    struct Case {
        const char* in;
        int position;
        const char* out;
    };
    // The position is the power of ten of the last digit kept. Ties go away from zero: "1250" at 2
    // gives "1300", where rounding half to even would give "1200", and "-1.005" at -2 gives
    // "-1.01". A position below the last written digit pads with zeros, and a value rounded to
    // zero keeps its sign.
    const Case cases[] = {
        {"1.005", -2, "1.01"},  {"-1.005", -2, "-1.01"}, {"1.004", -2, "1.00"},  {"5", -2, "5.00"},
        {"1.2", -3, "1.200"},   {"1234.5", 0, "1235"},   {"1234.4", 0, "1234"},  {"9.995", -2, "10.00"},
        {"999.5", 0, "1000"},   {"0.7", 0, "1"},         {"0.4", 0, "0"},        {"1234", 2, "1200"},
        {"1250", 2, "1300"},    {"7", 1, "10"},          {"-0.004", -2, "-0.00"}, {"12.345", -3, "12.345"},
    };
    for (const Case& c : cases) {
        auto d = *Decimal::parse(c.in);
        ASSERT_TRUE(d.round_at(c.position)) << c.in;
        EXPECT_EQ(d.to_string(), c.out) << c.in << " at " << c.position;
    }
    // The .9 rounds up and carries through all 32768 nines, which would need a digit at position
    // 32768.
    auto top = *Decimal::parse(std::string(32768, '9') + ".9");
    EXPECT_FALSE(top.round_at(0));
}

TEST(Decimal, PluralOperands) {
    struct Case {
        const char* in;
        const char* i;
        unsigned v, w;
        const char* f;
        const char* t;
    };
    // v counts the written fraction digits and w those left without trailing zeros; f and t are
    // the same two digit runs as integers. For "007.0300" the fraction "0300" gives v 4 and f
    // "300", and "03" gives w 2 and t "3".
    const Case cases[] = {
        {"1", "1", 0, 0, "0", "0"},          {"1.0", "1", 1, 0, "0", "0"},
        {"1.50", "1", 2, 1, "50", "5"},      {"-0", "0", 0, 0, "0", "0"},
        {"007.0300", "7", 4, 2, "300", "3"}, {"0.05", "0", 2, 2, "5", "5"},
        {"1e3", "1000", 0, 0, "0", "0"},
    };
    for (const Case& c : cases) {
        PluralOperands o = Decimal::parse(c.in)->plural_operands();
        EXPECT_EQ(o.i, c.i) << c.in;
        EXPECT_EQ(o.v, c.v) << c.in;
        EXPECT_EQ(o.w, c.w) << c.in;
        EXPECT_EQ(o.f, c.f) << c.in;
        EXPECT_EQ(o.t, c.t) << c.in;
        // Trailing zeros alone make no fraction: "1.0" has v 1 but w 0.
        EXPECT_EQ(o.has_fraction, o.w != 0) << c.in;
    }
}
