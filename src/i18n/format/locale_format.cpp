/*
 * Formats percents, currency amounts, lists, units, relative days, dates and times as text for a
 * locale, and loads the symbols a number parser needs. A format call looks up its profile, finds a
 * kept formatter or parses the locale, checks the value, and only then builds a formatter if none
 * was kept. That order decides which error is returned when several inputs are bad. A null cache
 * gives a null kept pointer, and the call then takes the same path. Failures come back as an
 * I18nError in the expected result.
 */
#include "i18n/format/locale_format.hpp"

#include <algorithm>
#include <functional>
#include <optional>

namespace zelto::i18n {

namespace cldr = platform::cldr;

namespace {

using Text = zelto::expected<std::string, I18nError>;

// Quotes the text the caller passed, not the decimal as changed since: a percent ratio of 0.5 that
// fails after the shift is still shown as 0.5, not 50.
I18nError number_value_error(std::string_view value, std::string_view description) {
    return I18nError::make("I18N_FORMAT_NUMBER_VALUE",
                           base::format("invalid exact decimal {}: {}", quoted_form(value), description));
}

// The first zero byte ends the settings, so they must hold none themselves; the locale comes last
// and needs no such rule. Currency EUR with locale de gives EUR, a zero byte and de, 6 bytes in
// all.
std::string cache_key(std::string_view locale, std::string_view settings) {
    std::string key;
    key.reserve(settings.size() + 1 + locale.size());
    key.append(settings).push_back('\0');
    key.append(locale);
    return key;
}

// The settings of a formatter as a few bytes (one per setting): with a short
// locale the key needs no allocation of its own, as a call looks it up each time.
template <class... E>
std::string settings_bytes(E... settings) {
    // Adding 1 keeps an enumerator of value 0 from becoming the zero byte that cache_key uses as
    // its separator. Values must stay below 255, where the sum would wrap to zero in a char.
    return std::string{char(static_cast<unsigned char>(settings) + 1)...};
}

// A number formatter of the style, built for the shape of the first value it
// writes, or the data error of the kind.
zelto::expected<cldr::DecimalFormatter, I18nError> styled(const cldr::Locale& locale, const cldr::NumberStyle& style,
                                                         const cldr::Decimal& first, std::string_view kind,
                                                         std::string_view profile) {
    auto made = cldr::DecimalFormatter::create(locale, style, -first.lower());
    if (!made) return zelto::unexpected(profile_data_error(kind, profile, made.error().message));
    return std::move(*made);
}

// The value written by the formatter; only values beyond the formatter's
// digit limits fail here.
template <class F>
Text format_decimal(const zelto::expected<std::shared_ptr<const F>, I18nError>& formatter, const cldr::Decimal& decimal,
                    std::string_view value) {
    // Passing on the build error here lets callers hand over the result of prepared->get without
    // testing it first.
    if (!formatter) return zelto::unexpected(formatter.error());
    auto text = (*formatter)->format(decimal);
    if (!text) return zelto::unexpected(number_value_error(value, text.error().message));
    return std::move(*text);
}

}  // namespace

// Gives the separators, signs, digits and group sizes for reading numbers, with one error code
// when the symbols cannot be loaded by way of profile_data_error, and I18N_NUMBER_PARSE_DATA when
// they load without digits. The digits are tested before the optional is dereferenced below.
zelto::expected<NumberParserData, I18nError> load_number_parser_data(const cldr::Locale& locale,
                                                                     std::string_view profile) {
    auto symbols = cldr::load_number_symbols(locale);
    if (!symbols) return zelto::unexpected(profile_data_error("number parser", profile, symbols.error().message));
    if (!symbols->digits)
        return zelto::unexpected(I18nError::make(
            "I18N_NUMBER_PARSE_DATA", base::format("number profile {} did not load decimal digits", quoted_form(profile))));
    NumberParserData out;
    out.decimal = std::move(symbols->decimal);
    out.grouping = std::move(symbols->grouping);
    out.minus_prefix = std::move(symbols->minus_prefix);
    out.minus_suffix = std::move(symbols->minus_suffix);
    out.plus_prefix = std::move(symbols->plus_prefix);
    out.plus_suffix = std::move(symbols->plus_suffix);
    out.numbering_system = std::move(symbols->numbering_system);
    out.digits = std::move(*symbols->digits);
    out.primary_group = symbols->primary_group;
    // A secondary size of 0 means the locale gives none, so the primary size repeats: 3 and 0
    // become 3 and 3, while 3 and 2 stay as they are and group 1234567 as 12,34,567.
    out.secondary_group = symbols->secondary_group != 0 ? symbols->secondary_group : symbols->primary_group;
    return out;
}

Text format_percent(const FormatRegistrySpec& registry, std::string_view locale, std::string_view profile,
                    std::string_view value, LocaleFormatters* cache) {
    // The profile only has to exist; nothing in it shapes the output, which is why the locale
    // alone serves as the key below.
    if (auto p = lookup_percent_profile(registry.percent, profile); !p) return zelto::unexpected(std::move(p).error());
    auto* kept = cache ? &cache->percent : nullptr;
    auto prepared = formatter_or_locale(kept, locale, locale);
    if (!prepared) return zelto::unexpected(std::move(prepared).error());
    // A locale whose numbers cannot be read back (no decimal digits) is
    // refused here as its percent input is; the reader's data are loaded
    // only to tell why.
    if (prepared->locale && !cldr::has_decimal_digits(*prepared->locale))
        if (auto data = load_number_parser_data(*prepared->locale, profile); !data)
            return zelto::unexpected(std::move(data).error());
    auto decimal = parse_exact_decimal(value);
    if (!decimal) return zelto::unexpected(std::move(decimal).error());
    // Moves the exact decimal two places, so 0.256 becomes 25.6, before the formatter is built:
    // styled then sees the shape of the number that is written, not that of the ratio.
    if (!decimal->shift(2))
        return zelto::unexpected(
            I18nError::make("I18N_PERCENT_VALUE", "percent ratio is too large to multiply by 100"));
    // The percent sign is the one ICU's number formatter writes for the
    // locale's numbering system.
    auto formatter = prepared->get(kept, locale, [&](const cldr::Locale& l) {
        return styled(l, {cldr::NumberStyle::Kind::percent, {}, {}}, *decimal, "percent", profile);
    });
    return format_decimal(formatter, *decimal, value);
}

Text format_currency(const FormatRegistrySpec& registry, std::string_view locale, std::string_view profile,
                     std::string_view value, std::string_view currency, LocaleFormatters* cache) {
    if (auto p = lookup_profile(registry.currency, "currency", profile); !p)
        return zelto::unexpected(std::move(p).error());
    // The plain ASCII comparison does not depend on the C locale; eur, EU and EURO are all
    // refused. It runs before the key is made, so a currency key starts with exactly three
    // letters.
    const bool code_ok = currency.size() == 3 && std::ranges::all_of(currency, [](char c) { return c >= 'A' && c <= 'Z'; });
    if (!code_ok)
        return zelto::unexpected(I18nError::make(
            "I18N_CURRENCY_CODE",
            base::format("currency code must be exactly three uppercase ASCII letters; got {}", quoted_form(currency))));
    auto* kept = cache ? &cache->currency : nullptr;
    const std::string key = cache_key(locale, currency);
    auto prepared = formatter_or_locale(kept, key, locale);
    if (!prepared) return zelto::unexpected(std::move(prepared).error());
    auto decimal = parse_exact_decimal(value);
    if (!decimal) return zelto::unexpected(std::move(decimal).error());
    // The fraction data are read once per kept formatter.
    const cldr::CurrencyFraction fraction =
        prepared->formatter ? prepared->formatter->fraction : cldr::currency_fraction(currency);
    // Refused before rounding and before a build, so a formatter built by this function has an
    // increment of 0 in the fraction kept with it.
    if (fraction.increment != 0)
        return zelto::unexpected(I18nError::make(
            "I18N_CURRENCY_ROUNDING_UNRATIFIED",
            base::format("currency {} requires rounding increment {}, which is not checked yet", currency,
                         fraction.increment)));
    // The position is a power of ten: 2 fraction digits give -2, the hundredths, so 12.345 is cut
    // to two decimals, and 0 digits give the units. The decimal changes in place, and the
    // formatter built below sees it already rounded.
    if (auto r = decimal->round_at(-fraction.digits); !r)
        return zelto::unexpected(number_value_error(value, cldr::describe(r.error())));
    // The return type is spelled out because the lambda returns both an unexpected and a
    // CurrencyFormatter, from which no single type could be deduced. The same holds for the other
    // lambdas here that name theirs.
    auto formatter = prepared->get(kept, key, [&](const cldr::Locale& l) -> zelto::expected<CurrencyFormatter, I18nError> {
        auto made = styled(l, {cldr::NumberStyle::Kind::currency, std::string(currency), {}}, *decimal, "currency",
                           profile);
        if (!made) return zelto::unexpected(std::move(made).error());
        return CurrencyFormatter{std::move(*made), fraction};
    });
    return format_decimal(formatter, *decimal, value);
}

// There is no value to check between parsing the locale and building the formatter, so
// kept_or_built does both in one step, unlike the calls that go through formatter_or_locale and
// get.
Text format_list(const FormatRegistrySpec& registry, std::string_view locale, std::string_view profile,
                 std::span<const std::string> values, LocaleFormatters* cache) {
    auto p = lookup_profile(registry.list, "list", profile);
    if (!p) return zelto::unexpected(std::move(p).error());
    const ListProfile& settings = **p;
    auto* kept = cache ? &cache->list : nullptr;
    // Kind and length are all that the formatter takes from the profile, so profiles that agree in
    // both share one entry. A setting added to the build below must be added to this key too, or a
    // kept formatter with another setting would be returned.
    const std::string key = cache_key(locale, settings_bytes(settings.kind, settings.length));
    auto formatter = kept_or_built(kept, key, locale, [&](const cldr::Locale& l) -> zelto::expected<cldr::ListFormatter, I18nError> {
        // Everything but and_ becomes or_, and in the next choice everything but wide and short_
        // becomes narrow, so a new enumerator needs a branch of its own.
        const auto kind = settings.kind == ListKind::and_ ? cldr::ListKind::and_ : cldr::ListKind::or_;
        const auto width = settings.length == ListLength::wide     ? cldr::ListWidth::wide
                           : settings.length == ListLength::short_ ? cldr::ListWidth::short_
                                                                   : cldr::ListWidth::narrow;
        auto made = cldr::ListFormatter::create(l, kind, width);
        if (!made) return zelto::unexpected(profile_data_error("list", profile, made.error().message));
        return std::move(*made);
    });
    if (!formatter) return zelto::unexpected(std::move(formatter).error());
    return (*formatter)->format(values);
}

Text format_unit(const FormatRegistrySpec& registry, std::string_view locale, std::string_view profile,
                 std::string_view value, std::string_view unit, LocaleFormatters* cache) {
    auto p = lookup_profile(registry.unit, "unit", profile);
    if (!p) return zelto::unexpected(std::move(p).error());
    // The test for empty is needed because all_of is true for an empty range. The allowed
    // characters also keep the zero byte out of the key.
    const bool id_ok = !unit.empty() && std::ranges::all_of(unit, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (!id_ok)
        return zelto::unexpected(I18nError::make(
            "I18N_UNIT_ID",
            base::format("unit ID {} must use lowercase ASCII letters, digits, and '-'", quoted_form(unit))));
    const UnitWidth width = (*p)->width;
    auto* kept = cache ? &cache->unit : nullptr;
    // One width byte, then the unit ID, the separator and the locale: meter in en takes 1 + 5 + 1
    // + 2 = 9 bytes. As the width has a fixed size, it cannot run into the ID.
    const std::string key = cache_key(locale, settings_bytes(width) + std::string(unit));
    auto prepared = formatter_or_locale(kept, key, locale);
    if (!prepared) return zelto::unexpected(std::move(prepared).error());
    auto decimal = parse_exact_decimal(value);
    if (!decimal) return zelto::unexpected(std::move(decimal).error());
    const auto w = width == UnitWidth::long_    ? cldr::UnitWidth::long_
                   : width == UnitWidth::short_ ? cldr::UnitWidth::short_
                                                : cldr::UnitWidth::narrow;
    auto formatter = prepared->get(kept, key, [&](const cldr::Locale& l) {
        return styled(l, {cldr::NumberStyle::Kind::unit, std::string(unit), w}, *decimal, "unit", profile);
    });
    return format_decimal(formatter, *decimal, value);
}

// Formats a count of days relative to now. The unit is fixed to day and the profile is only looked
// up, so the locale alone is the key.
Text format_relative_time(const FormatRegistrySpec& registry, std::string_view locale, std::string_view profile,
                          std::string_view value, std::string_view unit, LocaleFormatters* cache) {
    if (auto p = lookup_profile(registry.relative_time, "relative_time", profile); !p)
        return zelto::unexpected(std::move(p).error());
    if (unit != "day")
        return zelto::unexpected(I18nError::make(
            "I18N_RELATIVE_TIME_UNIT",
            base::format("relative-time profile {} requires unit 'day'; got {}", quoted_form(profile), quoted_form(unit))));
    auto* kept = cache ? &cache->relative_day : nullptr;
    auto prepared = formatter_or_locale(kept, locale, locale);
    if (!prepared) return zelto::unexpected(std::move(prepared).error());
    // Parsed after the locale, so a bad locale is reported ahead of a bad number, as in the other
    // numeric calls.
    auto decimal = parse_exact_decimal(value);
    if (!decimal) return zelto::unexpected(std::move(decimal).error());
    auto formatter = prepared->get(kept, locale, [&](const cldr::Locale& l) -> zelto::expected<cldr::RelativeDayFormatter, I18nError> {
        auto made = cldr::RelativeDayFormatter::create(l);
        if (!made) return zelto::unexpected(profile_data_error("relative_time", profile, made.error().message));
        return std::move(*made);
    });
    return format_decimal(formatter, *decimal, value);
}

// ---- dates and times

namespace {

// 2024 and 2000 are leap years and 1900 is not. Year 0 counts as one, and negative years work as
// well, because a remainder is only compared with zero, whatever its sign.
bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table unchecked; check_date makes sure of that
// before calling.
int month_length(std::int64_t year, int month) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

// Both bounds are inclusive. The name goes into the message as written, so its capitals are part
// of the error text.
struct RangeCheck {
    const char* name;
    std::int64_t value;
    std::int64_t low;
    std::int64_t high;
};

// The first field outside its range, as an error of the code.
std::optional<I18nError> check_ranges(std::string_view code, std::span<const RangeCheck> checks) {
    // The order of the array decides which field is reported: for year 2023, month 13 the year
    // passes and the month is named.
    for (const RangeCheck& c : checks)
        if (c.value < c.low || c.value > c.high)
            return I18nError::make(std::string(code), base::format("The {} = {} argument is out of range {}..={}",
                                                                   c.name, c.value, c.low, c.high));
    return std::nullopt;
}

std::optional<I18nError> check_date(std::string_view code, DateFields d) {
    // The day bound needs a valid year and month, so they are checked first.
    const RangeCheck ym[] = {{"year", d.year, -9999, 9999}, {"month", d.month, 1, 12}};
    if (auto e = check_ranges(code, ym)) return e;
    // For 29 February 2023 the upper bound is 28, and the message reads: The day = 29 argument is
    // out of range 1..=28.
    const RangeCheck day[] = {{"day", d.day, 1, month_length(d.year, d.month)}};
    return check_ranges(code, day);
}

std::optional<I18nError> check_time(std::string_view code, TimeFields t) {
    // Second 60 is let through to allow for a leap second, at any hour and minute. The nanosecond
    // is checked although the callers do not pass it on to the formatter.
    const RangeCheck checks[] = {{"Hour", t.hour, 0, 23},
                                 {"Minute", t.minute, 0, 59},
                                 {"Second", t.second, 0, 60},
                                 {"Nanosecond", t.nanosecond, 0, 999999999}};
    return check_ranges(code, checks);
}

cldr::DateTimeLength length_of(TemporalLength l) {
    return l == TemporalLength::short_   ? cldr::DateTimeLength::short_
           : l == TemporalLength::medium ? cldr::DateTimeLength::medium
                                         : cldr::DateTimeLength::long_;
}

// Profile found and locale parsed by the caller's order: locale, range checks,
// zone, then the formatter.
// `check_fields` gives the first field error, `zone` the zone instant (an
// expected optional ZoneInstant).
template <class CheckFields, class Zone>
Text format_temporal(std::string_view locale, std::string_view profile, std::string_view kind,
                     cldr::DateTimeFormatter::Fields fields, TemporalLength length, TimeZoneNameStyle zone_style,
                     CheckFields&& check_fields, Zone&& zone, const cldr::CivilDateTime& value,
                     LocaleFormatters* cache) {
    // Dates, times and date-times share one cache, so the fields must be part of the key; without
    // them a date and a time of equal length would get the same formatter. For en the key has
    // three setting bytes, the separator and two letters.
    const std::string key = cache_key(locale, settings_bytes(fields, length, zone_style));
    auto* kept = cache ? &cache->date_time : nullptr;
    auto prepared = formatter_or_locale(kept, key, locale);
    if (!prepared) return zelto::unexpected(std::move(prepared).error());
    // The checks arrive as callables so that they run only here, after the locale has been
    // accepted and before the zone is looked up.
    if (auto e = check_fields()) return zelto::unexpected(std::move(*e));
    auto instant = zone();
    if (!instant) return zelto::unexpected(std::move(instant).error());
    auto formatter = prepared->get(kept, key, [&](const cldr::Locale& l) -> zelto::expected<cldr::DateTimeFormatter, I18nError> {
        const auto style = zone_style == TimeZoneNameStyle::none     ? cldr::ZoneNameStyle::none
                           : zone_style == TimeZoneNameStyle::short_ ? cldr::ZoneNameStyle::short_
                                                                     : cldr::ZoneNameStyle::long_;
        auto made = cldr::DateTimeFormatter::create(l, fields, length_of(length), style);
        if (!made) return zelto::unexpected(profile_data_error(kind, profile, made.error().message));
        return std::move(*made);
    });
    if (!formatter) return zelto::unexpected(std::move(formatter).error());
    // The first star opens the expected and the second the optional, so the formatter gets the
    // address of the zone instant, or null when there is none. The pointer refers to a local and
    // is good for this call only.
    return (*formatter)->format(value, *instant ? &**instant : nullptr);
}

// A success that holds an empty optional: no zone is wanted, which the caller must tell apart from
// a zone that failed.
zelto::expected<std::optional<cldr::ZoneInstant>, I18nError> no_zone() { return std::nullopt; }

}  // namespace

Text format_date(const FormatRegistrySpec& registry, std::string_view locale, std::string_view profile,
                 DateFields date, LocaleFormatters* cache) {
    auto p = lookup_date_profile(registry.date, profile);
    if (!p) return zelto::unexpected(std::move(p).error());
    // The time of day is filled with zeros, since only the date fields are asked for. The lambda
    // may capture by reference because format_temporal calls it before returning.
    return format_temporal(
        locale, profile, "date", cldr::DateTimeFormatter::Fields::date, (*p)->length, TimeZoneNameStyle::none,
        [&] { return check_date("I18N_DATE_VALUE", date); }, no_zone,
        cldr::CivilDateTime{date.year, date.month, date.day, 0, 0, 0}, cache);
}

Text format_time(const FormatRegistrySpec& registry, std::string_view locale, std::string_view profile,
                 TimeFields time, LocaleFormatters* cache) {
    auto p = lookup_time_profile(registry.time, profile);
    if (!p) return zelto::unexpected(std::move(p).error());
    // 1 January 1970 merely fills the date part that CivilDateTime needs; the formatter is created
    // for the time fields.
    return format_temporal(
        locale, profile, "time", cldr::DateTimeFormatter::Fields::time, (*p)->length, TimeZoneNameStyle::none,
        [&] { return check_time("I18N_TIME_VALUE", time); }, no_zone,
        cldr::CivilDateTime{1970, 1, 1, time.hour, time.minute, time.second}, cache);
}

Text format_datetime(const FormatRegistrySpec& registry, std::string_view locale, std::string_view profile,
                     DateFields date, TimeFields time, ZoneFields zone, LocaleFormatters* cache) {
    auto p = lookup_datetime_profile(registry.datetime, profile);
    if (!p) return zelto::unexpected(std::move(p).error());
    const TimeZoneNameStyle style = (*p)->time_zone_name;
    // Date and time errors share one code here, and the date is checked first, so a bad day hides
    // a bad hour.
    auto check = [&]() -> std::optional<I18nError> {
        if (auto e = check_date("I18N_DATETIME_VALUE", date)) return e;
        return check_time("I18N_DATETIME_VALUE", time);
    };
    auto instant = [&]() -> zelto::expected<std::optional<cldr::ZoneInstant>, I18nError> {
        // With no zone name to write, the zone fields are not looked at, so an unknown ID or an
        // offset out of range causes no error.
        if (style == TimeZoneNameStyle::none) return std::nullopt;
        auto id = cldr::find_time_zone(zone.time_zone);
        if (!id)
            return zelto::unexpected(I18nError::make(
                "I18N_TIME_ZONE_DATA",
                base::format("ICU does not recognize IANA time-zone ID {}", quoted_form(zone.time_zone))));
        // 64800 seconds are 18 hours (18 * 3600), and both ends are allowed: 64800 passes and
        // 64801 fails. An unknown zone ID is reported before a bad offset.
        if (zone.offset_seconds < -64800 || zone.offset_seconds > 64800) return zelto::unexpected(utc_offset_error());
        return cldr::ZoneInstant{std::move(*id), zone.offset_seconds, zone.epoch_seconds};
    };
    return format_temporal(locale, profile, "datetime", cldr::DateTimeFormatter::Fields::date_time, (*p)->length,
                           style, check, instant,
                           cldr::CivilDateTime{date.year, date.month, date.day, time.hour, time.minute, time.second},
                           cache);
}

}  // namespace zelto::i18n
