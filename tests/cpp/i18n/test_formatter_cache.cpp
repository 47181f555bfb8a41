// The kept formatters and readers of a catalog: the least recently used entry
// gives way past the bound, a held value outlives its entry, every cache of a
// catalog keeps more keys than the old bound of 64 and gives what a fresh
// formatter gives, also while threads read a cache that lets entries go.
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
#include "profile_fixture.hpp"

using namespace zelto::i18n;

namespace {

using Text = zelto::expected<std::string, I18nError>;
std::string shown(const Text& r) { return r ? *r : r.error().code + " " + r.error().message; }

// Each word of `uses` is found, or kept when it is not; what stays after.
std::string kept_after(std::size_t capacity, const std::string& uses, const std::string& asked) {
    FormatterCache<std::string> cache(capacity);
    std::istringstream words(uses);
    for (std::string w; words >> w;)
        if (!cache.find(w)) cache.insert(w, "value of " + w);
    std::string out;
    std::istringstream keys(asked);
    for (std::string k; keys >> k;) {
        const auto held = cache.find(k);
        if (held) {
            EXPECT_EQ(*held, "value of " + k);
        }
        out += held ? k : "-";
    }
    EXPECT_LE(cache.size(), capacity);
    return out;
}

}  // namespace

TEST(FormatterCache, LeastRecentlyUsedGivesWay) {
    struct Row {
        std::size_t capacity;
        const char* uses;
        const char* want;  // of "a b c d e": each key kept, or "-"
    };
    const Row rows[] = {
        {3, "a b c", "abc--"},
        {3, "a b c d", "-bcd-"},
        {3, "a b c a d", "a-cd-"},   // a look-up makes a key the most recent
        {3, "a b c c c d e", "--cde"},
        {1, "a b", "-b---"},
        {5, "a b c d e a b c d e", "abcde"},
    };
    for (const Row& r : rows) EXPECT_EQ(kept_after(r.capacity, r.uses, "a b c d e"), r.want) << r.uses;
}

TEST(FormatterCache, KeepsTheFirstValueAndHoldsWhatGivesWay) {
    FormatterCache<std::string> cache(1);
    const auto first = cache.insert("k", std::string("one"));
    EXPECT_EQ(*cache.insert("k", std::string("two")), "one");
    cache.insert("other", std::string("three"));
    EXPECT_EQ(cache.find("k"), nullptr);
    EXPECT_EQ(*first, "one");  // the hold outlives the entry
    // The bound only rises.
    cache.hold_at_least(4);
    cache.hold_at_least(2);
    EXPECT_EQ(cache.capacity(), 4u);
    EXPECT_EQ(FormatterCache<int>(0).capacity(), 1u);
    EXPECT_EQ(formatter_cache_bound(10, 6), formatter_cache_floor + 60);
    EXPECT_EQ(formatter_cache_bound(3, 0), formatter_cache_floor + 3);
}

// Eight threads find and keep 300 keys in a cache of 16: each finds its own
// key's value, and the cache never holds more than its bound.
TEST(FormatterCache, ThreadsThatFillOneSmallCache) {
    FormatterCache<std::string> cache(16);
    std::vector<int> bad(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < 3000; ++k) {
                const std::string key = std::to_string((k * 7 + t * 13) % 300);
                auto held = cache.find(key);
                if (!held) held = cache.insert(key, "v" + key);
                if (*held != "v" + key || cache.size() > 16) ++bad[t];
            }
        });
    for (auto& th : threads) th.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}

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

// The caches of one catalog, with a bound for all of them.
struct Caches {
    explicit Caches(std::size_t capacity)
        : formatters(capacity), numbers(capacity), parser_data(capacity), temporal(capacity) {}
    LocaleFormatters formatters;
    NumberFormatterCache numbers;
    ParserDataCache parser_data;
    TemporalParserCache temporal;
};

// One call of each cache's kind by key number: the key's locale, profile,
// currency or unit; `c` is null for a call without a cache.
struct Kind {
    const char* name;
    std::size_t keys;
    std::function<std::string(Caches* c, std::size_t k)> call;
    std::function<std::size_t(Caches& c)> size;
};

const std::vector<Kind> kinds = {
    {"number", 77,
     [](Caches* c, std::size_t k) {
         return shown(format_number_with_profile(reg.number, locale_of(k), "n", "-1234.5", c ? &c->numbers : nullptr));
     },
     [](Caches& c) { return c.numbers.size(); }},
    {"percent", 77,
     [](Caches* c, std::size_t k) {
         return shown(format_percent(reg, locale_of(k), "p", "0.125", c ? &c->formatters : nullptr));
     },
     [](Caches& c) { return c.formatters.percent.size(); }},
    {"currency", 77 * 2,
     [](Caches* c, std::size_t k) {
         return shown(format_currency(reg, locale_of(k), "c", "1234.5", k / 77 ? "EUR" : "JPY",
                                      c ? &c->formatters : nullptr));
     },
     [](Caches& c) { return c.formatters.currency.size(); }},
    {"unit", 77 * 2,
     [](Caches* c, std::size_t k) {
         return shown(format_unit(reg, locale_of(k), k / 77 ? "long" : "short", "2", "hour",
                                  c ? &c->formatters : nullptr));
     },
     [](Caches& c) { return c.formatters.unit.size(); }},
    {"list", 77 * 2,
     [](Caches* c, std::size_t k) {
         const std::vector<std::string> items = {"a", "b", "c"};
         return shown(format_list(reg, locale_of(k), k / 77 ? "and" : "or", items, c ? &c->formatters : nullptr));
     },
     [](Caches& c) { return c.formatters.list.size(); }},
    {"relative time", 77,
     [](Caches* c, std::size_t k) {
         return shown(format_relative_time(reg, locale_of(k), "r", "-3", "day", c ? &c->formatters : nullptr));
     },
     [](Caches& c) { return c.formatters.relative_day.size(); }},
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
     [](Caches& c) { return c.formatters.date_time.size(); }},
    {"number and percent parser data", 77,
     [](Caches* c, std::size_t k) {
         ParserDataCache* p = c ? &c->parser_data : nullptr;
         return shown(parse_number_json(reg, locale_of(k), "n", "1,234.5", p)) + "|" +
                shown(parse_percent_json(reg, locale_of(k), "p", "12%", p));
     },
     [](Caches& c) { return std::min(c.parser_data.numbers.size(), c.parser_data.percents.size()); }},
    {"temporal readers", 77,
     [](Caches* c, std::size_t k) {
         return shown(parse_temporal_json(reg, TemporalKind::date, locale_of(k), k % 2 ? "short" : "medium",
                                          "3/9/24", nullptr, c ? &c->temporal : nullptr));
     },
     [](Caches& c) { return c.temporal.size(); }},
};

}  // namespace

// More keys of each kind than the old bound of 64: every call through the
// cache, first and again, gives what a call without a cache gives, and the
// cache keeps every key.
TEST(FormatterCache, EachCacheKeepsMoreThan64Keys) {
    for (const Kind& kind : kinds) {
        ASSERT_GT(kind.keys, 64u);
        Caches caches(formatter_cache_floor);
        for (int round = 0; round < 2; ++round)
            for (std::size_t k = 0; k < kind.keys; ++k)
                EXPECT_EQ(kind.call(&caches, k), kind.call(nullptr, k)) << kind.name << " " << k;
        EXPECT_EQ(kind.size(caches), kind.keys) << kind.name;
    }
}

// Eight threads read one cache of eight entries each that they fill past
// its bound, so that entries give way while other threads use them: every
// call gives the uncached text.
TEST(FormatterCache, ThreadsReadCachesThatLetEntriesGo) {
    for (const Kind& kind : kinds) {
        const std::size_t count = std::min<std::size_t>(kind.keys, 40);
        std::vector<std::string> want;
        for (std::size_t k = 0; k < count; ++k) want.push_back(kind.call(nullptr, k));
        Caches shared(8);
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
        EXPECT_LE(kind.size(shared), 8u) << kind.name;
    }
}
