/*
 * Turns names and text into profiles, parsed locales, exact decimals and finished numbers, and
 * hands failures back as I18nError values. The typed lookups and per-kind data errors are thin
 * fronts that fix the kind word and leave the work to lookup_profile and profile_data_error.
 * Number formatting joins the pieces: it checks the profile, takes a cached formatter or parses
 * the locale, parses the value, builds a formatter if none was cached, and writes the text. That
 * sequence decides which error is seen when several inputs are bad at once.
 */
#include "i18n/format/number_format.hpp"

#include "platform/cldr/locale.hpp"

namespace zelto::i18n {

namespace cldr = platform::cldr;

// The result points into `map` itself, so it is usable only while that entry stays in place; the
// lookups below share this rule.
zelto::expected<const NumberProfile*, I18nError> lookup_number_profile(const ProfileMap<NumberProfile>& map,
                                                                       std::string_view name) {
    return lookup_profile(map, "number", name);
}
zelto::expected<const PercentProfile*, I18nError> lookup_percent_profile(const ProfileMap<PercentProfile>& map,
                                                                         std::string_view name) {
    return lookup_profile(map, "percent", name);
}
zelto::expected<const DateProfile*, I18nError> lookup_date_profile(const ProfileMap<DateProfile>& map,
                                                                   std::string_view name) {
    return lookup_profile(map, "date", name);
}
zelto::expected<const TimeProfile*, I18nError> lookup_time_profile(const ProfileMap<TimeProfile>& map,
                                                                   std::string_view name) {
    return lookup_profile(map, "time", name);
}
zelto::expected<const DateTimeProfile*, I18nError> lookup_datetime_profile(const ProfileMap<DateTimeProfile>& map,
                                                                           std::string_view name) {
    return lookup_profile(map, "datetime", name);
}

I18nError profile_data_error(std::string_view kind, std::string_view name, std::string_view failure) {
    return I18nError::make("I18N_FORMAT_DATA",
                           base::format("could not construct {} profile {}: {}", kind, quoted_form(name), failure));
}
I18nError date_profile_data_error(std::string_view name, std::string_view failure) {
    return profile_data_error("date", name, failure);
}
I18nError time_profile_data_error(std::string_view name, std::string_view failure) {
    return profile_data_error("time", name, failure);
}
I18nError datetime_profile_data_error(std::string_view name, std::string_view failure) {
    return profile_data_error("datetime", name, failure);
}

I18nError utc_offset_error() {
    return I18nError::make("I18N_TIME_ZONE_OFFSET",
                           "invalid UTC offset: The time zone offset was invalid. Must be within \u00b118:00:00.");
}

zelto::expected<cldr::Locale, I18nError> parse_format_locale(std::string_view locale) {
    auto refused = [&](std::string_view why) {
        return zelto::unexpected(I18nError::make(
            "I18N_FORMAT_LOCALE", base::format("invalid format locale {}: {}", quoted_form(locale), why)));
    };
    // Checked before parsing, so an overlong text never reaches the CLDR parser. The limit counts
    // bytes, not characters: 156 bytes pass, 157 are refused.
    if (locale.size() > format_locale_max_bytes)
        return refused(base::format("Locale identifier is longer than {} bytes", format_locale_max_bytes));
    auto l = cldr::parse_locale(locale);
    if (!l) return refused(cldr::describe(l.error()));
    return std::move(*l);
}

zelto::expected<cldr::Decimal, I18nError> parse_exact_decimal(std::string_view value) {
    auto decimal = cldr::Decimal::parse(value);
    if (!decimal)
        return zelto::unexpected(I18nError::make(
            "I18N_FORMAT_NUMBER_VALUE",
            base::format("invalid exact decimal {}: {}", quoted_form(value), cldr::describe(decimal.error()))));
    return std::move(*decimal);
}

zelto::expected<std::string, I18nError> format_number_with_profile(const ProfileMap<NumberProfile>& profiles,
                                                                   std::string_view locale, std::string_view profile,
                                                                   std::string_view value,
                                                                   NumberFormatterCache* cache) {
    // Comes before the cache lookup, so an unknown profile fails even when a formatter for the
    // locale is already kept.
    if (auto p = lookup_number_profile(profiles, profile); !p) return zelto::unexpected(std::move(p).error());
    // The locale text is both the cache key and the text to parse, so number profiles of one
    // locale share a formatter.
    auto prepared = formatter_or_locale(cache, locale, locale);
    if (!prepared) return zelto::unexpected(std::move(prepared).error());
    // Must stand before the build, whose lambda reads `decimal`. A bad value returns here and so
    // adds no formatter to the cache.
    auto decimal = parse_exact_decimal(value);
    if (!decimal) return zelto::unexpected(std::move(decimal).error());
    // The lambda runs only when no cached formatter was found. A failed build is returned without
    // being kept, so the next call for this locale tries again.
    auto formatter = prepared->get(cache, locale, [&](const cldr::Locale& l) -> zelto::expected<cldr::DecimalFormatter, I18nError> {
        auto made = cldr::DecimalFormatter::create(l, {}, -decimal->lower());
        if (!made) return zelto::unexpected(profile_data_error("number", profile, made.error().message));
        return std::move(*made);
    });
    if (!formatter) return zelto::unexpected(std::move(formatter).error());
    auto text = (*formatter)->format(*decimal);
    // Only values beyond the formatter's digit limits fail here.
    if (!text)
        return zelto::unexpected(I18nError::make(
            "I18N_FORMAT_NUMBER_VALUE",
            base::format("invalid exact decimal {}: {}", quoted_form(value), text.error().message)));
    return std::move(*text);
}

}  // namespace zelto::i18n
