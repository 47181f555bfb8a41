// Reading typed numbers and percentages: the outcome of each input (state,
// value, code), the data learned from the locale and the order of the
// request's own failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/parse/number_parse.hpp"

using namespace zelto::i18n;

namespace {

// Prints the value if there is one and otherwise the error, so an outcome must carry at least one
// of the two.
std::string shown(const NumberOutcome& o) {
    return std::string(state_text(o.state)) + " " + (o.value ? *o.value : *o.error);
}

// Meant for locales known to parse and load, as both results are dereferenced directly. The data
// is returned by value and outlives the locale parsed here.
NumberParserData data_of(const char* locale) {
    auto l = zelto::platform::cldr::parse_locale(locale);
    return *load_number_parser_data(*l, "p");
}

PercentParserData percent_data_of(const char* locale) {
    auto l = zelto::platform::cldr::parse_locale(locale);
    return *load_percent_parser_data(*l, "p");
}

struct Case {
    std::string input;
    std::string want;
};

}  // namespace

TEST(NumberParse, EnglishReader) {
    const NumberParserData en = data_of("en");
    // Incomplete means that further typing could still repair the text, invalid that it could not:
    // 12,34 may become 12,345, but 1,2345 already has four digits in its last group. Accepted text
    // loses its grouping and plus sign yet keeps leading and trailing zeros. Space at either end
    // is reported as whitespace, while space between digits counts as a foreign digit.
    const std::vector<Case> cases{
        {"1,234,567.89", "valid 1234567.89"},
        {"1234567", "valid 1234567"},
        {"-0012.50", "valid -0012.50"},
        {"+7", "valid 7"},
        {"12,34", "incomplete unfinished_group"},
        {"1,", "incomplete unfinished_group"},
        {"1,2345", "invalid wrong_primary_group"},
        {"1234,567", "invalid wrong_leading_group"},
        {"1,23,456", "invalid wrong_secondary_group"},
        {",123", "invalid empty_group"},
        {"1,,234", "invalid empty_group"},
        {"1.2,3", "invalid grouping_in_fraction"},
        {"1.2.3", "invalid multiple_decimal_separators"},
        {".5", "incomplete missing_integer_digits"},
        {"5.", "incomplete missing_fraction_digits"},
        {"-", "incomplete sign_without_digits"},
        {"", "incomplete empty"},
        {" 1", "invalid whitespace"},
        {"1\u00a0", "invalid whitespace"},
        {"1 2", "invalid foreign_or_invalid_digit"},
        {"\u0661", "invalid foreign_or_invalid_digit"},
        {std::string(40000, '1'), "invalid number_out_of_range"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(parse_number_text(en, c.input)), c.want) << c.input;
}

TEST(NumberParse, OtherLocales) {
    // Indian grouping takes three digits at the right and then twos, so 12,34,567 is well formed
    // and the 234 in 1,234,567 is a middle group of the wrong size.
    const NumberParserData in = data_of("en-IN");
    EXPECT_EQ(shown(parse_number_text(in, "12,34,567")), "valid 1234567");
    EXPECT_EQ(shown(parse_number_text(in, "1,234,567")), "invalid wrong_secondary_group");
    // Foreign digits are read into ASCII; ASCII digits are foreign there.
    const NumberParserData ar = data_of("ar-u-nu-arab");
    EXPECT_EQ(shown(parse_number_text(ar, "\u0661\u0662")), "valid 12");
    EXPECT_EQ(shown(parse_number_text(ar, "12")), "invalid foreign_or_invalid_digit");
    // ASCII signs stay accepted where the locale's minus is another character.
    ASSERT_NE(ar.minus_prefix, "-");
    EXPECT_EQ(shown(parse_number_text(ar, "-\u0661")), "valid -1");
    // Built from the loaded prefix and suffix, so it holds whichever characters the locale data
    // uses and on whichever side they stand.
    EXPECT_EQ(shown(parse_number_text(ar, ar.minus_prefix + "\u0661" + ar.minus_suffix)), "valid -1");
}

TEST(NumberParse, ScientificAndPlain) {
    const NumberParserData en = data_of("en");
    // The exponent moves the decimal point without dropping digits. 1.50E1 has digits 150 and two
    // decimals; one is used up, giving 15.0. 0.015E1 becomes 00.15 the same way. With too few
    // digits zeros are added: 2e-2 gives 0.02 and 1.5e2 gives 150. Exponents stop at 32767, and
    // the result has its own limit: 12E32767 would need 32769 integer digits.
    const std::vector<Case> cases{
        {"1.5E3", "valid 1500"},
        {"1.50E1", "valid 15.0"},
        {"1500E-2", "valid 15.00"},
        {"2e-2", "valid 0.02"},
        {"0.015E1", "valid 00.15"},
        {"0E3", "valid 0000"},
        {"-1.5e2", "valid -150"},
        {"1e-0005", "valid 0.00001"},
        {"E5", "incomplete empty"},
        {"1E5E2", "invalid multiple_exponents"},
        {"1E", "incomplete missing_exponent_digits"},
        {"1e+", "incomplete missing_exponent_digits"},
        {"1E 5", "invalid foreign_or_invalid_exponent_digit"},
        {"1E--5", "invalid foreign_or_invalid_exponent_digit"},
        {"1E5.0", "invalid foreign_or_invalid_exponent_digit"},
        {"1E32768", "invalid exponent_out_of_range"},
        {"12E32767", "invalid number_out_of_range"},
        {"1,2E3", "incomplete unfinished_group"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(parse_number_input(en, NumberNotation::decimal_or_scientific, c.input)), c.want) << c.input;
    // The largest accepted exponent gives a 1 and 32767 zeros, so 32768 integer digits are still
    // in range, one fewer than in the refused row above.
    EXPECT_EQ(parse_number_input(en, NumberNotation::decimal_or_scientific, "1E32767").value->size(), 32768u);
    // A zero mantissa is expanded like any other instead of collapsing to 0; comparing eight
    // characters is enough to see the second zero.
    EXPECT_EQ(shown(parse_number_input(en, NumberNotation::decimal_or_scientific, "0E32767")).substr(0, 8), "valid 00");
    EXPECT_EQ(shown(parse_number_input(en, NumberNotation::decimal, "1.5E3")), "invalid foreign_or_invalid_digit");
}

TEST(NumberParse, Percent) {
    const PercentParserData en = percent_data_of("en");
    // Pattern order is part of the contract: minus, explicit plus, then unsigned, with the flag
    // set only for the negative one.
    EXPECT_EQ(en.patterns[0], (PercentPattern{"-", "%", true}));
    EXPECT_EQ(en.patterns[1], (PercentPattern{"+", "%", false}));
    EXPECT_EQ(en.patterns[2], (PercentPattern{"", "%", false}));
    // Values are ratios, made by moving the point two places left: 12.5 becomes 0.125, 5 is padded
    // to 0.05, and 0 keeps both decimals as 0.00. A right-to-left mark before the percent sign is
    // tolerated, but the isolate U+2067 is refused.
    const std::vector<Case> required{
        {"50%", "valid 0.50"},
        {"-5%", "valid -0.05"},
        {"+12.5%", "valid 0.125"},
        {"0%", "valid 0.00"},
        {"1,234,567.89%", "valid 12345.6789"},
        {"5\u200f%", "valid 0.05"},
        {"5%\u2067", "invalid bidi_control"},
        {"5", "incomplete missing_percent_affix"},
        {"%5", "invalid wrong_percent_affix"},
        {"%", "incomplete empty"},
        // a doubled sign is not read twice
        {"--5%", "invalid foreign_or_invalid_digit"},
        {"-+5%", "invalid foreign_or_invalid_digit"},
        {"+-5%", "invalid foreign_or_invalid_digit"},
    };
    for (const Case& c : required)
        EXPECT_EQ(shown(parse_percent_input(en, PercentAffix::required, c.input)), c.want) << c.input;
    // With the affix omitted the number is still read as a percentage and may carry a sign, but a
    // typed percent sign is now a foreign character.
    EXPECT_EQ(shown(parse_percent_input(en, PercentAffix::omit, "12.5")), "valid 0.125");
    EXPECT_EQ(shown(parse_percent_input(en, PercentAffix::omit, "-3")), "valid -0.03");
    EXPECT_EQ(shown(parse_percent_input(en, PercentAffix::omit, "5%")), "invalid foreign_or_invalid_digit");
    // The patterns carry the percent sign ICU writes: U+066A for Arabic digits.
    const PercentParserData ar = percent_data_of("ar-u-nu-arab");
    // Prefix and suffix are joined because a locale may put the sign on either side.
    for (const PercentPattern& p : ar.patterns) EXPECT_EQ((p.prefix + p.suffix).find('%'), std::string::npos);
    EXPECT_NE((ar.patterns[2].prefix + ar.patterns[2].suffix).find("\u066a"), std::string::npos);
    // Leading zeros survive the shift: 0012 becomes 00.12, not 0.12.
    EXPECT_EQ(percent_to_ratio_text(NumberOutcome::ok("0012"), false).value, "00.12");
}

TEST(NumberParse, RequestFailuresAndJson) {
    FormatRegistrySpec reg;
    reg.number["n"];
    reg.percent["p"];
    ParserDataCache cache;
    // Runs each request with the shared cache and again without one. Both must agree on success or
    // failure; the returned text comes from the cached call.
    auto number = [&](std::string locale, std::string profile, std::string input) {
        auto r = parse_number_json(reg, locale, profile, input, &cache);
        auto fresh = parse_number_json(reg, locale, profile, input);
        EXPECT_EQ(r.has_value(), fresh.has_value());
        return r ? *r : r.error().code + " " + r.error().message;
    };
    EXPECT_EQ(number("en", "n", "1,234.5"), R"({"state":"valid","value":"1234.5","error":null})");
    // Unfinished input is still a successful request: the JSON carries the state and error, while
    // the failure side is kept for a bad profile or locale.
    EXPECT_EQ(number("en", "n", ""), R"({"state":"incomplete","value":null,"error":"empty"})");
    // Both the locale and the profile are wrong here, and the profile is the one reported.
    EXPECT_EQ(number("en_US", "x", "1"), R"(I18N_FORMAT_PROFILE_UNKNOWN unknown number format profile "x")");
    EXPECT_EQ(number("en_US", "n", "1"),
              R"(I18N_FORMAT_LOCALE invalid format locale "en_US": The given language subtag is invalid)");
    // Uses the cache that already served English number requests, so percent data must not be
    // confused with number data for the same locale.
    auto percent = parse_percent_json(reg, "en", "p", "50%", &cache);
    EXPECT_EQ(*percent, R"({"state":"valid","value":"0.50","error":null})");
    // The name n is registered for numbers only, so a percent request must not find it.
    EXPECT_EQ(parse_percent_json(reg, "en", "n", "50%").error().code, "I18N_FORMAT_PROFILE_UNKNOWN");
}
