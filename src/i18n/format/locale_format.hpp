// Formatting by the named profiles of a format registry: percents,
// currencies, lists, units, dates, times, date-times and relative days. Each
// call looks its profile up first, then checks its own arguments, parses the
// locale and the value and builds (or takes from the cache) its formatter last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/format/number_format.hpp"
#include "i18n/records/format_registry.hpp"
#include "platform/cldr/locale.hpp"
#include "platform/cldr/locale_format.hpp"

namespace zelto::i18n {

// The number conventions of one locale, as its decimal formatter writes them.
struct NumberParserData {
    std::string decimal;
    std::string grouping;
    std::string minus_prefix;
    std::string minus_suffix;
    std::string plus_prefix;
    std::string plus_suffix;
    std::string numbering_system;
    std::array<std::string, 10> digits;
    std::uint32_t primary_group = 0;
    std::uint32_t secondary_group = 0;
};

// I18N_FORMAT_DATA (kind "number parser") or I18N_NUMBER_PARSE_DATA when the
// locale's symbols or digits cannot be had; `profile` only names the profile
// in messages.
[[nodiscard]] zelto::expected<NumberParserData, I18nError> load_number_parser_data(
    const platform::cldr::Locale& locale, std::string_view profile);

struct CurrencyFormatter {
    platform::cldr::DecimalFormatter numbers;
    platform::cldr::CurrencyFraction fraction;
    // Written like a decimal formatter.
    [[nodiscard]] auto format(const platform::cldr::Decimal& value) const { return numbers.format(value); }
};

// Formatters built by the calls below, keyed by locale text and the settings
// that shape them, in one store: the one every catalog of the process shares
// (catalog_runtime.hpp), or one of their own.
struct LocaleFormatters {
    // A store of their own, bounded at `bytes`.
    explicit LocaleFormatters(std::size_t bytes = kept_formatters_bytes)
        : LocaleFormatters(make_formatter_store(bytes)) {}
    explicit LocaleFormatters(const std::shared_ptr<FormatterStore>& store)
        : percent(store, kept_kind::percent), currency(store, kept_kind::currency), unit(store, kept_kind::unit),
          list(store, kept_kind::list), relative_day(store, kept_kind::relative_day),
          date_time(store, kept_kind::date_time) {}

    FormatterCache<platform::cldr::DecimalFormatter> percent;
    FormatterCache<CurrencyFormatter> currency;
    FormatterCache<platform::cldr::DecimalFormatter> unit;
    FormatterCache<platform::cldr::ListFormatter> list;
    FormatterCache<platform::cldr::RelativeDayFormatter> relative_day;
    FormatterCache<platform::cldr::DateTimeFormatter> date_time;  // dates, times and date-times
};

// Every call takes an optional cache; results equal uncached ones.
[[nodiscard]] zelto::expected<std::string, I18nError> format_percent(const FormatRegistrySpec& registry,
                                                                     std::string_view locale, std::string_view profile,
                                                                     std::string_view value,
                                                                     LocaleFormatters* cache = nullptr);
[[nodiscard]] zelto::expected<std::string, I18nError> format_currency(const FormatRegistrySpec& registry,
                                                                      std::string_view locale,
                                                                      std::string_view profile, std::string_view value,
                                                                      std::string_view currency,
                                                                      LocaleFormatters* cache = nullptr);
[[nodiscard]] zelto::expected<std::string, I18nError> format_list(const FormatRegistrySpec& registry,
                                                                  std::string_view locale, std::string_view profile,
                                                                  std::span<const std::string> values,
                                                                  LocaleFormatters* cache = nullptr);
[[nodiscard]] zelto::expected<std::string, I18nError> format_unit(const FormatRegistrySpec& registry,
                                                                  std::string_view locale, std::string_view profile,
                                                                  std::string_view value, std::string_view unit,
                                                                  LocaleFormatters* cache = nullptr);
[[nodiscard]] zelto::expected<std::string, I18nError> format_relative_time(const FormatRegistrySpec& registry,
                                                                           std::string_view locale,
                                                                           std::string_view profile,
                                                                           std::string_view value,
                                                                           std::string_view unit,
                                                                           LocaleFormatters* cache = nullptr);

struct DateFields {
    std::int32_t year = 1970;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
};
struct TimeFields {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint32_t nanosecond = 0;
};
struct ZoneFields {
    std::string_view time_zone;
    std::int32_t offset_seconds = 0;
    std::int64_t epoch_seconds = 0;
};

[[nodiscard]] zelto::expected<std::string, I18nError> format_date(const FormatRegistrySpec& registry,
                                                                  std::string_view locale, std::string_view profile,
                                                                  DateFields date, LocaleFormatters* cache = nullptr);
[[nodiscard]] zelto::expected<std::string, I18nError> format_time(const FormatRegistrySpec& registry,
                                                                  std::string_view locale, std::string_view profile,
                                                                  TimeFields time, LocaleFormatters* cache = nullptr);
[[nodiscard]] zelto::expected<std::string, I18nError> format_datetime(const FormatRegistrySpec& registry,
                                                                      std::string_view locale,
                                                                      std::string_view profile, DateFields date,
                                                                      TimeFields time, ZoneFields zone,
                                                                      LocaleFormatters* cache = nullptr);

}  // namespace zelto::i18n
