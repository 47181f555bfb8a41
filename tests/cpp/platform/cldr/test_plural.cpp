// Plural categories of exact decimals, checked against the CLDR rules of
// locales with different rule shapes, and against ICU's own selection.
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <memory>
#include <string>

#include "platform/cldr/plural.hpp"

using namespace zelto::platform::cldr;

namespace {

PluralRules rules_for(const char* tag, PluralRuleType type) {
    auto l = parse_locale(tag);
    EXPECT_TRUE(l) << tag;
    auto r = PluralRules::load(*l, type);
    EXPECT_TRUE(r) << tag << ": " << (r ? "" : r.error().message);
    return *r;
}

std::string category(const PluralRules& r, const char* value) {
    auto d = Decimal::parse(value);
    EXPECT_TRUE(d) << value;
    return std::string(name(r.category(*d)));
}

}  // namespace

TEST(Plural, CardinalCategoriesFollowCldrRules) {
    struct Case {
        const char* locale;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        // English: one is i = 1 and v = 0.
        {"en", "1", "one"}, {"en", "1.0", "other"}, {"en", "1.50", "other"}, {"en", "-0", "other"},
        {"en", "-1", "one"}, {"en", "0", "other"}, {"en", "2", "other"},
        // French: one is i = 0 or 1, many is a multiple of a million without fraction.
        {"fr", "0", "one"}, {"fr", "1.5", "one"}, {"fr", "2", "other"}, {"fr", "1000000", "many"},
        {"fr", "1000000.0", "other"}, {"fr-CA", "1", "one"},
        // Russian: integer rules by last digits; fractions are other.
        {"ru", "1", "one"}, {"ru", "21", "one"}, {"ru", "11", "many"}, {"ru", "2", "few"}, {"ru", "22", "few"},
        {"ru", "12", "many"}, {"ru", "5", "many"}, {"ru", "0", "many"}, {"ru", "-0", "many"},
        {"ru", "1.0", "other"}, {"ru", "1.5", "other"}, {"ru", "111", "many"}, {"ru", "101", "one"},
        // Arabic: n rules, so 1.0 is one and 1.5 is other.
        {"ar", "0", "zero"}, {"ar", "-0", "zero"}, {"ar", "0.0", "zero"}, {"ar", "1", "one"}, {"ar", "1.0", "one"},
        {"ar", "2", "two"}, {"ar", "3", "few"}, {"ar", "10", "few"}, {"ar", "103", "few"}, {"ar", "11", "many"},
        {"ar", "99", "many"}, {"ar", "100", "other"}, {"ar", "1.5", "other"},
        // Polish.
        {"pl", "1", "one"}, {"pl", "2", "few"}, {"pl", "5", "many"}, {"pl", "12", "many"}, {"pl", "22", "few"},
        {"pl", "1.5", "other"},
        // Lithuanian: many is any visible non-zero fraction.
        {"lt", "1", "one"}, {"lt", "1.0", "one"}, {"lt", "0.1", "many"}, {"lt", "2", "few"}, {"lt", "11", "other"},
        // Japanese: one category.
        {"ja", "1", "other"}, {"ja", "1.5", "other"},
        // As ICU chooses them: pt-AO and its siblings take pt's rules (one is
        // i = 0..1) although their texts come from pt-PT (one is i = 1 and v = 0).
        {"pt", "0", "one"}, {"pt", "1.5", "one"}, {"pt-PT", "1.0", "other"}, {"pt-PT", "0", "other"},
        {"pt-AO", "0", "one"}, {"pt-AO", "1", "one"}, {"pt-AO", "1.5", "one"},
        {"pt-MZ", "0", "one"}, {"pt-CH", "1.5", "one"}, {"pt-BR", "0", "one"}, {"en-AU", "1", "one"},
        // A parent of another language shares only texts: ht (parent fr-HT) has
        // no rules of its own, hi-Latn (parent en-IN) keeps Hindi's.
        {"ht", "1", "other"}, {"ht-HT", "1", "other"}, {"hi-Latn", "0", "one"}, {"hi-Latn-IN", "0", "one"},
        // Values of any length are exact.
        {"ru", "1000000000000000000000000000000000000001", "one"},
        {"ru", "1e30000", "many"},
        {"en", "1.000000000000000000000000000000000000000", "other"},
        {"ar", "100000000000000000000000000000000000000003", "few"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(category(rules_for(c.locale, PluralRuleType::cardinal), c.value), c.expected)
            << c.locale << " " << c.value;
}

TEST(Plural, OrdinalCategoriesFollowCldrRules) {
    struct Case {
        const char* locale;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"en", "1", "one"},  {"en", "2", "two"},   {"en", "3", "few"},   {"en", "4", "other"},
        {"en", "11", "other"}, {"en", "12", "other"}, {"en", "13", "other"}, {"en", "21", "one"},
        {"en", "22", "two"}, {"en", "23", "few"},  {"en", "111", "other"}, {"en", "101", "one"},
        {"cy", "0", "zero"}, {"cy", "7", "zero"},  {"cy", "1", "one"},   {"cy", "2", "two"},
        {"cy", "3", "few"},  {"cy", "4", "few"},   {"cy", "5", "many"},  {"cy", "6", "many"},
        {"cy", "10", "other"}, {"fr", "1", "one"}, {"fr", "2", "other"}, {"ru", "1", "other"},
        {"en", "100000000000000000000000000000001", "one"},
        {"ht", "1", "other"}, {"ht-HT", "1", "other"}, {"hi-Latn", "4", "few"}, {"hi-Latn-IN", "4", "few"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(category(rules_for(c.locale, PluralRuleType::ordinal), c.value), c.expected)
            << c.locale << " " << c.value;
}

TEST(Plural, ExtensionsAndOneCall) {
    auto l = parse_locale("en-US-u-ca-buddhist");
    ASSERT_TRUE(l);
    auto c = plural_category(*l, PluralRuleType::cardinal, *Decimal::parse("1"));
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, PluralCategory::one);
    // A language without data of its own takes the root rules.
    auto unknown = parse_locale("qaa");
    auto r = plural_category(*unknown, PluralRuleType::cardinal, *Decimal::parse("1"));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, PluralCategory::other);
}

namespace {

// Our category for each value agrees with what ICU selects for the locale,
// with the same visible digits; `wide` adds more values.
void expect_icu_selection(const std::string& tag, bool wide) {
    static const char* fractions[] = {"", ".0", ".5", ".50", ".1", ".01", ".10", ".25", ".3"};
    for (PluralRuleType type : {PluralRuleType::cardinal, PluralRuleType::ordinal}) {
        PluralRules ours = rules_for(tag.c_str(), type);
        UErrorCode st = U_ZERO_ERROR;
        icu::Locale loc = icu::Locale::forLanguageTag(tag, st);
        std::unique_ptr<icu::PluralRules> theirs(icu::PluralRules::forLocale(
            loc, type == PluralRuleType::ordinal ? UPLURAL_TYPE_ORDINAL : UPLURAL_TYPE_CARDINAL, st));
        ASSERT_TRUE(U_SUCCESS(st)) << tag;
        const int last = wide ? 1200 : 111;
        for (int n = 0; n <= last; n += (n < (wide ? 250 : 25) ? 1 : (wide ? 37 : 43))) {
            for (const char* frac : fractions) {
                if ((type == PluralRuleType::ordinal || !wide) && std::string_view(frac).size() > 2) continue;
                if (type == PluralRuleType::ordinal && *frac) continue;
                std::string text = std::to_string(n) + frac;
                int v = *frac ? static_cast<int>(std::string_view(frac).size()) - 1 : 0;
                auto formatted = icu::number::NumberFormatter::withLocale(loc)
                                     .precision(icu::number::Precision::minMaxFraction(v, v))
                                     .grouping(UNUM_GROUPING_OFF)
                                     .formatDecimal(text.c_str(), st);
                icu::UnicodeString expect16 = theirs->select(formatted, st);
                ASSERT_TRUE(U_SUCCESS(st)) << tag << " " << text;
                std::string expect;
                expect16.toUTF8String(expect);
                EXPECT_EQ(category(ours, text.c_str()), expect) << tag << " " << text;
            }
        }
    }
}

}  // namespace

// Our evaluation of ICU's rule text must select what ICU itself selects for
// the same visible digits, across locales with every rule shape.
TEST(Plural, AgreesWithIcuSelection) {
    const char* locales[] = {"en", "fr", "ru", "ar", "pl", "cy", "lt", "br", "sl", "he", "ga", "gd", "lv",
                             "mt", "ro", "cs", "is", "mk", "pt", "pt-PT", "it", "es", "ca", "kw", "ja"};
    for (const char* tag : locales) expect_icu_selection(tag, true);
}

// Every locale ICU has takes the rules ICU chooses for it (pt-AO those of
// pt, not of pt-PT whose texts it shares).
TEST(Plural, EveryLocaleChoosesAsIcu) {
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    ASSERT_GT(count, 700);
    for (int32_t i = 0; i < count; ++i) {
        UErrorCode status = U_ZERO_ERROR;
        const std::string tag = locales[i].toLanguageTag<std::string>(status);
        if (U_SUCCESS(status)) expect_icu_selection(tag, false);
    }
}
