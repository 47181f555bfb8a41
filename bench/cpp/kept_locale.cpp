// What the process keeps of one locale's data for its formatters, its answers
// made (date patterns, the pattern generator's answers, number symbols), not
// counting what ICU itself keeps of a locale it has met: locales that ICU has
// met before are let go and asked for again, and the heap's growth over them
// is counted (glibc's mallinfo2).
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "i18n/format/locale_format.hpp"
#include "i18n/parse/temporal_parse.hpp"
#include "platform/cldr/kept_data.hpp"

using namespace zelto::i18n;
namespace cldr = zelto::platform::cldr;

int main() {
    FormatRegistrySpec reg;
    for (auto [name, length] : {std::pair{"s", TemporalLength::short_}, {"m", TemporalLength::medium},
                                {"l", TemporalLength::long_}}) {
        reg.date[name].length = length;
        reg.date[name].input = DateInputProfile{};
        reg.datetime[name].length = length;
        reg.datetime[std::string("z") + name].length = length;
        reg.datetime[std::string("z") + name].time_zone_name = TimeZoneNameStyle::short_;
    }
    reg.currency["c"];
    // Tags that differ by a keyword no date or number shows.
    std::vector<std::string> tags;
    for (const char* language : {"en", "de", "fr", "es", "it", "ru", "ar", "ja", "hi", "pl"})
        for (const char* region : {"", "-US", "-GB", "-CH", "-IN", "-EG", "-CA", "-AU", "-BR", "-MX"})
            tags.push_back(std::string(language) + region + "-u-cu-abc");
    // Every answer a locale's formatters and readers ask for, nothing kept.
    auto ask = [&](const std::string& tag) {
        for (const char* name : {"s", "m", "l"}) {
            (void)format_datetime(reg, tag, name, {2024, 1, 1}, {1, 2, 3, 0}, {}, nullptr);
            (void)format_datetime(reg, tag, (std::string("z") + name).c_str(), {-2, 1, 1}, {1, 2, 3, 0},
                                  {"Europe/Berlin", 3600, 1709985906}, nullptr);
        }
        // A second number formatter of the locale keeps its symbols.
        (void)format_currency(reg, tag, "c", "1", "USD", nullptr);
        (void)format_currency(reg, tag, "c", "1", "EUR", nullptr);
        (void)parse_temporal_json(reg, TemporalKind::date, tag, "s", "9 3 24 BC", nullptr, nullptr);
    };
    // Other locales' data take the place of those kept without a holder, and
    // of the pattern generators kept.
    auto let_go = [&] {
        for (std::size_t k = 0; k < cldr::kept_locale_bound + cldr::kept_generator_bound; ++k) {
            const std::string tag = "fr-u-cu-" + std::to_string(1000 + k);
            if (k < cldr::kept_generator_bound)
                (void)format_datetime(reg, tag, "m", {2024, 1, 1}, {1, 2, 3, 0}, {}, nullptr);
            else
                (void)cldr::hold_locale_data(*cldr::parse_locale(tag));
        }
    };
    for (const std::string& tag : tags) ask(tag);
    let_go();
    const std::size_t before = mallinfo2().uordblks;
    std::vector<cldr::LocaleDataHold> held;
    for (const std::string& tag : tags) {
        held.push_back(cldr::hold_locale_data(*cldr::parse_locale(tag)));
        ask(tag);
    }
    let_go();
    const double per_locale = double(mallinfo2().uordblks - before) / double(tags.size());
    std::printf("kept locale data: %.1f KB a locale, its answers made (charged %zu KB); %zu kept without holders: "
                "%.1f MB\n",
                per_locale / 1024, cldr::kept_locale_bytes >> 10, cldr::kept_locale_bound,
                per_locale * double(cldr::kept_locale_bound) / (1 << 20));
}
