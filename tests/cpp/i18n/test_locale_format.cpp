// Formatting by percent, currency, list, unit, relative-time, date, time and
// date-time profiles: the order of the checks, exact messages, digits kept,
// rounding, and that cached formatters give the uncached text.
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>

#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "i18n/format/locale_format.hpp"
#include "i18n/parse/number_parse.hpp"
#include "profile_fixture.hpp"

using namespace zelto::i18n;

namespace {

using Text = zelto::expected<std::string, I18nError>;
std::string shown(const Text& r) { return r ? *r : r.error().code + " " + r.error().message; }

FormatRegistrySpec registry() {
    FormatRegistrySpec reg = fixture::plain_profiles();
    reg.date["short"];
    reg.date["medium"].length = TemporalLength::medium;
    reg.date["long"].length = TemporalLength::long_;
    reg.time["medium"].length = TemporalLength::medium;
    reg.datetime["plain"];
    reg.datetime["zshort"].time_zone_name = TimeZoneNameStyle::short_;
    reg.datetime["zlong"].time_zone_name = TimeZoneNameStyle::long_;
    reg.datetime["zlong"].length = TemporalLength::long_;
    return reg;
}

struct Row {
    std::function<Text(LocaleFormatters*)> call;
    std::string want;
    bool contains = false;  // the text only has to contain `want`
};

// Each row uncached, then twice through one cache.
void check(const std::vector<Row>& rows) {
    LocaleFormatters cache;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const std::string fresh = shown(r.call(nullptr));
        if (r.contains)
            EXPECT_NE(fresh.find(r.want), std::string::npos) << "row " << i << ": " << fresh;
        else
            EXPECT_EQ(fresh, r.want) << "row " << i;
        for (int round = 0; round < 2; ++round) EXPECT_EQ(shown(r.call(&cache)), fresh) << "row " << i;
    }
}

const FormatRegistrySpec reg = registry();

// Eight threads fill one cache while they read it, each calling `call(&cache, i)` for every i below `count`
// in an order of its own: every call must give the text that a call without a cache gives. Once with a
// cache that keeps every key, once with one of eight dates' bytes that lets them go while threads use them.
void expect_cache_agrees_under_threads(std::size_t count,
                                       const std::function<std::string(LocaleFormatters*, std::size_t)>& call) {
    std::vector<std::string> want;
    for (std::size_t k = 0; k < count; ++k) want.push_back(call(nullptr, k));
    for (std::size_t capacity : {kept_formatters_bytes, 8 * kept_kind::date_time.charge()}) {
        LocaleFormatters shared(capacity);
        std::vector<int> bad(8, 0);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (std::size_t k = 0; k < count; ++k) {
                    const std::size_t i = (k * 7 + t * 13) % count;
                    if (call(&shared, i) != want[i]) ++bad[t];
                }
            });
        for (auto& th : threads) th.join();
        for (int b : bad) EXPECT_EQ(b, 0) << "capacity " << capacity;
    }
}

}  // namespace

TEST(LocaleFormat, Percent) {
    auto pct = [](std::string locale, std::string profile, std::string value) {
        return [=](LocaleFormatters* c) { return format_percent(reg, locale, profile, value, c); };
    };
    check({
        {pct("en", "p", "0.25"), "25%"},
        {pct("en", "p", "0.1250"), "12.50%"},
        {pct("en", "p", "-0.5"), "-50%"},
        {pct("en", "p", "0"), "0%"},
        {pct("en", "p", "1.5e-3"), "0.15%"},
        {pct("en", "p", "1e32765"), ",000%", true},
        {pct("en", "p", "1e32766"), "I18N_PERCENT_VALUE percent ratio is too large to multiply by 100"},
        {pct("en", "n", "x"), R"(I18N_FORMAT_PROFILE_UNKNOWN unknown percent format profile "n")"},
        {pct("en_US", "p", "x"), R"(I18N_FORMAT_LOCALE invalid format locale "en_US": The given language subtag is invalid)"},
        {pct("en", "p", ""), R"(I18N_FORMAT_NUMBER_VALUE invalid exact decimal "": Failed to parse the input string)"},
        // Numbers without decimal digits cannot be read back: refused before
        // the value is read, a system of digits that are no ASCII ones is not.
        {pct("en-u-nu-roman", "p", "x"), R"(I18N_NUMBER_PARSE_DATA number profile "p" did not load decimal digits)"},
        {pct("zh-u-nu-hanidec", "p", "0.5"), "\u4e94\u3007%"},
    });
    // The percent sign of the numbering system, as ICU writes it: Arabic
    // digits mostly carry U+066A, Urdu's in India "%".
    check({
        {pct("ar-EG", "p", "0.5"), "\u0665\u0660\u066a\u061c"},
        {pct("fa-u-nu-arabext", "p", "0.5"), "\u06f5\u06f0\u066a"},
        {pct("ur-IN", "p", "0.5"), "\u06f5\u06f0%"},
    });
}

// What format_percent writes parses back to its ratio, also where percents
// are grouped otherwise than plain numbers (bn: 12,34,567 but 1,234,567%).
TEST(LocaleFormat, PercentTextsParseBack) {
    for (const char* locale : {"en", "de", "hi", "ar-EG", "fa", "bn", "bn-IN", "ccp", "ml", "mr", "or", "te", "te-IN"}) {
        auto l = zelto::platform::cldr::parse_locale(locale);
        ASSERT_TRUE(l) << locale;
        auto data = load_percent_parser_data(*l, "p");
        ASSERT_TRUE(data) << locale << ": " << data.error().message;
        for (std::string value : {"0.25", "-0.50", "12345.6789", "-123456.78"}) {
            const std::string text = shown(format_percent(reg, locale, "p", value));
            const NumberOutcome back = parse_percent_input(*data, PercentAffix::required, text);
            EXPECT_EQ(back.value.value_or(*back.error), value) << locale << " " << text;
        }
    }
}

// ICU is the oracle in every locale it has: relative days as its relative
// date formatter writes them, percents as its number formatter writes the
// multiplied value, and each such percent text parses back to its ratio.
TEST(LocaleFormat, RelativeDaysAndPercentsAsIcuWritesThem) {
    struct Percent {
        const char* ratio;
        const char* percent;  // the ratio times 100, as ICU is given it
        const char* read;     // what the percent text reads back as
    };
    static constexpr Percent percents[] = {{"0", "0", "0.00"},           {"0.5", "50", "0.50"},
                                           {"-0.25", "-25", "-0.25"},    {"0.125", "12.5", "0.125"},
                                           {"12.34", "1234", "12.34"},   {"-1234.5678", "-123456.78", "-1234.5678"}};
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    ASSERT_GT(count, 700);
    LocaleFormatters formatters;
    ParserDataCache parsers;
    std::size_t days = 0;
    std::size_t percent_texts = 0;
    for (int32_t i = 0; i < count; ++i) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale& loc = locales[i];
        const std::string tag = loc.toLanguageTag<std::string>(status);
        ASSERT_TRUE(U_SUCCESS(status));
        icu::RelativeDateTimeFormatter relative(loc, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
        ASSERT_TRUE(U_SUCCESS(status)) << tag;
        for (int d = -2; d <= 5; ++d) {
            std::string want;
            relative.formatNumericToValue(d, UDAT_REL_UNIT_DAY, status).toString(status).toUTF8String(want);
            ASSERT_TRUE(U_SUCCESS(status)) << tag;
            EXPECT_EQ(shown(format_relative_time(reg, tag, "r", std::to_string(d), "day", &formatters)), want)
                << tag << " " << d;
            ++days;
        }
        const auto percent = icu::number::NumberFormatter::withLocale(loc).unit(icu::NoUnit::percent());
        for (const Percent& p : percents) {
            std::string want;
            percent.formatDecimal(p.percent, status).toString(status).toUTF8String(want);
            ASSERT_TRUE(U_SUCCESS(status)) << tag;
            EXPECT_EQ(shown(format_percent(reg, tag, "p", p.ratio, &formatters)), want) << tag << " " << p.ratio;
            EXPECT_EQ(shown(parse_percent_json(reg, tag, "p", want, &parsers)),
                      std::string(R"({"state":"valid","value":")") + p.read + R"(","error":null})")
                << tag << " " << want;
            ++percent_texts;
        }
    }
    std::cout << count << " locales: " << days << " relative days and " << percent_texts
              << " percents as ICU writes them\n";
}

TEST(LocaleFormat, Currency) {
    auto cur = [](std::string profile, std::string value, std::string code, std::string locale = "en") {
        return [=](LocaleFormatters* c) { return format_currency(reg, locale, profile, value, code, c); };
    };
    check({
        {cur("c", "1.005", "USD"), "$1.01"},
        {cur("c", "1.004", "USD"), "$1.00"},
        {cur("c", "-1.005", "USD"), "-$1.01"},
        {cur("c", "5", "EUR"), "\u20ac5.00"},
        {cur("c", "1234.5", "JPY"), "1,235", true},
        {cur("c", "1.2", "BHD"), "1.200", true},
        {cur("c", "1.23456", "CLF"), "1.2346", true},
        {cur("c", "5", "XYZ"), "5.00", true},
        {cur("c", "9.999", "USD"), "$10.00"},
        {cur("c", "1.5e3", "USD"), "$1,500.00"},
        {cur("c", "0012.50", "USD"), "$12.50"},
        {cur("c", "007", "USD"), "$7.00"},
        // profile, then code, then locale, then value
        {cur("nope", "x", "usd", "en_US"), R"(I18N_FORMAT_PROFILE_UNKNOWN unknown currency format profile "nope")"},
        {cur("c", "x", "usd", "en_US"),
         R"(I18N_CURRENCY_CODE currency code must be exactly three uppercase ASCII letters; got "usd")"},
        {cur("c", "1", "US"), R"(I18N_CURRENCY_CODE currency code must be exactly three uppercase ASCII letters; got "US")"},
        {cur("c", "1", "USDX"), "I18N_CURRENCY_CODE", true},
        {cur("c", "1", "US1"), "I18N_CURRENCY_CODE", true},
        {cur("c", "x", "USD", "en_US"), "I18N_FORMAT_LOCALE", true},
        {cur("c", "1,5", "USD"), R"(I18N_FORMAT_NUMBER_VALUE invalid exact decimal "1,5": Failed to parse the input string)"},
    });
    EXPECT_EQ(zelto::platform::cldr::currency_fraction("JPY").digits, 0);
    EXPECT_EQ(zelto::platform::cldr::currency_fraction("KWD").digits, 3);
    EXPECT_EQ(zelto::platform::cldr::currency_fraction("CHF").digits, 2);
    EXPECT_EQ(zelto::platform::cldr::currency_fraction("UYW").digits, 4);
}

TEST(LocaleFormat, ListAndUnit) {
    auto list = [](std::string profile, std::vector<std::string> values, std::string locale = "en") {
        return [=](LocaleFormatters* c) { return format_list(reg, locale, profile, values, c); };
    };
    auto unit = [](std::string profile, std::string value, std::string id, std::string locale = "en") {
        return [=](LocaleFormatters* c) { return format_unit(reg, locale, profile, value, id, c); };
    };
    check({
        {list("and", {}), ""},
        {list("or", {" {0} "}), " {0} "},
        {list("and", {"a", "b"}), "a and b"},
        {list("and", {"a", "b", "c"}), "a, b, and c"},
        {list("or", {"a", "b", "c"}), "a, b, or c"},
        {list("and", {"{1}", "{0}"}), "{1} and {0}"},
        {list("x", {}, "en_US"), R"(I18N_FORMAT_PROFILE_UNKNOWN unknown list format profile "x")"},
        {list("and", {"a"}, "en_US"), "I18N_FORMAT_LOCALE", true},
        {unit("long", "1", "meter"), "1 meter"},
        {unit("long", "2", "meter"), "2 meters"},
        {unit("long", "1.50", "kilometer-per-hour"), "1.50 kilometers per hour"},
        {unit("short", "3", "meter"), "3 m"},
        {unit("long", "1", "meter-per-hour"), R"(I18N_FORMAT_DATA could not construct unit profile "long": )", true},
        {unit("long", "1", "abc"), "I18N_FORMAT_DATA", true},
        {unit("long", "1", "Meter", "en_US"),
         R"(I18N_UNIT_ID unit ID "Meter" must use lowercase ASCII letters, digits, and '-')"},
        {unit("long", "1", "kilo_meter"), "I18N_UNIT_ID", true},
        {unit("long", "1", ""), "I18N_UNIT_ID", true},
        {unit("long", "1", "a b"), "I18N_UNIT_ID", true},
        {unit("none", "1", "Meter"), "I18N_FORMAT_PROFILE_UNKNOWN", true},
        {unit("long", "x", "meter", "en_US"), "I18N_FORMAT_LOCALE", true},
        {unit("long", "x", "meter"), "I18N_FORMAT_NUMBER_VALUE", true},
    });
}

TEST(LocaleFormat, RelativeDays) {
    auto rel = [](std::string value, std::string unit = "day", std::string profile = "r", std::string locale = "en") {
        return [=](LocaleFormatters* c) { return format_relative_time(reg, locale, profile, value, unit, c); };
    };
    check({
        {rel("2"), "in 2 days"},
        {rel("-2"), "2 days ago"},
        {rel("1"), "in 1 day"},
        {rel("-1"), "1 day ago"},
        {rel("0"), "in 0 days"},
        {rel("-0"), "0 days ago"},
        {rel("+5"), "in 5 days"},
        {rel("1.0"), "in 1.0 days"},
        {rel("1.5"), "in 1.5 days"},
        {rel("1234"), "in 1,234 days"},
        {rel("1e3"), "in 1,000 days"},
        {rel("1 2"), R"(I18N_FORMAT_NUMBER_VALUE invalid exact decimal "1 2": Failed to parse the input string)"},
        {rel("2", "days"), R"(I18N_RELATIVE_TIME_UNIT relative-time profile "r" requires unit 'day'; got "days")"},
        {rel("2", "days", "q"), R"(I18N_FORMAT_PROFILE_UNKNOWN unknown relative_time format profile "q")"},
        {rel("x", "day", "r", "en_US"), "I18N_FORMAT_LOCALE", true},
        {rel("3", "day", "r", "fr-CA"), "3 jours", true},
        {rel("3", "day", "r", "en-u-nu-arab"), "in \u0663 days"},
        // pt-PT's own data hold the future only; the past comes from pt.
        {rel("2", "day", "r", "pt-PT"), "dentro de 2 dias"},
        {rel("2", "day", "r", "pt-AO"), "dentro de 2 dias"},
        {rel("2", "day", "r", "pt-MZ"), "dentro de 2 dias"},
        {rel("-2", "day", "r", "pt-PT"), "há 2 dias"},
        {rel("2", "day", "r", "pt"), "em 2 dias"},
        // The plural form by the rules ICU takes: pt's for pt-AO (0 is one),
        // pt-PT's own for pt-PT.
        {rel("0", "day", "r", "pt-AO"), "dentro de 0 dia"},
        {rel("0", "day", "r", "pt-PT"), "dentro de 0 dias"},
    });
}

TEST(LocaleFormat, DatesAndTimes) {
    auto date = [](std::int32_t y, std::uint8_t m, std::uint8_t d, std::string locale = "en", std::string profile = "short") {
        return [=](LocaleFormatters* c) { return format_date(reg, locale, profile, {y, m, d}, c); };
    };
    auto time = [](TimeFields t, std::string locale = "en", std::string profile = "medium") {
        return [=](LocaleFormatters* c) { return format_time(reg, locale, profile, t, c); };
    };
    auto dt = [](std::string profile, DateFields d, TimeFields t, ZoneFields z, std::string locale = "en") {
        return [=](LocaleFormatters* c) { return format_datetime(reg, locale, profile, d, t, z, c); };
    };
    const std::string nnbsp = "\u202f";  // before AM/PM in English
    const DateFields july{2024, 7, 1};
    const TimeFields one_pm{13, 5, 6, 0};
    const std::int64_t july_instant = 1719853506;
    check({
        {date(2024, 2, 29), "2/29/24"},
        {date(2023, 2, 29), "I18N_DATE_VALUE The day = 29 argument is out of range 1..=28"},
        {date(1900, 2, 29), "I18N_DATE_VALUE The day = 29 argument is out of range 1..=28"},
        {date(2000, 2, 29), "2/29/00"},
        {date(-400, 2, 29), "/29/", true},
        {date(-100, 2, 29), "I18N_DATE_VALUE The day = 29 argument is out of range 1..=28"},
        {date(10000, 1, 1), "I18N_DATE_VALUE The year = 10000 argument is out of range -9999..=9999"},
        {date(2024, 13, 1), "I18N_DATE_VALUE The month = 13 argument is out of range 1..=12"},
        {date(2024, 0, 0), "I18N_DATE_VALUE The month = 0 argument is out of range 1..=12"},
        // before the Julian calendar's end the date is still proleptic Gregorian
        {date(1500, 3, 1), "3/1/00"},
        {date(2024, 13, 1, "en_US"), "I18N_FORMAT_LOCALE", true},
        {date(2024, 13, 1, "en_US", "nope"), R"(I18N_FORMAT_PROFILE_UNKNOWN unknown date format profile "nope")"},
        {time({13, 5, 6, 999999999}), "1:05:06" + nnbsp + "PM"},
        {time({13, 5, 60, 0}), "1:05:60" + nnbsp + "PM"},
        {time({13, 5, 6, 0}, "en-u-hc-h23"), "13:05:06"},
        {time({24, 0, 0, 0}), "I18N_TIME_VALUE The Hour = 24 argument is out of range 0..=23"},
        {time({0, 60, 0, 0}), "I18N_TIME_VALUE The Minute = 60 argument is out of range 0..=59"},
        {time({0, 0, 61, 0}), "I18N_TIME_VALUE The Second = 61 argument is out of range 0..=60"},
        {time({0, 0, 0, 1000000000}),
         "I18N_TIME_VALUE The Nanosecond = 1000000000 argument is out of range 0..=999999999"},
        // the fields stay as given whatever the zone
        {dt("plain", july, one_pm, {"no zone", 100000, 0}), "7/1/24, 1:05:06" + nnbsp + "PM"},
        {dt("zshort", july, one_pm, {"america/NEW_york", -14400, july_instant}), "7/1/24, 1:05:06" + nnbsp + "PM EDT"},
        {dt("zshort", {2024, 1, 1}, one_pm, {"America/New_York", -18000, 1704132306}), "1/1/24, 1:05:06" + nnbsp + "PM EST"},
        {dt("zlong", july, one_pm, {"America/New_York", -14400, july_instant}), "1:05:06" + nnbsp + "PM Eastern Daylight Time", true},
        {dt("zlong", july, one_pm, {"UTC", 0, july_instant}), "Coordinated Universal Time", true},
        // a leap second and the zone text in one text
        {dt("zshort", july, {13, 5, 60, 0}, {"America/New_York", -14400, july_instant}),
         "7/1/24, 1:05:60" + nnbsp + "PM EDT"},
        // UTC with another offset is no longer UTC
        {dt("zlong", july, one_pm, {"UTC", 3600, july_instant}), "PM GMT+01:00", true},
        {dt("zshort", july, one_pm, {"Etc/GMT-2", -64800, 0}), "PM GMT-18", true},
        {dt("zshort", july, one_pm, {"no zone", 100000, 0}),
         R"(I18N_TIME_ZONE_DATA ICU does not recognize IANA time-zone ID "no zone")"},
        {dt("zshort", july, one_pm, {"Etc/Unknown", 0, 0}), "I18N_TIME_ZONE_DATA", true},
        {dt("zshort", july, one_pm, {"", 0, 0}), "I18N_TIME_ZONE_DATA", true},
        {dt("zshort", july, one_pm, {"PST", 0, 0}), "I18N_TIME_ZONE_DATA", true},
        {dt("zshort", july, one_pm, {"SystemV/EST5", 0, 0}), "I18N_TIME_ZONE_DATA", true},
        {dt("zshort", july, one_pm, {"us/eastern", -14400, july_instant}), "PM EDT", true},
        {dt("zshort", july, one_pm, {"UTC", 64801, 0}),
         "I18N_TIME_ZONE_OFFSET invalid UTC offset: The time zone offset was invalid. Must be within \u00b118:00:00."},
        {dt("zshort", july, one_pm, {"UTC", -64801, 0}), "I18N_TIME_ZONE_OFFSET", true},
        // a bad day before a bad hour, a bad hour before the zone
        {dt("zshort", {2023, 2, 29}, {24, 0, 0, 0}, {"", 0, 0}), "I18N_DATETIME_VALUE The day = 29", true},
        {dt("zshort", july, {24, 0, 0, 0}, {"", 0, 0}), "I18N_DATETIME_VALUE The Hour = 24", true},
    });
}

// The year of the era alone would make 1 BC read as 1 AD: a date before
// year 1 shows its era, and its full year where the length writes two digits,
// placed as the locale places an era. Year 1 keeps its text.
TEST(LocaleFormat, YearsBeforeOneShowTheirEra) {
    auto date = [](std::string locale, std::string profile, std::int32_t y) {
        return [=](LocaleFormatters* c) { return format_date(reg, locale, profile, {y, 1, 1}, c); };
    };
    auto dt = [](std::string locale, std::string profile, std::int32_t y) {
        return [=](LocaleFormatters* c) {
            return format_datetime(reg, locale, profile, {y, 1, 1}, {13, 5, 6, 0}, {"UTC", 0, 0}, c);
        };
    };
    const std::string pm = "\u202fPM";
    check({
        {date("en", "short", 1), "1/1/01"},
        {date("en", "short", 0), "1/1/1 BC"},
        {date("en", "short", -99), "1/1/100 BC"},
        {date("en", "short", -9999), "1/1/10000 BC"},
        {date("en", "medium", 0), "Jan 1, 1 BC"},
        {date("en", "long", 1), "January 1, 1"},
        {date("en", "long", 0), "January 1, 1 BC"},
        {date("en", "long", -5), "January 1, 6 BC"},
        {date("de", "short", 0), "01.01.1 v. Chr."},
        {date("de", "medium", -5), "01.01.6 v. Chr."},
        {date("de", "long", 1), "1. Januar 1"},
        {date("de", "long", -9999), "1. Januar 10000 v. Chr."},
        {date("ja", "short", 0), "\u7d00\u5143\u524d1/01/01"},
        {date("ja", "long", 1), "1\u5e741\u67081\u65e5"},
        {date("ja", "long", -5), "\u7d00\u5143\u524d6\u5e741\u67081\u65e5"},
        {date("fr", "long", 0), "1 janvier 1 av. J.-C."},
        {date("ru", "medium", 0), "1 \u044f\u043d\u0432. 1\u202f\u0433. \u0434\u043e \u043d. \u044d."},
        {date("ko", "long", 0), "BC 1\ub144 1\uc6d4 1\uc77c"},
        {date("ar-EG", "long", 0), "\u0661 \u064a\u0646\u0627\u064a\u0631 \u0661 \u0642.\u0645"},
        // the date-time carries the date's era form
        {dt("en", "plain", 1), "1/1/01, 1:05:06" + pm},
        {dt("en", "plain", 0), "1/1/1 BC, 1:05:06" + pm},
        {dt("en", "zlong", -5), "January 1, 6 BC", true},
        {dt("de", "plain", -9999), "01.01.10000 v. Chr., 13:05:06"},
        {dt("ja", "plain", 0), "\u7d00\u5143\u524d1/01/01 13:05:06"},
        // Buddhist years stay unique before ISO year 1 but were cut to two
        // digits: written in full, with the era as the locale places it.
        {date("th-TH-u-ca-buddhist", "short", 1), "1/1/44"},
        {date("th-TH-u-ca-buddhist", "short", 0), "1/1/\u0e1e.\u0e28. 543"},
        // a pattern that shows the era and the full year is kept
        {date("en-u-ca-buddhist", "long", 0), "January 1, 543 BE"},
        {date("en", "short", 10000), "I18N_DATE_VALUE The year = 10000 argument is out of range -9999..=9999"},
    });
}

// The era form is built at the first date before year 1 that a formatter
// meets: threads that meet it together through one cache get the text of
// an uncached call.
TEST(LocaleFormat, EraFormUnderThreads) {
    const std::vector<std::string> locales = {"en", "de", "ja", "fr", "ru", "ko", "ar", "th-TH-u-ca-buddhist"};
    auto call = [&](LocaleFormatters* cache, std::size_t k) {
        const std::string& l = locales[k % locales.size()];
        const std::int32_t year = k % 3 == 0 ? 2024 : -std::int32_t(k);
        return shown(format_date(reg, l, k % 2 ? "short" : "long", {year, 3, 9}, cache)) + "|" +
               shown(format_datetime(reg, l, "plain", {year, 3, 9}, {1, 2, 3, 0}, {}, cache));
    };
    expect_cache_agrees_under_threads(96, call);
}

TEST(LocaleFormat, CalendarAndDigitsFollowTheLocale) {
    // The Buddhist year of 2024 is 2567; Arabic-Indic digits for "nu".
    EXPECT_NE(shown(format_date(reg, "th-TH-u-ca-buddhist", "long", {2024, 3, 1})).find("2567"), std::string::npos);
    EXPECT_NE(shown(format_date(reg, "en-u-nu-arab", "short", {2024, 3, 1})).find("\u0662\u0664"), std::string::npos);
    EXPECT_EQ(shown(format_time(reg, "en-u-hc-h23", "medium", {0, 5, 6, 0})), "00:05:06");
}

TEST(LocaleFormat, NumberParserData) {
    auto en = zelto::platform::cldr::parse_locale("en");
    auto data = load_number_parser_data(*en, "p");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->decimal, ".");
    EXPECT_EQ(data->grouping, ",");
    EXPECT_EQ(data->minus_prefix, "-");
    EXPECT_EQ(data->plus_prefix, "+");
    EXPECT_EQ(data->minus_suffix + data->plus_suffix, "");
    EXPECT_EQ(data->numbering_system, "latn");
    EXPECT_EQ(data->digits[7], "7");
    EXPECT_EQ(data->primary_group, 3u);
    EXPECT_EQ(data->secondary_group, 3u);
    auto hi = zelto::platform::cldr::parse_locale("en-IN");
    EXPECT_EQ(load_number_parser_data(*hi, "p")->secondary_group, 2u);
    auto arab = zelto::platform::cldr::parse_locale("ar-u-nu-arab");
    EXPECT_EQ(load_number_parser_data(*arab, "p")->digits[3], "\u0663");
    // A system the data lack falls back to the locale's default.
    auto unknown = zelto::platform::cldr::parse_locale("en-u-nu-zzzz");
    EXPECT_EQ(load_number_parser_data(*unknown, "p")->numbering_system, "latn");
}

// One cache shared by eight threads that fill it while they read it: every
// call gives the text a call without a cache gives, also where the cache
// lets formatters go (more keys than its bound are asked for).
TEST(LocaleFormat, SharedCacheUnderThreads) {
    const auto reg = registry();
    const std::vector<std::string> locales = {"en", "de", "fr", "es", "ja", "ar", "hi", "pl", "ru", "tr",
                                              "nl", "it", "pt", "sv", "fi", "ko", "zh", "he", "cs", "el"};
    const std::vector<std::string> currencies = {"USD", "EUR", "JPY", "BHD"};
    auto calls = [&](LocaleFormatters* cache, std::size_t k) {
        const std::string& l = locales[k % locales.size()];
        const std::vector<std::string> items = {"a", "b", std::to_string(k)};
        return shown(format_currency(reg, l, "c", std::to_string(k) + ".125", currencies[k % currencies.size()], cache)) +
               "|" + shown(format_list(reg, l, k % 2 ? "and" : "or", items, cache)) + "|" +
               shown(format_date(reg, l, "long", {int(1990 + k % 40), std::uint8_t(1 + k % 12), 9}, cache)) + "|" +
               shown(format_percent(reg, l, "p", "0." + std::to_string(k), cache));
    };
    expect_cache_agrees_under_threads(200, calls);
}
