/*
 * Checks a generated format operation against the number-profile registry and puts source-map
 * entries in order. The two jobs share no state: the first accepts or refuses one operation, the
 * second sorts a whole vector in place.
 */
#include "i18n/lower/format_check.hpp"

#include <algorithm>
#include <tuple>

#include "i18n/format/number_format.hpp"

namespace zelto::i18n {

expected<void, I18nError> check_format_operation(const ProfileMap<NumberProfile>& number_profiles,
                                                 std::string_view kind, const std::optional<std::string>& detail) {
    // Refused whatever the detail says, so a DATETIME call that lowered without error still fails
    // here.
    if (kind == "datetime")
        return unexpected(I18nError::make("I18N_FORMAT_UNRATIFIED",
                                          "DATETIME in Fluent messages is not available until time-zone conversion "
                                          "and browser parity are checked"));
    if (kind == "number") {
        // Tested before the dereference below; a failed lookup then hands on its own error.
        if (!detail) return unexpected(I18nError::make("I18N_FORMAT_PROFILE", "number operation omitted its profile"));
        auto found = lookup_number_profile(number_profiles, *detail);
        if (!found) return unexpected(std::move(found.error()));
    }
    // Other kinds, such as "scalar" or "slot", pass unchecked.
    return {};
}

bool source_map_entry_before(const SourceMapEntry& a, const SourceMapEntry& b) noexcept {
    // std::string compares as unsigned bytes, a prefix first.
    return std::tie(a.generated_locale, a.internal_id, a.authored_path, a.authored_start, a.generated_start) <
           std::tie(b.generated_locale, b.internal_id, b.authored_path, b.authored_start, b.generated_start);
}

void sort_source_map(std::vector<SourceMapEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), source_map_entry_before);
}

}  // namespace zelto::i18n
