// Typed dates and times read what the formatter writes: every locale that ICU
// has, every date length (the short one with a two-digit-year window), the
// short and medium times and a date-time, also under each hour-cycle keyword,
// formatted and then parsed as text, give the fields back or are refused; no
// text reads back as another valid time. Dzongkha's month names mix two
// numeral systems, and read only as they are written.
#include <gtest/gtest.h>

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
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
struct DateTimeFields {
    DateFields date;
    TimeFields time;
};
const std::vector<DateTimeFields> date_times = [] {
    std::vector<DateTimeFields> out;
    for (std::size_t h = 0; h < times.size(); ++h) out.push_back({dates[h % dates.size()], times[h]});
    return out;
}();

std::string date_time_json(const DateTimeFields& v) {
    return zelto::base::format(R"({{"state":"valid","value":{{"year":{},"month":{},"day":{},"hour":{},"minute":{},)"
                               R"("second":{},"nanosecond":0}},"error":null}})",
                               v.date.year, unsigned(v.date.month), unsigned(v.date.day), unsigned(v.time.hour),
                               unsigned(v.time.minute), unsigned(v.time.second));
}

// These write the day period against the hour ("上午12:03:00"): with no visible
// separator between two fields, their time profiles refuse typed text. (The
// Malaysian ones are locales of ICU 76 only.)
const std::set<std::string> times_without_separator = {
    "yue",        "yue-Hant",   "yue-Hant-HK", "zh-Hans-HK", "zh-Hans-MO", "zh-Hans-MY",
    "zh-Hans-SG", "zh-Hant",    "zh-Hant-HK",  "zh-Hant-MO", "zh-Hant-MY", "zh-Hant-TW",
};
// These may write a twelve-hour clock with no day period ("01:03:00" for 1:03
// and 13:03 alike, as the time data of ICU 76 have it for es-AR): their time
// profiles refuse typed text.
const std::set<std::string> times_of_twelve_hours = {"es-AR"};

constexpr std::string_view no_separator = "has no visible separator between fields";
constexpr std::string_view twelve_hours = "writes the hour on a twelve-hour clock without a day period";

// The kind of a refusal that reading may give for a profile, or nothing.
std::optional<std::string_view> refusal_kind(const I18nError& e) {
    if (e.code != "I18N_TEMPORAL_INPUT_UNSUPPORTED") return std::nullopt;
    for (std::string_view kind : {no_separator, twelve_hours})
        if (e.message.ends_with(kind)) return kind;
    return std::nullopt;
}

const char* const hour_cycles[] = {"", "h11", "h12", "h23", "h24"};

std::string with_hour_cycle(const icu::Locale& locale, const char* cycle) {
    icu::Locale l(locale);
    UErrorCode status = U_ZERO_ERROR;
    if (*cycle) l.setUnicodeKeywordValue("hc", cycle, status);
    std::string tag = l.toLanguageTag<std::string>(status);
    return U_SUCCESS(status) ? tag : std::string();
}

struct Sweep {
    std::size_t profiles = 0;  // locale and profile pairs
    std::size_t texts = 0;
    std::size_t exact = 0;
    std::map<std::string_view, std::size_t> refused;        // kind to texts
    std::map<std::string_view, std::set<std::string>> refusing;  // kind to "kind profile locale"
    std::map<std::string, std::size_t> invalid;             // outcome code to texts
    std::map<std::string, std::string> failures;            // "kind profile locale" to the first fault
    // The earlier sweep's share: no keyword, date and time profiles.
    std::size_t plain_texts = 0;
    std::size_t plain_exact = 0;
};

// An invalid outcome that the reading rules give for what a clock writes:
// hour 24 (h24 at midnight) and hour 0 with a day period (h11 at noon and
// midnight).
bool invalid_by_the_clock(const std::string& got, std::uint8_t hour) {
    return (hour == 0 && got == failed_json("invalid", "time_field_out_of_range")) ||
           ((hour == 0 || hour == 12) && got == failed_json("invalid", "hour_out_of_range"));
}

// Formats every sample with every profile of the kind and reads each text back.
template <class Fields, class Profile, class Write, class Json, class Hour>
void sweep_profiles(const FormatRegistrySpec& reg, const ProfileMap<Profile>& profiles, TemporalKind kind,
                    const std::string& tag, bool plain, const std::vector<Fields>& samples, Write write, Json json,
                    Hour hour_of, TemporalParserCache& parsers, Sweep& out) {
    const std::string word = kind == TemporalKind::date ? "date " : kind == TemporalKind::time ? "time " : "datetime ";
    for (const auto& entry : profiles) {
        const std::string& name = entry.first;
        const std::string what = word + name + " " + tag;
        ++out.profiles;
        for (const Fields& sample : samples) {
            auto text = write(name, sample);
            if (!text) {
                out.failures.emplace(what, "format: " + shown(text));
                break;
            }
            ++out.texts;
            out.plain_texts += plain;
            const Parsed parsed = parse_temporal_json(reg, kind, tag, name, *text, nullptr, &parsers);
            if (!parsed) {
                // The profile refuses typed text: every sample alike.
                if (auto refusal = refusal_kind(parsed.error())) {
                    out.texts += samples.size() - 1;
                    out.plain_texts += plain * (samples.size() - 1);
                    out.refused[*refusal] += samples.size();
                    out.refusing[*refusal].insert(what);
                } else {
                    out.failures.emplace(what, shown(parsed));
                }
                break;
            }
            if (*parsed == json(sample)) {
                ++out.exact;
                out.plain_exact += plain;
                continue;
            }
            if (auto hour = hour_of(sample); hour && invalid_by_the_clock(*parsed, *hour)) {
                ++out.invalid[*parsed];
                continue;
            }
            out.failures.emplace(what, *text + " read as " + *parsed);
            break;
        }
    }
}

// Every date, time and date-time profile for the locale under each hour
// cycle (dates without a keyword only), with caches as a catalog keeps them.
void sweep_locale(const FormatRegistrySpec& reg, const icu::Locale& locale, Sweep& out) {
    for (const char* cycle : hour_cycles) {
        const std::string tag = with_hour_cycle(locale, cycle);
        if (tag.empty()) {
            out.failures.emplace(std::string(locale.getName()) + " " + cycle, "no language tag");
            continue;
        }
        const bool plain = !*cycle;
        LocaleFormatters formatters;
        TemporalParserCache parsers;
        if (plain)
            sweep_profiles(
                reg, reg.date, TemporalKind::date, tag, true, dates,
                [&](const std::string& name, const DateFields& d) { return format_date(reg, tag, name, d, &formatters); },
                date_json, [](const DateFields&) { return std::optional<std::uint8_t>(); }, parsers, out);
        sweep_profiles(
            reg, reg.time, TemporalKind::time, tag, plain, times,
            [&](const std::string& name, const TimeFields& t) { return format_time(reg, tag, name, t, &formatters); },
            time_json, [](const TimeFields& t) { return std::optional(t.hour); }, parsers, out);
        sweep_profiles(
            reg, reg.datetime, TemporalKind::datetime, tag, false, date_times,
            [&](const std::string& name, const DateTimeFields& v) {
                return format_datetime(reg, tag, name, v.date, v.time, {}, &formatters);
            },
            date_time_json, [](const DateTimeFields& v) { return std::optional(v.time.hour); }, parsers, out);
    }
}

}  // namespace

TEST(TemporalRoundTrip, EveryLocaleReadsWhatItWrites) {
    const FormatRegistrySpec reg = round_trip_registry();
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    ASSERT_GT(count, 700);
    std::set<std::string> tags;
    for (int32_t i = 0; i < count; ++i) tags.insert(with_hour_cycle(locales[i], ""));
    // The locales are shared out over a few threads, each with its own caches.
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<Sweep> sweeps(workers);
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            for (std::size_t i = w; i < std::size_t(count); i += workers) sweep_locale(reg, locales[i], sweeps[w]);
        });
    for (auto& t : threads) t.join();

    Sweep all;
    for (const Sweep& s : sweeps) {
        all.profiles += s.profiles;
        all.texts += s.texts;
        all.exact += s.exact;
        all.plain_texts += s.plain_texts;
        all.plain_exact += s.plain_exact;
        for (const auto& [kind, n] : s.refused) all.refused[kind] += n;
        for (const auto& [kind, which] : s.refusing) all.refusing[kind].insert(which.begin(), which.end());
        for (const auto& [code, n] : s.invalid) all.invalid[code] += n;
        all.failures.insert(s.failures.begin(), s.failures.end());
    }
    for (const auto& [what, got] : all.failures) ADD_FAILURE() << what << ": " << got;

    // Without a keyword, the listed locales refuse their time profiles and
    // date-times, and no other profile refuses.
    std::set<std::string> plain_refusals;
    for (const auto& [kind, which] : all.refusing)
        for (const std::string& what : which) {
            const std::string tag = what.substr(what.rfind(' ') + 1);
            if (tags.contains(tag) && !what.starts_with("datetime ")) plain_refusals.insert(what);
            const auto& listed = kind == no_separator ? times_without_separator : times_of_twelve_hours;
            if (tags.contains(tag)) {
                EXPECT_TRUE(!what.starts_with("date ") && listed.contains(tag)) << what << " refuses: " << kind;
            }
        }
    for (const std::string& tag : times_without_separator)
        if (tags.contains(tag)) {
            for (const char* what : {"time short ", "time medium ", "datetime medium "})
                EXPECT_TRUE(all.refusing[no_separator].contains(what + tag)) << what << tag;
        }

    std::size_t refused = 0;
    for (const auto& [kind, n] : all.refused) refused += n;
    EXPECT_EQ(all.exact + refused + [&] {
        std::size_t n = 0;
        for (const auto& [code, k] : all.invalid) n += k;
        return n;
    }(), all.texts);
    std::cout << count << " locales x " << std::size(hour_cycles) << " hour cycles: " << all.profiles
              << " locale profiles, " << all.texts << " texts, " << all.exact << " read back exactly";
    for (const auto& [kind, n] : all.refused)
        std::cout << ", " << n << " refused (" << all.refusing[kind].size() << " profiles: " << kind << ")";
    for (const auto& [code, n] : all.invalid) std::cout << ", " << n << " " << code;
    std::cout << ", " << all.failures.size() << " failures\n" << twelve_hours << ":";
    for (const std::string& what : all.refusing[twelve_hours]) std::cout << " " << what << ";";
    std::cout << "\n";
    std::cout << "without a keyword, dates and times: " << tags.size() << " locales x "
              << reg.date.size() + reg.time.size() << " profiles, " << all.plain_texts << " texts, "
              << all.plain_exact << " read back exactly, " << plain_refusals.size() << " profiles refused\n";
}

// Dates before year 1 in every locale, with its own calendar, and in a few
// other calendars: each text differs from the texts of the later years that
// share its year of the era or its last two digits, and reads as a date out of
// range, in every calendar alike; the text of a year from 1 on, where it does
// not read (a negative Persian or Hijri year), is not out of range.
TEST(TemporalRoundTrip, YearsBeforeOneReadAsNoLaterYear) {
    const FormatRegistrySpec reg = round_trip_registry();
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    std::vector<std::string> tags;
    for (int32_t i = 0; i < count; ++i) tags.push_back(with_hour_cycle(locales[i], ""));
    for (const char* tag : {"th-TH-u-ca-buddhist", "en-u-ca-iso8601", "en-u-ca-persian", "en-u-ca-islamic-civil",
                            "am-u-ca-ethiopic", "en-u-ca-coptic", "hi-u-ca-indian"})
        tags.push_back(tag);
    const TimeFields time{13, 47, 59, 0};
    struct Found {
        std::size_t texts = 0;
        std::size_t out_of_range = 0;
        std::size_t refused = 0;  // by a profile that reads no typed text there
        std::map<std::string, std::string> failures;  // "kind profile locale year" to the fault
    };
    auto sweep = [&](const std::string& tag, Found& out) {
        LocaleFormatters formatters;
        TemporalParserCache parsers;
        for (const auto& [name, kind] : {std::pair<std::string, TemporalKind>{"short", TemporalKind::date},
                                         {"medium", TemporalKind::date},
                                         {"long", TemporalKind::date},
                                         {"medium", TemporalKind::datetime}}) {
            auto write = [&](std::int32_t year) {
                const DateFields d{year, 11, 23};
                return kind == TemporalKind::date ? format_date(reg, tag, name, d, &formatters)
                                                  : format_datetime(reg, tag, name, d, time, {}, &formatters);
            };
            const std::string what = (kind == TemporalKind::date ? "date " : "datetime ") + name + " " + tag;
            for (std::int32_t year : {0, -5, -99, -100, -1999, -9999}) {
                const std::string at = what + " " + std::to_string(year);
                auto text = write(year);
                if (!text) {
                    out.failures.emplace(at, "format: " + shown(text));
                    continue;
                }
                ++out.texts;
                const std::int32_t of_era = 1 - year;
                for (std::int32_t later : {of_era, 1900 + of_era % 100, 2000 + of_era % 100})
                    if (later <= 9999 && write(later) == *text)
                        out.failures.emplace(at, *text + " is also the text of " + std::to_string(later));
                const Parsed parsed = parse_temporal_json(reg, kind, tag, name, *text, nullptr, &parsers);
                if (!parsed) {
                    if (refusal_kind(parsed.error()))
                        ++out.refused;
                    else
                        out.failures.emplace(at, shown(parsed));
                    continue;
                }
                if (*parsed == failed_json("invalid", "date_out_of_range"))
                    ++out.out_of_range;
                else
                    out.failures.emplace(at, *text + " read as " + *parsed);
            }
            // The first years of the Persian and Hijri eras' negative ones among them.
            for (std::int32_t year : {1, 2, 99, 100, 621, 622, 623}) {
                auto text = write(year);
                if (!text) continue;
                const Parsed parsed = parse_temporal_json(reg, kind, tag, name, *text, nullptr, &parsers);
                if (parsed && *parsed == failed_json("invalid", "date_out_of_range"))
                    out.failures.emplace(what + " " + std::to_string(year), *text + " read as out of range");
            }
        }
    };
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<Found> found(workers);
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            for (std::size_t i = w; i < tags.size(); i += workers) sweep(tags[i], found[w]);
        });
    for (auto& t : threads) t.join();
    Found all;
    for (const Found& f : found) {
        all.texts += f.texts;
        all.out_of_range += f.out_of_range;
        all.refused += f.refused;
        all.failures.insert(f.failures.begin(), f.failures.end());
    }
    for (const auto& [what, got] : all.failures) ADD_FAILURE() << what << ": " << got;
    EXPECT_EQ(all.out_of_range + all.refused, all.texts);
    EXPECT_GT(all.out_of_range, all.texts * 99 / 100);
    std::cout << tags.size() << " locales: " << all.texts << " texts before year 1, " << all.out_of_range
              << " read as out of range, " << all.refused << " refused by their profile, " << all.failures.size()
              << " failures\n";
}
// What reads as a date before year 1: the formatter's own text of such a date,
// whatever the year of the era; not an era the formatter does not write there,
// nor part of one, nor an era typed into a year segment.
TEST(TemporalRoundTrip, TextsBeforeYearOne) {
    FormatRegistrySpec reg = round_trip_registry();
    reg.date["boxes"] = {TemporalLength::medium, DateInputProfile{TemporalInputMode::segments, std::nullopt}};
    const std::string out_of_range = failed_json("invalid", "date_out_of_range");
    const struct {
        const char* locale;
        TemporalKind kind;
        const char* profile;
        std::string text;
        std::string want;
    } rows[] = {
        {"en", TemporalKind::date, "medium", "Nov 23, 1 BC", out_of_range},
        {"en", TemporalKind::date, "medium", "Nov 23, 2024 BC", out_of_range},
        {"en", TemporalKind::date, "medium", "Nov 23, 2024 B", failed_json("invalid", "trailing_temporal_input")},
        {"en", TemporalKind::date, "medium", "Nov 23, 2024 AD", failed_json("invalid", "trailing_temporal_input")},
        {"en", TemporalKind::date, "medium", "Nov 23, 0001", date_json({1, 11, 23})},
        {"en", TemporalKind::date, "medium", "Nov 23, 0000", out_of_range},
        {"en", TemporalKind::date, "short", "11/23/1 BC", out_of_range},
        {"en", TemporalKind::date, "short", "11/23/01", date_json({2001, 11, 23})},
        {"en", TemporalKind::datetime, "medium", "Nov 23, 1 BC, 1:47:59\u202fPM", out_of_range},
        {"de", TemporalKind::date, "long", "23. November 6 v. Chr.", out_of_range},
        {"ja", TemporalKind::date, "long", "\u7d00\u5143\u524d1\u5e7411\u670823\u65e5", out_of_range},
        {"ja", TemporalKind::date, "long", "\u7d00\u5143\u524d", failed_json("invalid", "foreign_or_invalid_digit")},
        // The Buddhist era shows before year 1 alone: year 0 is 543 of it, 2024 is 2567, written without it.
        {"th", TemporalKind::date, "long", "23 \u0e1e\u0e24\u0e28\u0e08\u0e34\u0e01\u0e32\u0e22\u0e19 "
                                          "\u0e1e.\u0e28. 543", out_of_range},
        {"th", TemporalKind::date, "long", "23 \u0e1e\u0e24\u0e28\u0e08\u0e34\u0e01\u0e32\u0e22\u0e19 "
                                          "\u0e1e.\u0e28. -1443", out_of_range},
        {"th", TemporalKind::date, "long", "23 \u0e1e\u0e24\u0e28\u0e08\u0e34\u0e01\u0e32\u0e22\u0e19 "
                                          "\u0e1e.\u0e28. 2567", failed_json("invalid", "foreign_or_invalid_digit")},
        {"th", TemporalKind::date, "long", "23 \u0e1e\u0e24\u0e28\u0e08\u0e34\u0e01\u0e32\u0e22\u0e19 2567",
         date_json({2024, 11, 23})},
        // Where the era shows on every date, a year of three digits reads as one being typed, as in any year.
        {"en-u-ca-buddhist", TemporalKind::date, "medium", "Nov 23, 543 BE",
         failed_json("incomplete", "year_requires_four_digits")},
        {"en-u-ca-buddhist", TemporalKind::date, "medium", "Nov 23, 0543 BE", out_of_range},
        {"en-u-ca-buddhist", TemporalKind::date, "medium", "Nov 23, -1456 BE", out_of_range},
        {"en-u-ca-persian", TemporalKind::date, "medium", "Azar 2, -621 AP", out_of_range},
        {"en-u-ca-persian", TemporalKind::date, "medium", "Azar 2, -620 AP",
         failed_json("invalid", "foreign_or_invalid_digit")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(shown(parse_temporal_json(reg, row.kind, row.locale, row.profile, row.text, nullptr)), row.want)
            << row.locale << " " << row.text;
    for (const char* year : {"1 BC", "-5"}) {
        const Segments typed{.year = year, .month = "11", .day = "23"};
        EXPECT_EQ(shown(parse_temporal_json(reg, TemporalKind::date, "en", "boxes", "", &typed)),
                  failed_json("invalid", "foreign_or_invalid_digit"))
            << year;
    }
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
