// Fuzzes the date and time readers: the text reader along a learned layout and
// the segment readers (segments split at NUL bytes). Nothing crashes, every
// outcome is well formed (a value exactly when valid), only the profile's
// layout can be refused, and a kept parser answers as a fresh one. The first
// byte picks a locale, a kind and a length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/parse/temporal_parse.hpp"

using namespace zelto::i18n;

namespace {

const FormatRegistrySpec& registry() {
    static const FormatRegistrySpec reg = [] {
        FormatRegistrySpec r;
        for (auto length : {TemporalLength::short_, TemporalLength::medium, TemporalLength::long_}) {
            for (auto mode : {TemporalInputMode::strict_text, TemporalInputMode::segments}) {
                const std::string name{char('0' + int(length)), char('a' + int(mode))};
                r.date[name] = DateProfile{length, DateInputProfile{mode, 1950}};
                r.time[name] = TimeProfile{length, TimeInputProfile{mode}};
                r.datetime[name] = DateTimeProfile{length, TimeZoneNameStyle::none, DateTimeInputProfile{mode, {}}};
            }
        }
        return r;
    }();
    return reg;
}

void check_outcome(const std::string& json) {
    if (json.rfind("{\"state\":", 0) != 0 || json.back() != '}') __builtin_trap();
    const bool valid = json.rfind("{\"state\":\"valid\",\"value\":{", 0) == 0;
    if (valid != (json.find(",\"error\":null}") != std::string::npos)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static constexpr const char* locales[] = {"en", "de", "ar-EG", "fa", "th-TH", "zh", "fr", "ko"};
    const char* locale = locales[data[0] & 7];
    const auto kind = TemporalKind((data[0] >> 3) % 3);
    const bool segmented = (data[0] >> 5) & 1;
    const std::string profile{char('0' + (data[0] >> 6) % 3), segmented ? 'b' : 'a'};
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t at = input.find('\0', from);
        parts.push_back(input.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) break;
        from = at + 1;
    }
    parts.resize(std::max<std::size_t>(parts.size(), 7));
    Segments s;
    s.year = parts[0];
    s.month = parts[1];
    s.day = parts[2];
    s.hour = kind == TemporalKind::time ? parts[0] : parts[3];
    s.minute = kind == TemporalKind::time ? parts[1] : parts[4];
    if (!parts[5].empty()) s.second = parts[5];
    if (!parts[6].empty()) s.day_period = parts[6];

    static TemporalParserCache cache;
    auto call = [&](TemporalParserCache* c) {
        return parse_temporal_json(registry(), kind, locale, profile, input, segmented ? &s : nullptr, c);
    };
    auto kept = call(&cache);
    // Learning a layout costs far more than reading one input, so a fresh
    // parser is built for the first input of each first byte and for one
    // input in 32 (picked by the input itself, so a finding reproduces).
    static bool seen[256] = {};
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    if (!seen[data[0]] || h % 32 == 0) {
        seen[data[0]] = true;
        auto fresh = call(nullptr);
        if (fresh.has_value() != kept.has_value() || (fresh && *fresh != *kept)) __builtin_trap();
    }
    if (kept)
        check_outcome(*kept);
    else if (kept.error().code != "I18N_TEMPORAL_INPUT_UNSUPPORTED")
        __builtin_trap();
    return 0;
}
