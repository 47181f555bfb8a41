// Typed dates and times read what the formatter writes: every locale that ICU
// has, every date length (the short one with a two-digit-year window) and the
// short and medium times, formatted and then parsed as text, give the fields
// back, but for the profiles listed as refusing typed text. Dzongkha's month
// names mix two numeral systems, and read only as they are written.
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/format.hpp"
#include "i18n/format/locale_format.hpp"
#include "i18n/parse/temporal_parse.hpp"

using namespace zelto::i18n;

namespace {

FormatRegistrySpec round_trip_registry() {
    FormatRegistrySpec reg;
    const DateInputProfile text{TemporalInputMode::strict_text, std::nullopt};
    reg.date["short"] = {TemporalLength::short_, DateInputProfile{TemporalInputMode::strict_text, 1950}};
    reg.date["medium"] = {TemporalLength::medium, text};
    reg.date["long"] = {TemporalLength::long_, text};
    reg.time["short"] = {TemporalLength::short_, TimeInputProfile{}};
    reg.time["medium"] = {TemporalLength::medium, TimeInputProfile{}};
    reg.datetime["medium"] = {TemporalLength::medium, TimeZoneNameStyle::none,
                              DateTimeInputProfile{TemporalInputMode::strict_text, std::nullopt}};
    return reg;
}

std::vector<std::string> icu_locale_tags() {
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    std::vector<std::string> tags;
    for (int32_t i = 0; i < count; ++i) {
        UErrorCode status = U_ZERO_ERROR;
        std::string tag = locales[i].toLanguageTag<std::string>(status);
        if (U_SUCCESS(status)) tags.push_back(std::move(tag));
    }
    return tags;
}

std::string date_json(const DateFields& d) {
    return zelto::base::format(R"({{"state":"valid","value":{{"year":{},"month":{},"day":{}}},"error":null}})", d.year,
                               unsigned(d.month), unsigned(d.day));
}

std::string time_json(const TimeFields& t) {
    return zelto::base::format(
        R"({{"state":"valid","value":{{"hour":{},"minute":{},"second":{},"nanosecond":0}},"error":null}})",
        unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
}

std::string failed_json(std::string_view state, std::string_view code) {
    return zelto::base::format(R"({{"state":"{}","value":null,"error":"{}"}})", state, code);
}

using Parsed = zelto::expected<std::string, I18nError>;
std::string shown(const Parsed& r) { return r ? *r : r.error().code + " " + r.error().message; }

// A date in every month (days of one and two digits, years inside the window)
// and every hour.
const std::vector<DateFields> dates = [] {
    std::vector<DateFields> out;
    for (int m = 1; m <= 12; ++m) out.push_back({2024 - m, std::uint8_t(m), std::uint8_t(m * 2 + 3)});
    out.push_back({1999, 12, 31});
    return out;
}();
const std::vector<TimeFields> times = [] {
    std::vector<TimeFields> out;
    for (int h = 0; h < 24; ++h)
        out.push_back({std::uint8_t(h), std::uint8_t((h * 7 + 3) % 60), std::uint8_t((h * 13) % 60), 0});
    return out;
}();

// These write the day period against the hour ("上午12:03:00"): with no visible
// separator between two fields, their time profiles refuse typed text. (The
// Malaysian ones are locales of ICU 76 only.)
const std::set<std::string> times_without_separator = {
    "yue",        "yue-Hant",   "yue-Hant-HK", "zh-Hans-HK", "zh-Hans-MO", "zh-Hans-MY",
    "zh-Hans-SG", "zh-Hant",    "zh-Hant-HK",  "zh-Hant-MO", "zh-Hant-MY", "zh-Hant-TW",
};
// These may write a twelve-hour clock with no day period ("01:03:00" for 1:03
// and 13:03 alike, as the time data of ICU 76 have it for es-AR): such a text
// reads as one of the two times.
const std::set<std::string> times_of_twelve_hours = {"es-AR"};

struct Sweep {
    std::size_t read_back = 0;
    std::size_t twins = 0;  // texts written for two times, read as the other
    std::map<std::string, std::string> failures;  // "kind profile locale" to the first fault
    std::set<std::string> locales_with_twins;
};

// Formats every sample with every profile of the kind and reads each text
// back; `twin` gives the other fields that may be written as the same text.
template <class Fields, class Profile, class Write, class Json, class Twin>
void sweep_profiles(const FormatRegistrySpec& reg, const ProfileMap<Profile>& profiles, TemporalKind kind,
                    const std::string& tag, const std::vector<Fields>& samples, Write write, Json json, Twin twin,
                    TemporalParserCache& parsers, Sweep& out) {
    const std::string_view word = kind == TemporalKind::date ? "date " : "time ";
    for (const auto& entry : profiles) {
        const std::string& name = entry.first;
        for (const Fields& sample : samples) {
            auto text = write(name, sample);
            const std::string got =
                text ? shown(parse_temporal_json(reg, kind, tag, name, *text, nullptr, &parsers))
                     : "format: " + shown(text);
            if (got == json(sample)) {
                ++out.read_back;
                continue;
            }
            if (auto other = twin(sample); other && text && got == json(*other) && write(name, *other) == text) {
                ++out.twins;
                out.locales_with_twins.insert(tag);
                continue;
            }
            out.failures.emplace(std::string(word) + name + " " + tag, got);
            break;
        }
    }
}

// Every date and time profile for the locale, with caches as a catalog keeps them.
void sweep_locale(const FormatRegistrySpec& reg, const std::string& tag, Sweep& out) {
    LocaleFormatters formatters;
    TemporalParserCache parsers;
    sweep_profiles(
        reg, reg.date, TemporalKind::date, tag, dates,
        [&](const std::string& name, const DateFields& d) { return format_date(reg, tag, name, d, &formatters); },
        date_json, [](const DateFields&) { return std::optional<DateFields>(); }, parsers, out);
    sweep_profiles(
        reg, reg.time, TemporalKind::time, tag, times,
        [&](const std::string& name, const TimeFields& t) { return format_time(reg, tag, name, t, &formatters); },
        time_json,
        [](const TimeFields& t) {
            return std::optional<TimeFields>({std::uint8_t((t.hour + 12) % 24), t.minute, t.second, 0});
        },
        parsers, out);
}

}  // namespace

TEST(TemporalRoundTrip, EveryLocaleReadsWhatItWrites) {
    const FormatRegistrySpec reg = round_trip_registry();
    const std::vector<std::string> tags = icu_locale_tags();
    ASSERT_GT(tags.size(), 700u);
    // The locales are shared out over a few threads, each with its own caches.
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<Sweep> sweeps(workers);
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            for (std::size_t i = w; i < tags.size(); i += workers) sweep_locale(reg, tags[i], sweeps[w]);
        });
    for (auto& t : threads) t.join();

    std::size_t read_back = 0;
    std::size_t twins = 0;
    std::size_t refused = 0;
    for (const Sweep& s : sweeps) {
        read_back += s.read_back;
        twins += s.twins;
        for (const std::string& tag : s.locales_with_twins)
            EXPECT_TRUE(times_of_twelve_hours.contains(tag)) << tag << " writes one text for two times";
        for (const auto& [what, got] : s.failures) {
            const std::string tag = what.substr(what.rfind(' ') + 1);
            const std::string name = what.substr(5, what.size() - 5 - tag.size() - 1);
            const bool listed = what.starts_with("time ") && times_without_separator.contains(tag) &&
                                got == zelto::base::format("I18N_TEMPORAL_INPUT_UNSUPPORTED temporal profile \"{}\" "
                                                           "has no visible separator between fields",
                                                           name);
            if (listed)
                ++refused;
            else
                ADD_FAILURE() << what << ": " << got;
        }
    }
    // Each listed locale that ICU has refuses both time profiles.
    const auto listed_here = std::ranges::count_if(tags, [](const std::string& t) {
        return times_without_separator.contains(t);
    });
    EXPECT_EQ(refused, std::size_t(listed_here) * reg.time.size());
    std::cout << tags.size() << " locales x " << reg.date.size() + reg.time.size() << " profiles: " << read_back
              << " texts read back, " << twins << " read as their twelve-hour twin, " << refused
              << " profiles refused as listed\n";
}

// The Dzongkha abbreviated month names are Tibetan numerals but for December,
// written "12" in Latin digits: December's "12" reads, and so do the Tibetan
// numerals of the other months, while a month, year or day in the other
// system than the one the formatter writes there is refused.
TEST(TemporalRoundTrip, MonthNamesOfTwoNumeralSystems) {
    FormatRegistrySpec reg = round_trip_registry();
    reg.date["boxes"] = {TemporalLength::medium, DateInputProfile{TemporalInputMode::segments, std::nullopt}};
    for (const char* locale : {"dz", "dz-BT"}) {
        auto december = format_date(reg, locale, "medium", {1999, 12, 31});
        ASSERT_TRUE(december);
        EXPECT_EQ(*december, "སྤྱི་ལོ་༡༩༩༩ ཟླ་12 ཚེས་༣༡");
        auto november = format_date(reg, locale, "medium", {1999, 11, 30});
        ASSERT_TRUE(november);
        auto replaced = [](std::string text, std::string_view from, std::string_view to) {
            return text.replace(text.find(from), from.size(), to);
        };
        const struct {
            std::string text;
            std::string want;
        } rows[] = {
            {*december, date_json({1999, 12, 31})},
            {*november, date_json({1999, 11, 30})},
            // Numerals the formatter never writes in the month.
            {replaced(*december, "12", "༡༢"), failed_json("invalid", "wrong_date_separator")},
            {replaced(*november, "༡༡", "11"), failed_json("invalid", "unknown_month_name")},
            // Latin digits in a year or day written in Tibetan ones.
            {replaced(*december, "༡༩༩༩", "1999"), failed_json("invalid", "foreign_or_invalid_digit")},
            {replaced(*december, "༣༡", "31"), failed_json("invalid", "foreign_or_invalid_digit")},
        };
        for (const auto& row : rows)
            EXPECT_EQ(shown(parse_temporal_json(reg, TemporalKind::date, locale, "medium", row.text, nullptr)),
                      row.want)
                << locale << " " << row.text;

        // A month typed on its own reads as a name or in the locale's digits.
        const struct {
            const char* month;
            std::string want;
        } boxes[] = {
            {"12", date_json({1999, 12, 31})},
            {"༡༢", date_json({1999, 12, 31})},
            {"11", failed_json("invalid", "unknown_month_name")},
        };
        for (const auto& row : boxes) {
            const Segments typed{.year = "༡༩༩༩", .month = row.month, .day = "༣༡"};
            EXPECT_EQ(shown(parse_temporal_json(reg, TemporalKind::date, locale, "boxes", "", &typed)), row.want)
                << locale << " " << row.month;
        }

        // The short form writes the month in Tibetan digits: Latin ones are refused there.
        auto short_text = format_date(reg, locale, "short", {1999, 12, 31});
        ASSERT_TRUE(short_text);
        EXPECT_EQ(*short_text, "༡༩༩༩-༡༢-༣༡");
        EXPECT_EQ(shown(parse_temporal_json(reg, TemporalKind::date, locale, "short", "༡༩༩༩-12-༣༡", nullptr)),
                  failed_json("invalid", "foreign_or_invalid_digit"));

        // A date-time carries the medium date's month names.
        auto both = format_datetime(reg, locale, "medium", {1999, 12, 31}, {13, 47, 59, 0}, {});
        ASSERT_TRUE(both);
        EXPECT_EQ(shown(parse_temporal_json(reg, TemporalKind::datetime, locale, "medium", *both, nullptr)),
                  R"({"state":"valid","value":{"year":1999,"month":12,"day":31,"hour":13,"minute":47,)"
                  R"("second":59,"nanosecond":0},"error":null})")
            << *both;
    }
}
