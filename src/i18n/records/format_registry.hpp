// The format registry: every named format profile of a project, one map per
// kind, with its reader, compact writer, checks and revision.
#pragma once

#include <string>
#include <utility>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/records/format_profiles.hpp"

namespace zelto::i18n {

struct FormatRegistrySpec {
    ProfileMap<NumberProfile> number;
    ProfileMap<PercentProfile> percent;
    ProfileMap<EmptyProfile> currency;
    ProfileMap<DateProfile> date;
    ProfileMap<TimeProfile> time;
    ProfileMap<DateTimeProfile> datetime;
    ProfileMap<RelativeTimeProfile> relative_time;
    ProfileMap<ListProfile> list;
    ProfileMap<UnitProfile> unit;
    friend bool operator==(const FormatRegistrySpec&, const FormatRegistrySpec&) = default;
};

constexpr auto json_record(platform::json::For<FormatRegistrySpec>) {
    namespace json = platform::json;
    using F = FormatRegistrySpec;
    constexpr auto d = json::defaulted;
    return json::record<F>("FormatRegistrySpec", json::strict, json::field("number", &F::number, d),
                           json::field("percent", &F::percent, d), json::field("currency", &F::currency, d),
                           json::field("date", &F::date, d), json::field("time", &F::time, d),
                           json::field("datetime", &F::datetime, d),
                           json::field("relative_time", &F::relative_time, d), json::field("list", &F::list, d),
                           json::field("unit", &F::unit, d));
}

// Reads the registry at the reader's position (object or array form).
[[nodiscard]] bool read_format_registry(platform::json::Reader& r, FormatRegistrySpec& out);
// Appends the registry as one compact object with all nine keys. Cannot fail.
void write_format_registry_json(const FormatRegistrySpec& registry, std::string& out);

struct CheckedRegistry {
    std::string formats_revision;
    FormatRegistrySpec registry;
};

// Checks profile names and two-digit year starts, then takes the revision of
// the written registry. Errors carry a code and a message only.
[[nodiscard]] zelto::expected<CheckedRegistry, I18nError> check_format_registry(FormatRegistrySpec registry);

}  // namespace zelto::i18n
