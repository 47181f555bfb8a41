// Exact decimal formatting: every digit of the value is written with the
// locale's symbols; rows use locales whose number symbols are stable in CLDR.
#include <gtest/gtest.h>

#include <unicode/numberformatter.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cldr/decimal_format.hpp"

using namespace zelto::platform::cldr;

namespace {
std::string fmt(std::string_view locale, std::string_view value) {
    auto l = parse_locale(locale);
    if (!l) return "bad locale";
    auto f = DecimalFormatter::create(*l);
    if (!f) return "data: " + f.error().message;
    auto d = Decimal::parse(value);
    if (!d) return "bad value";
    auto text = f->format(*d);
    return text ? *text : "error: " + text.error().message;
}
}  // namespace

TEST(DecimalFormat, WritesEveryDigit) {
    struct Row {
        const char* locale;
        std::string value;
        std::string want;
    };
    const Row rows[] = {
        {"en", "1234.50", "1,234.50"},
        {"en", "0.000", "0.000"},
        {"en", "-0.001", "-0.001"},
        {"en", "-0", "-0"},
        {"en", "1e3", "1,000"},
        // leading zeros of the integer part are no digits of the value
        {"en", "007", "7"},
        {"en", "0012.50", "12.50"},
        {"en", "-0012.50", "-12.50"},
        {"en", "00.5", "0.5"},
        {"en", "000", "0"},
        {"en", "01000", "1,000"},
        {"en", "12345678901234567890123.12345678901234567890",
         "12,345,678,901,234,567,890,123.12345678901234567890"},
        {"de", "1234.5", "1.234,5"},
        // a numbering system the data lack falls back to the locale's digits
        {"en-u-nu-zzzz", "12.5", "12.5"},
        {"en-u-nu-arab", "12.5", "\u0661\u0662\u066b\u0665"},
        {"en", "0." + std::string(999, '1'), "0." + std::string(999, '1')},
        {"en", "0." + std::string(1000, '1'), "error: Magnitude or number of digits exceeded"},
    };
    for (const auto& r : rows) EXPECT_EQ(fmt(r.locale, r.value), r.want) << r.locale << " " << r.value;
}

TEST(DecimalFormat, SharedFormatterGivesTheSameTextOnEveryThread) {
    auto f = DecimalFormatter::create(*parse_locale("de"));
    ASSERT_TRUE(f);
    const char* values[] = {"1.5", "1234.50", "0.001", "-99999.125", "007", "1", "2.25", "1e2"};
    std::vector<std::string> want;
    for (const char* v : values) want.push_back(*f->format(*Decimal::parse(v)));
    std::vector<std::thread> threads;
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round)
                for (std::size_t i = 0; i < std::size(values); ++i)
                    if (*f->format(*Decimal::parse(values[i])) != want[i]) ++bad[std::size_t(t)];
        });
    for (auto& th : threads) th.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}

// A value of up to 64 written positions is written by the locale's learned
// writing or reaches ICU as a binary number; a longer one reaches ICU as
// decimal text. Leading zeros make a value long without changing its text,
// so every route must write the same for every style, sign and shape.
TEST(DecimalFormat, ShortValuesWriteAsTheirDecimalText) {
    const NumberStyle styles[] = {{}, {NumberStyle::Kind::percent, {}, {}}, {NumberStyle::Kind::currency, "EUR", {}},
                                  {NumberStyle::Kind::unit, "kilometer", UnitWidth::long_}};
    std::vector<std::string> values = {"0",         "1",          "-1",       "0.5",      "-0.5",    "1.50",
                                       "0.000",     "2.25",       "0.1",      "0.3",      "1e2",     "1234567.891",
                                       "999999999999999999", "-999999999999999999", "123456789012345",
                                       "12345678901234.5",   "0.00000000000001", "9.99999999999999",
                                       "0.29999999999999", "17.1",  "1.005",   "-2.675"};
    std::uint64_t seed = 0x9e3779b97f4a7c15u;
    for (int k = 0; k < 400; ++k) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        const int width = 1 + int(seed >> 60);                // 1..16 digits
        const int fraction = int((seed >> 40) % unsigned(width + 1));
        std::string digits;
        for (int d = 0; d < width; ++d) digits.push_back(char('0' + (seed >> (d * 3 % 37)) % 10));
        std::string v = (seed & 1 ? "-" : "") + digits.substr(0, std::size_t(width - fraction));
        if (v.empty() || v == "-") v += '0';
        if (fraction) v += "." + digits.substr(std::size_t(width - fraction));
        values.push_back(v);
    }
    for (const char* locale : {"en", "de", "fr", "ar", "en-u-nu-arab", "es", "hi", "de-CH", "pl"}) {
        for (const NumberStyle& style : styles) {
            auto f = DecimalFormatter::create(*parse_locale(locale), style);
            ASSERT_TRUE(f) << locale;
            for (const std::string& v : values) {
                const bool negative = v[0] == '-';
                const std::string padded =
                    (negative ? "-" : "") + std::string(70, '0') + v.substr(negative ? 1 : 0);
                auto short_text = f->format(*Decimal::parse(v));
                auto long_text = f->format(*Decimal::parse(padded));
                ASSERT_TRUE(short_text && long_text) << v;
                EXPECT_EQ(*short_text, *long_text) << locale << " " << v;
            }
        }
    }
}

// The formatters of a locale new to the process, built by eight threads at
// once (the first loads its own symbols, later ones share the locale's, a
// currency loads its own into a copy) and each used past the call at which
// it learns its writing, write what ICU's formatter of the same settings
// writes.
TEST(DecimalFormat, ThreadsBuildAndUseTheFormattersOfANewLocale) {
    const NumberStyle styles[] = {{}, {NumberStyle::Kind::percent, {}, {}}, {NumberStyle::Kind::currency, "EUR", {}},
                                  {NumberStyle::Kind::currency, "JPY", {}}, {NumberStyle::Kind::currency, "KWD", {}}};
    const std::vector<std::string> values = {"0", "-1", "12.5", "1234.56", "-98765.4321", "1000000", "0.05", "7.000"};
    for (const char* tag : {"de-CH-x-threads", "ar-EG-x-threads", "hi-x-threads", "en-150-x-threads"}) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale icu_locale = icu::Locale::forLanguageTag(tag, status);
        std::vector<std::vector<std::string>> want;
        for (const NumberStyle& style : styles) {
            auto f = icu::number::NumberFormatter::withLocale(icu_locale);
            if (style.kind == NumberStyle::Kind::percent) f = f.unit(icu::NoUnit::percent());
            if (style.kind == NumberStyle::Kind::currency)
                f = f.unit(icu::CurrencyUnit(icu::UnicodeString::fromUTF8(style.code).getTerminatedBuffer(), status));
            auto& texts = want.emplace_back();
            for (const std::string& v : values) {
                const int fraction = -Decimal::parse(v)->lower();
                std::string text;
                f.precision(icu::number::Precision::minMaxFraction(fraction, fraction))
                    .formatDecimal(v.c_str(), status)
                    .toString(status)
                    .toUTF8String(text);
                texts.push_back(text);
            }
        }
        ASSERT_TRUE(U_SUCCESS(status)) << tag;
        std::vector<std::string> wrong;
        std::mutex wrong_mutex;
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                const std::size_t s = t % std::size(styles);
                auto f = DecimalFormatter::create(*parse_locale(tag), styles[s], int(t % 3));
                for (int round = 0; round < 30; ++round)
                    for (std::size_t i = 0; i < values.size(); ++i) {
                        const std::string got = f ? f->format(*Decimal::parse(values[i])).value_or("error") : "no formatter";
                        if (got == want[s][i]) continue;
                        std::lock_guard lock(wrong_mutex);
                        wrong.push_back(std::string(tag) + " " + values[i] + ": " + got);
                    }
            });
        for (auto& th : threads) th.join();
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first: " << (wrong.empty() ? "" : wrong.front());
    }
}

// In steady use a formatter writes values itself: in every locale ICU has,
// plain numbers, percents and currencies (one written before the number,
// one after it with a space that is also the grouping separator, one
// without fraction digits) learn their writing by the call after the
// threshold, and then write what ICU writes.
TEST(DecimalFormat, EveryLocaleLearnsItsWriting) {
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    ASSERT_GT(count, 700);
    const NumberStyle styles[] = {{}, {NumberStyle::Kind::percent, {}, {}}, {NumberStyle::Kind::currency, "USD", {}},
                                  {NumberStyle::Kind::currency, "EUR", {}}, {NumberStyle::Kind::currency, "JPY", {}}};
    std::vector<std::string> not_learned;
    for (int32_t i = 0; i < count; ++i) {
        UErrorCode status = U_ZERO_ERROR;
        const std::string tag = locales[i].toLanguageTag<std::string>(status);
        for (std::size_t s = 0; s < std::size(styles); ++s) {
            auto f = DecimalFormatter::create(*parse_locale(tag), styles[s]);
            ASSERT_TRUE(f) << tag;
            const std::string first = *f->format(*Decimal::parse("-1234567.25"));
            for (int k = 0; k < 200 && !f->has_learned_writing(); ++k) (void)f->format(*Decimal::parse("12"));
            if (!f->has_learned_writing()) not_learned.push_back(tag + " " + std::to_string(s));
            EXPECT_EQ(*f->format(*Decimal::parse("-1234567.25")), first) << tag << " " << s;
        }
    }
    EXPECT_TRUE(not_learned.empty()) << not_learned.size() << " not learned, first: "
                                     << (not_learned.empty() ? "" : not_learned.front());
}
