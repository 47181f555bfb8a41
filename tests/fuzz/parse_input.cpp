// Fuzzes the input readers: the number reader (plain and scientific), the
// percent reader with both affix settings and the temporal text reader over a
// learned layout. Nothing crashes, every outcome is well formed (a value
// exactly when valid, an ASCII decimal value that reads back), and a kept
// parser answers as a fresh one. The first byte picks a locale and a reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "i18n/parse/temporal_parse.hpp"
#include "platform/cldr/decimal.hpp"

using namespace zelto::i18n;

namespace {

const FormatRegistrySpec& registry() {
    static const FormatRegistrySpec reg = [] {
        FormatRegistrySpec r;
        r.number["n"];
        r.number["s"].input.notation = NumberNotation::decimal_or_scientific;
        r.percent["p"];
        r.percent["o"].input.affix = PercentAffix::omit;
        for (auto length : {TemporalLength::short_, TemporalLength::medium, TemporalLength::long_}) {
            const std::string name(1, char('0' + int(length)));
            r.date[name] = DateProfile{length, DateInputProfile{TemporalInputMode::strict_text, 1950}};
            r.time[name] = TimeProfile{length, TimeInputProfile{}};
            r.datetime[name] = DateTimeProfile{length, TimeZoneNameStyle::none, DateTimeInputProfile{}};
        }
        return r;
    }();
    return reg;
}

void check_outcome(const std::string& json) {
    if (json.rfind("{\"state\":", 0) != 0) __builtin_trap();
    const bool valid = json.rfind("{\"state\":\"valid\"", 0) == 0;
    if (valid != (json.find(",\"error\":null}") != std::string::npos)) __builtin_trap();
}

void check_number(const std::string& json) {
    check_outcome(json);
    constexpr std::string_view head = "{\"state\":\"valid\",\"value\":\"";
    if (json.rfind(head, 0) != 0) return;
    const std::size_t end = json.find('"', head.size());
    const std::string value = json.substr(head.size(), end - head.size());
    if (value.find_first_not_of("-0123456789.") != std::string::npos) __builtin_trap();
    if (!zelto::platform::cldr::Decimal::parse(value)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static constexpr const char* locales[] = {"en", "de", "ar-EG", "fa", "th-TH", "en-IN", "fr", "ja"};
    const char* locale = locales[data[0] & 7];
    const int reader = (data[0] >> 3) & 7;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    static ParserCaches cache;
    auto both = [&](auto call) {
        auto fresh = call(nullptr);
        auto kept = call(&cache);
        if (fresh.has_value() != kept.has_value() || (fresh && *fresh != *kept)) __builtin_trap();
        return fresh;
    };
    const auto& reg = registry();
    switch (reader) {
        case 0:
        case 1: {
            const char* profile = reader == 0 ? "n" : "s";
            auto r = both([&](ParserCaches* c) { return parse_number_json(reg, locale, profile, input, c); });
            if (!r) __builtin_trap();
            check_number(*r);
            break;
        }
        case 2:
        case 3: {
            const char* profile = reader == 2 ? "p" : "o";
            auto r = both([&](ParserCaches* c) { return parse_percent_json(reg, locale, profile, input, c); });
            if (!r) __builtin_trap();
            check_number(*r);
            break;
        }
        default: {
            const auto kind = reader == 4 ? TemporalKind::date : reader == 5 ? TemporalKind::time : TemporalKind::datetime;
            const std::string profile(1, char('0' + (reader == 7 ? 1 : (data[0] >> 6) % 3)));
            auto r = both([&](ParserCaches* c) {
                return parse_temporal_json(reg, kind, locale, profile, input, nullptr, c);
            });
            // Only the profile's layout can be refused, never the input.
            if (r) check_outcome(*r);
            else if (r.error().code != "I18N_TEMPORAL_INPUT_UNSUPPORTED" && r.error().code != "I18N_DATE_INPUT_CALENDAR")
                __builtin_trap();
            break;
        }
    }
    return 0;
}
