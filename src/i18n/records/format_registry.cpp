/*
 * Reads and writes the registry through its record table, and turns a registry into a checked one
 * with a revision. The check runs over names first and year starts second, and stops at the first
 * failure. Only a registry that passes is written as compact JSON, and the digest of that text
 * becomes its revision, so equal registries get equal revisions.
 */
#include "i18n/records/format_registry.hpp"

#include "base/format.hpp"
#include "i18n/common.hpp"
#include "i18n/locale_direction.hpp"

namespace zelto::i18n {

namespace json = platform::json;

bool read_format_registry(json::Reader& r, FormatRegistrySpec& out) { return json::read_value(r, out); }

void write_format_registry_json(const FormatRegistrySpec& registry, std::string& out) {
    json::write_json(out, registry);
}

namespace {

bool is_profile_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        // Explicit ranges keep the test independent of the C locale, and bytes of non-ASCII UTF-8
        // characters fail it. "short-date_2" passes; "short date" does not.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

template <class P>
std::optional<I18nError> check_names(std::string_view kind, const ProfileMap<P>& map) {
    // The map is ordered, so of several bad names the first in byte order is reported.
    for (const auto& [name, profile] : map) {
        if (!is_profile_name(name))
            return I18nError::make("I18N_FORMAT_PROFILE_NAME",
                                   base::format("{} format profile name {} must use only ASCII letters, digits, "
                                                "'-' and '_'",
                                                kind, quoted_form(name)));
    }
    return std::nullopt;
}

template <class P>
std::optional<I18nError> check_year_starts(std::string_view kind, const ProfileMap<P>& map) {
    for (const auto& [name, profile] : map) {
        // Both optionals must be tested before the value is read; a profile lacking either has
        // nothing to check.
        if (!profile.input || !profile.input->two_digit_year_start) continue;
        const std::int32_t y = *profile.input->two_digit_year_start;
        // Both ends are allowed: 1 and 9900 pass, 0 and 9901 fail.
        if (y < 1 || y > 9900)
            return I18nError::make("I18N_FORMAT_PROFILE",
                                   base::format("{} format profile {} has two_digit_year_start outside 1 through 9900",
                                                kind, quoted_form(name)));
    }
    return std::nullopt;
}

}  // namespace

zelto::expected<CheckedRegistry, I18nError> check_format_registry(FormatRegistrySpec registry) {
    // The names in messages come from the record table, so each index below must match the field's
    // position there: keys[6] goes with relative_time.
    const auto& keys = json::record_of<FormatRegistrySpec>.keys;
    std::optional<I18nError> failure;
    // Declaration order of the kinds decides which bad name is reported.
    if (!failure) failure = check_names(keys[0], registry.number);
    if (!failure) failure = check_names(keys[1], registry.percent);
    if (!failure) failure = check_names(keys[2], registry.currency);
    if (!failure) failure = check_names(keys[3], registry.date);
    if (!failure) failure = check_names(keys[4], registry.time);
    if (!failure) failure = check_names(keys[5], registry.datetime);
    if (!failure) failure = check_names(keys[6], registry.relative_time);
    if (!failure) failure = check_names(keys[7], registry.list);
    if (!failure) failure = check_names(keys[8], registry.unit);
    // Year starts come after all names, so a bad unit name is reported ahead of a bad year in a
    // date profile.
    if (!failure) failure = check_year_starts("date", registry.date);
    if (!failure) failure = check_year_starts("datetime", registry.datetime);
    if (failure) return zelto::unexpected(std::move(*failure));
    // The in-memory writer cannot fail, so no writer error can arise here.
    std::string text;
    write_format_registry_json(registry, text);
    // The text is complete before the registry is moved away, so the digest describes exactly the
    // registry returned.
    return CheckedRegistry{sha256_hex(text), std::move(registry)};
}

}  // namespace zelto::i18n
