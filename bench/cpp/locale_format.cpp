// Per-call time of the nine formatting calls by profile, through a store of
// kept formatters (as CompiledCatalog calls them), on English inputs. With
// `--emit` it prints the nine seconds-per-call figures on one line, in the
// order of `cases`, for bench/bench_catalog_format.py, which times Babel and
// PyICU on the same values in the same run.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "i18n/format/locale_format.hpp"

#include "best_of.hpp"

using namespace zelto::i18n;

int main(int argc, char** argv) {
    const bool emit = argc > 1 && std::strcmp(argv[1], "--emit") == 0;
    FormatRegistrySpec reg;
    reg.number["n"];
    reg.percent["p"];
    reg.currency["c"];
    reg.list["l"];
    reg.unit["u"];
    reg.date["d"].length = TemporalLength::medium;
    reg.time["t"].length = TemporalLength::medium;
    reg.datetime["dt"].length = TemporalLength::medium;
    reg.datetime["dt"].time_zone_name = TimeZoneNameStyle::short_;
    reg.relative_time["r"];
    LocaleFormatters cache;
    NumberFormatterCache numbers;
    const std::vector<std::string> items{"apples", "pears", "plums"};
    volatile std::size_t sink = 0;
    auto keep = [&](const zelto::expected<std::string, I18nError>& r) { sink = sink + (r ? r->size() : 0); };
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const std::vector<Case> cases{
        {"number", [&] { keep(format_number_with_profile(reg.number, "en", "n", "1234567.891", &numbers)); }},
        {"percent", [&] { keep(format_percent(reg, "en", "p", "0.256", &cache)); }},
        {"currency", [&] { keep(format_currency(reg, "en", "c", "1234.567", "USD", &cache)); }},
        {"list", [&] { keep(format_list(reg, "en", "l", items, &cache)); }},
        {"unit", [&] { keep(format_unit(reg, "en", "u", "12.5", "kilometer", &cache)); }},
        {"date", [&] { keep(format_date(reg, "en", "d", {2024, 3, 15}, &cache)); }},
        {"time", [&] { keep(format_time(reg, "en", "t", {13, 5, 6, 0}, &cache)); }},
        {"datetime",
         [&] {
             keep(format_datetime(reg, "en", "dt", {2024, 3, 15}, {13, 5, 6, 0},
                                  {"America/New_York", -14400, 1710522306}, &cache));
         }},
        {"relative_time", [&] { keep(format_relative_time(reg, "en", "r", "-3", "day", &cache)); }},
    };
    constexpr int calls = 2000;
    for (const Case& c : cases) {
        const double per_call = best_of(
                                    [&] {
                                        for (int i = 0; i < calls; ++i) c.call();
                                    },
                                    5) /
                                calls;
        if (emit)
            std::printf("%.9g ", per_call);
        else
            std::printf("%-16s %8.3f us per call\n", c.name, per_call * 1e6);
    }
    if (emit) std::printf("\n");
    return 0;
}
