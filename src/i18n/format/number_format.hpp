// Profile lookups of a format registry, the data-error builders of the locale
// formatters and the formatting of an exact decimal by a number profile.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/format/formatter_cache.hpp"
#include "i18n/locale_direction.hpp"
#include "i18n/records/format_registry.hpp"
#include "platform/cldr/decimal_format.hpp"
#include "platform/cldr/locale.hpp"

namespace zelto::i18n {

// The profile of that name (matched byte for byte), or
// I18N_FORMAT_PROFILE_UNKNOWN "unknown {kind} format profile {name}".
template <class P>
[[nodiscard]] zelto::expected<const P*, I18nError> lookup_profile(const ProfileMap<P>& map, std::string_view kind,
                                                                  std::string_view name) {
    auto it = map.find(std::string(name));
    if (it != map.end()) return &it->second;
    return zelto::unexpected(I18nError::make(
        "I18N_FORMAT_PROFILE_UNKNOWN", base::format("unknown {} format profile {}", kind, quoted_form(name))));
}

[[nodiscard]] zelto::expected<const NumberProfile*, I18nError> lookup_number_profile(
    const ProfileMap<NumberProfile>& map, std::string_view name);
[[nodiscard]] zelto::expected<const PercentProfile*, I18nError> lookup_percent_profile(
    const ProfileMap<PercentProfile>& map, std::string_view name);
[[nodiscard]] zelto::expected<const DateProfile*, I18nError> lookup_date_profile(const ProfileMap<DateProfile>& map,
                                                                                std::string_view name);
[[nodiscard]] zelto::expected<const TimeProfile*, I18nError> lookup_time_profile(const ProfileMap<TimeProfile>& map,
                                                                                std::string_view name);
[[nodiscard]] zelto::expected<const DateTimeProfile*, I18nError> lookup_datetime_profile(
    const ProfileMap<DateTimeProfile>& map, std::string_view name);

// I18N_FORMAT_DATA "could not construct {kind} profile {name}: {failure}".
[[nodiscard]] I18nError profile_data_error(std::string_view kind, std::string_view name, std::string_view failure);
[[nodiscard]] I18nError date_profile_data_error(std::string_view name, std::string_view failure);
[[nodiscard]] I18nError time_profile_data_error(std::string_view name, std::string_view failure);
[[nodiscard]] I18nError datetime_profile_data_error(std::string_view name, std::string_view failure);
// I18N_TIME_ZONE_OFFSET for an offset beyond ±18 hours.
[[nodiscard]] I18nError utc_offset_error();

// The longest locale text the formatting and reading calls take: the longest
// identifier that ICU's own locale functions hold (ULOC_FULLNAME_CAPACITY less
// its terminating NUL; past it ICU fails on currency names, for one). Real
// tags are far shorter; a longer text is refused before anything is kept.
inline constexpr std::size_t format_locale_max_bytes = 156;

// The locale text parsed, or I18N_FORMAT_LOCALE "invalid format locale {}: {}"
// (also for a text longer than format_locale_max_bytes).
[[nodiscard]] zelto::expected<platform::cldr::Locale, I18nError> parse_format_locale(std::string_view locale);
// The value text as an exact decimal, or I18N_FORMAT_NUMBER_VALUE
// "invalid exact decimal {}: {}".
[[nodiscard]] zelto::expected<platform::cldr::Decimal, I18nError> parse_exact_decimal(std::string_view value);

// The first steps of a formatting call: the cached formatter of the key, or
// else the locale text parsed (a cached formatter means it parsed before).
template <class F>
struct FormatterOrLocale {
    std::shared_ptr<const F> formatter;
    std::optional<platform::cldr::Locale> locale;

    // The formatter: the cached one, or `build(locale)` (an expected F) kept
    // in the cache when there is one. The hold keeps it alive for the call
    // even when the cache lets it go meanwhile.
    template <class Build>
    [[nodiscard]] zelto::expected<std::shared_ptr<const F>, I18nError> get(const FormatterCache<F>* cache,
                                                                          std::string_view key, Build&& build) {
        if (formatter) return formatter;
        auto made = build(*locale);
        if (!made) return zelto::unexpected(std::move(made).error());
        if (cache) return cache->insert(key, std::move(*made), *locale);
        return std::make_shared<const F>(std::move(*made));
    }
};

template <class F>
[[nodiscard]] zelto::expected<FormatterOrLocale<F>, I18nError> formatter_or_locale(const FormatterCache<F>* cache,
                                                                                 std::string_view key,
                                                                                 std::string_view locale) {
    FormatterOrLocale<F> out;
    if (cache) out.formatter = cache->find(key);
    if (!out.formatter) {
        auto l = parse_format_locale(locale);
        if (!l) return zelto::unexpected(std::move(l).error());
        out.locale = std::move(*l);
    }
    return out;
}

// Both steps with nothing between: the kept value of the key, or
// `build(locale)` kept (I18N_FORMAT_LOCALE and the build's errors).
template <class F, class Build>
[[nodiscard]] zelto::expected<std::shared_ptr<const F>, I18nError> kept_or_built(const FormatterCache<F>* cache,
                                                                               std::string_view key,
                                                                               std::string_view locale, Build&& build) {
    auto prepared = formatter_or_locale(cache, key, locale);
    if (!prepared) return zelto::unexpected(std::move(prepared).error());
    return prepared->get(cache, key, build);
}

// Decimal formatters by locale text, in a store of their own unless given one.
class NumberFormatterCache : public FormatterCache<platform::cldr::DecimalFormatter> {
public:
    explicit NumberFormatterCache(std::shared_ptr<FormatterStore> store = make_formatter_store())
        : FormatterCache(std::move(store), kept_kind::number) {}
};

// The value (an exact decimal) written with every digit for the locale; the
// profile must exist but its settings do not change the text. Errors, in
// order: unknown profile, I18N_FORMAT_LOCALE, I18N_FORMAT_NUMBER_VALUE,
// I18N_FORMAT_DATA.
[[nodiscard]] zelto::expected<std::string, I18nError> format_number_with_profile(
    const ProfileMap<NumberProfile>& profiles, std::string_view locale, std::string_view profile,
    std::string_view value, NumberFormatterCache* cache = nullptr);

}  // namespace zelto::i18n
