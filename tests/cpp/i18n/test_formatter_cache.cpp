// The kept formatters and readers in one store: each kind keeps more keys than
// the old bound of 64 and gives what a fresh formatter gives, also while
// threads read a store that lets entries go; kinds share one bound in bytes;
// entries are keyed by what builds them, so that catalogs whose profiles of
// one name differ share nothing wrongly. (The cache itself: base tests.)
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "i18n/format/formatter_cache.hpp"
#include "i18n/format/locale_format.hpp"
#include "i18n/parse/number_parse.hpp"
#include "i18n/parse/temporal_parse.hpp"
#include "i18n/runtime/catalog_runtime.hpp"
#include "profile_fixture.hpp"

using namespace zelto::i18n;

namespace {

using Text = zelto::expected<std::string, I18nError>;
std::string shown(const Text& r) { return r ? *r : r.error().code + " " + r.error().message; }

}  // namespace

namespace {

FormatRegistrySpec registry() {
    FormatRegistrySpec reg = fixture::plain_profiles();
    for (auto [name, length] : {std::pair{"short", TemporalLength::short_}, {"medium", TemporalLength::medium},
                                {"long", TemporalLength::long_}}) {
        reg.date[name].length = length;
        reg.date[name].input = DateInputProfile{};
        reg.time[name].length = length;
        reg.datetime[name].length = length;
        reg.datetime[std::string("z") + name].length = length;
        reg.datetime[std::string("z") + name].time_zone_name = TimeZoneNameStyle::short_;
    }
    return reg;
}

const FormatRegistrySpec reg = registry();

// 77 locale texts: seven languages, each plain and with ten regions.
const std::vector<std::string> many_locales = [] {
    std::vector<std::string> out;
    for (const char* language : {"en", "de", "fr", "ar", "ja", "ru", "hi"})
        for (const char* region : {"", "-US", "-GB", "-CH", "-IN", "-EG", "-CA", "-AU", "-BR", "-MX", "-JP"})
            out.push_back(std::string(language) + region);
    return out;
}();
const std::string& locale_of(std::size_t k) { return many_locales[k % many_locales.size()]; }

// Every kind's entries in one store bounded at `bytes`, as the process keeps
// them.
struct Caches : ProcessFormatters {
    explicit Caches(std::size_t bytes = kept_formatters_bytes) : ProcessFormatters(make_formatter_store(bytes)) {}
};

// One call of each cache's kind by key number: the key's locale, profile,
// currency or unit; `c` is null for a call without a cache. `entries` of
// them, each charged `charge`, are kept for a key.
struct Kind {
    const char* name;
    std::size_t keys;
    std::function<std::string(Caches* c, std::size_t k)> call;
    std::size_t entries = 1;
    std::size_t charge = 0;
};

const std::vector<Kind> kinds = {
    {"number", 77,
     [](Caches* c, std::size_t k) {
         return shown(format_number_with_profile(reg.number, locale_of(k), "n", "-1234.5", c ? &c->numbers : nullptr));
     },
     1, kept_kind::number.charge()},
    {"percent", 77,
     [](Caches* c, std::size_t k) {
         return shown(format_percent(reg, locale_of(k), "p", "0.125", c ? &c->formatters : nullptr));
     },
     1, kept_kind::percent.charge()},
    {"currency", 77 * 2,
     [](Caches* c, std::size_t k) {
         return shown(format_currency(reg, locale_of(k), "c", "1234.5", k / 77 ? "EUR" : "JPY",
                                      c ? &c->formatters : nullptr));
     },
     1, kept_kind::currency.charge()},
    {"unit", 77 * 2,
     [](Caches* c, std::size_t k) {
         return shown(format_unit(reg, locale_of(k), k / 77 ? "long" : "short", "2", "hour",
                                  c ? &c->formatters : nullptr));
     },
     1, kept_kind::unit.charge()},
    {"list", 77 * 2,
     [](Caches* c, std::size_t k) {
         const std::vector<std::string> items = {"a", "b", "c"};
         return shown(format_list(reg, locale_of(k), k / 77 ? "and" : "or", items, c ? &c->formatters : nullptr));
     },
     1, kept_kind::list.charge()},
    {"relative time", 77,
     [](Caches* c, std::size_t k) {
         return shown(format_relative_time(reg, locale_of(k), "r", "-3", "day", c ? &c->formatters : nullptr));
     },
     1, kept_kind::relative_day.charge()},
    {"date, time and datetime", 77,
     [](Caches* c, std::size_t k) {
         LocaleFormatters* f = c ? &c->formatters : nullptr;
         static const char* lengths[] = {"short", "medium", "long"};
         const char* length = lengths[k % 3];
         const std::string& l = many_locales[k % many_locales.size()];
         switch (k % 4) {
             case 0: return shown(format_date(reg, l, length, {2024, 3, 9}, f));
             case 1: return shown(format_time(reg, l, length, {13, 5, 6, 0}, f));
             case 2: return shown(format_datetime(reg, l, length, {2024, 3, 9}, {13, 5, 6, 0}, {}, f));
             default:
                 return shown(format_datetime(reg, l, (std::string("z") + length).c_str(), {2024, 3, 9}, {13, 5, 6, 0},
                                              {"Europe/Berlin", 3600, 1709985906}, f));
         }
     },
     1, kept_kind::date_time.charge()},
    {"number and percent parser data", 77,
     [](Caches* c, std::size_t k) {
         ParserDataCache* p = c ? &c->parser_data : nullptr;
         return shown(parse_number_json(reg, locale_of(k), "n", "1,234.5", p)) + "|" +
                shown(parse_percent_json(reg, locale_of(k), "p", "12%", p));
     },
     2, kept_kind::number_reader.charge() + kept_kind::percent_reader.charge()},
    {"temporal readers", 77,
     [](Caches* c, std::size_t k) {
         return shown(parse_temporal_json(reg, TemporalKind::date, locale_of(k), k % 2 ? "short" : "medium",
                                          "3/9/24", nullptr, c ? &c->temporal : nullptr));
     },
     1, kept_kind::temporal_reader.charge()},
};

}  // namespace

// More keys of each kind than the old bound of 64: every call through the
// store, first and again, gives what a call without a cache gives, and the
// store keeps every key, each charged what its kind costs.
TEST(FormatterCache, EachKindKeepsMoreThan64Keys) {
    for (const Kind& kind : kinds) {
        ASSERT_GT(kind.keys, 64u);
        Caches caches;
        for (int round = 0; round < 2; ++round)
            for (std::size_t k = 0; k < kind.keys; ++k)
                EXPECT_EQ(kind.call(&caches, k), kind.call(nullptr, k)) << kind.name << " " << k;
        EXPECT_EQ(caches.store->size(), kind.keys * kind.entries) << kind.name;
        EXPECT_EQ(caches.store->charged(), kind.keys * kind.charge) << kind.name;
    }
}

// Eight threads read one store of eight keys that they fill past its bound,
// so that entries give way while other threads use them: every call gives
// the uncached text.
TEST(FormatterCache, ThreadsReadCachesThatLetEntriesGo) {
    for (const Kind& kind : kinds) {
        const std::size_t count = std::min<std::size_t>(kind.keys, 40);
        std::vector<std::string> want;
        for (std::size_t k = 0; k < count; ++k) want.push_back(kind.call(nullptr, k));
        Caches shared(8 * kind.charge);
        std::vector<int> bad(8, 0);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (std::size_t n = 0; n < 2 * count; ++n) {
                    // Each thread comes back to a few keys of its own often,
                    // so that both hits and entries giving way are met.
                    const std::size_t k = n % 2 ? (t + n / 8) % count : (n * 7 + t * 13) % count;
                    if (kind.call(&shared, k) != want[k]) ++bad[t];
                }
            });
        for (auto& th : threads) th.join();
        for (int b : bad) EXPECT_EQ(b, 0) << kind.name;
        EXPECT_LE(shared.store->size(), 8 * kind.entries) << kind.name;
    }
}

// All kinds share one bound in bytes: a store that holds eight date
// formatters holds every one of 154 lists, which cost less each, and past
// the bound the least recently used of any kind give way.
TEST(FormatterCache, KindsShareOneBoundInBytes) {
    Caches caches(8 * kept_kind::date_time.charge());
    const std::vector<std::string> items = {"a", "b", "c"};
    for (std::size_t k = 0; k < 154; ++k)
        ASSERT_TRUE(format_list(reg, locale_of(k), k / 77 ? "and" : "or", items, &caches.formatters));
    EXPECT_EQ(caches.store->size(), 154u);
    for (std::size_t k = 0; k < 20; ++k)
        ASSERT_TRUE(format_date(reg, locale_of(k), "long", {2024, 3, 9}, &caches.formatters));
    EXPECT_EQ(caches.store->size(), 8u);  // the eight latest dates
    EXPECT_EQ(caches.store->charged(), caches.store->capacity());
}

// Two catalogs whose profiles of one name differ in their settings, served
// from one store in turns: each call gives what a call without a cache gives
// under its own catalog's profiles (entries are keyed by settings, never by
// a profile's name).
TEST(FormatterCache, ProfilesOfOneNameWithOtherSettingsShareNothing) {
    FormatRegistrySpec a = fixture::plain_profiles();
    FormatRegistrySpec b = fixture::plain_profiles();
    a.date["x"].length = TemporalLength::short_;
    a.date["x"].input = DateInputProfile{};
    b.date["x"].length = TemporalLength::long_;
    b.date["x"].input = DateInputProfile{};
    a.time["x"].length = TemporalLength::short_;
    a.time["x"].input = TimeInputProfile{TemporalInputMode::segments};
    b.time["x"].length = TemporalLength::medium;
    b.time["x"].input = TimeInputProfile{TemporalInputMode::segments};
    a.datetime["x"].time_zone_name = TimeZoneNameStyle::short_;
    b.datetime["x"].time_zone_name = TimeZoneNameStyle::long_;
    b.list["and"].length = ListLength::narrow;
    b.unit["long"].width = UnitWidth::narrow;
    auto calls = [](const FormatRegistrySpec& r, Caches* c) {
        LocaleFormatters* f = c ? &c->formatters : nullptr;
        TemporalParserCache* t = c ? &c->temporal : nullptr;
        const std::vector<std::string> items = {"a", "b", "c"};
        const Segments time{.hour = "1", .minute = "05", .second = "06"};
        return shown(format_date(r, "de", "x", {2024, 3, 9}, f)) + "|" +
               shown(format_time(r, "de", "x", {13, 5, 6, 0}, f)) + "|" +
               shown(format_datetime(r, "de", "x", {2024, 3, 9}, {13, 5, 6, 0}, {"Europe/Berlin", 3600, 1709985906},
                                     f)) +
               "|" + shown(format_list(r, "de", "and", items, f)) + "|" +
               shown(format_unit(r, "de", "long", "2", "hour", f)) + "|" +
               shown(parse_temporal_json(r, TemporalKind::date, "de", "x", "09.03.24", nullptr, t)) + "|" +
               shown(parse_temporal_json(r, TemporalKind::time, "de", "x", "", &time, t));
    };
    const std::string want_a = calls(a, nullptr);
    const std::string want_b = calls(b, nullptr);
    ASSERT_NE(want_a, want_b);
    Caches shared;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(calls(a, &shared), want_a);
        EXPECT_EQ(calls(b, &shared), want_b);
    }
}

// A kept formatter holds its locale's data: they stay while it is kept, past
// the locales kept without a holder, where those of a formatter not kept
// give way.
TEST(FormatterCache, AKeptFormatterKeepsItsLocaleData) {
    namespace cldr = zelto::platform::cldr;
    Caches caches;
    ASSERT_TRUE(format_date(reg, "de-u-cu-kpt", "long", {2024, 3, 9}, &caches.formatters));
    ASSERT_TRUE(format_date(reg, "de-u-cu-unk", "long", {2024, 3, 9}, nullptr));
    const std::weak_ptr<const void> kept = cldr::hold_locale_data(*cldr::parse_locale("de-u-cu-kpt"));
    const std::weak_ptr<const void> unkept = cldr::hold_locale_data(*cldr::parse_locale("de-u-cu-unk"));
    for (std::size_t k = 0; k < cldr::kept_locale_bound + 10; ++k)
        ASSERT_TRUE(cldr::hold_locale_data(*cldr::parse_locale("de-u-cu-" + std::to_string(1000 + k))));
    EXPECT_FALSE(kept.expired());
    EXPECT_TRUE(unkept.expired());
}
