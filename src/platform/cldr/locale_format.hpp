// Locale formatting beyond plain numbers: currency fraction data, lists,
// relative days, the decimal symbols and digits a number formatter uses, dates
// and times with zone names, and the IANA zone lookup. ICU stays in the .cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/cldr/decimal.hpp"
#include "platform/cldr/decimal_format.hpp"
#include "platform/cldr/locale.hpp"

namespace zelto::platform::cldr {

// Fraction digits and rounding increment of a currency for ordinary (not cash)
// amounts; codes the data do not list have 2 digits and increment 0.
struct CurrencyFraction {
    int digits = 2;
    int increment = 0;
};
[[nodiscard]] CurrencyFraction currency_fraction(std::string_view code);

enum class ListKind : std::uint8_t { and_, or_ };
enum class ListWidth : std::uint8_t { wide, short_, narrow };

// Immutable; copies share the formatter.
class ListFormatter {
public:
    [[nodiscard]] static zelto::expected<ListFormatter, NumberFormatError> create(const Locale& locale, ListKind kind,
                                                                                 ListWidth width);
    // No value gives "", one value gives itself; values are inserted unchanged.
    [[nodiscard]] std::string format(std::span<const std::string> values) const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// Long relative-time patterns of the unit day, always numeric: the past
// patterns for a negative value (also "-0"), the future ones otherwise, chosen
// by the plural category of the magnitude with its visible fraction digits.
class RelativeDayFormatter {
public:
    [[nodiscard]] static zelto::expected<RelativeDayFormatter, NumberFormatError> create(const Locale& locale);
    [[nodiscard]] zelto::expected<std::string, NumberFormatError> format(const Decimal& value) const;

    struct Impl;

private:
    std::shared_ptr<const Impl> impl_;
};

// The symbols and digits a decimal formatter of the locale writes with
// (the locale's "nu" system when the data know it, else its default).
struct NumberSymbols {
    std::string decimal;
    std::string grouping;
    std::string minus_prefix;
    std::string minus_suffix;
    std::string plus_prefix;
    std::string plus_suffix;
    std::string numbering_system;
    std::optional<std::array<std::string, 10>> digits;  // none for an algorithmic system
    std::uint8_t primary_group = 0;  // 0: no grouping
    std::uint8_t secondary_group = 0;  // 0: as the primary
    friend bool operator==(const NumberSymbols&, const NumberSymbols&) = default;
};
[[nodiscard]] zelto::expected<NumberSymbols, NumberFormatError> load_number_symbols(const Locale& locale);
// Whether the locale's numbering system has decimal digits (those that
// load_number_symbols gives), told without loading the symbols; false where
// the locale's data cannot be loaded.
[[nodiscard]] bool has_decimal_digits(const Locale& locale);

// ---- dates and times

enum class DateTimeLength : std::uint8_t { short_, medium, long_ };
enum class ZoneNameStyle : std::uint8_t { none, short_, long_ };

// Proleptic Gregorian wall-clock fields; checked by the caller.
struct CivilDateTime {
    std::int32_t year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;  // 60 is shown as written
};

// Days from 1970-01-01 to a proleptic Gregorian date (any year).
[[nodiscard]] std::int64_t days_from_civil(std::int64_t y, int m, int d);

// The zone whose specific non-location name is shown: an ICU zone id, the
// UTC offset in effect and the instant at which the name is resolved.
struct ZoneInstant {
    std::string zone_id;
    std::int32_t offset_seconds = 0;
    std::int64_t epoch_seconds = 0;
};

// The zone id for an IANA name or alias, letter case ignored; none for an
// unknown name, the empty text and Etc/Unknown.
[[nodiscard]] std::optional<std::string> find_time_zone(std::string_view iana);

// One field of a formatted date or time: byte offsets into the UTF-8 text and
// the field's name ("year", "month", "day", "hour", "minute", "second",
// "dayPeriod", "weekday", "era", "timeZoneName", ...). Every field is of the
// category "datetime".
struct DateTimePart {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view name;
};
struct FormattedDateTime {
    std::string text;
    std::vector<DateTimePart> parts;  // in the order the formatter reports them
};

// Formats fixed fields: nothing is converted between zones; the zone only
// names itself where the pattern has its zone field. Copies share the
// formatter; formatting is serialised inside.
class DateTimeFormatter {
public:
    enum class Fields : std::uint8_t { date, time, date_time };
    [[nodiscard]] static zelto::expected<DateTimeFormatter, NumberFormatError> create(const Locale& locale,
                                                                                     Fields fields,
                                                                                     DateTimeLength length,
                                                                                     ZoneNameStyle zone);
    [[nodiscard]] std::string format(const CivilDateTime& value, const ZoneInstant* zone = nullptr) const;
    // The text with its fields (no zone is named).
    [[nodiscard]] FormattedDateTime format_parts(const CivilDateTime& value) const;

    // The formatter's calendar: its CLDR type ("gregorian", "buddhist",
    // "japanese", ...).
    [[nodiscard]] const std::string& calendar_type() const;
    // The ordinal (from 1) within its calendar year of the month in which the
    // date falls in the formatter's calendar.
    [[nodiscard]] int calendar_month(const CivilDateTime& value) const;
    // The calendar's own year number (no era) in which the date falls.
    [[nodiscard]] std::int32_t calendar_year(const CivilDateTime& value) const;
    // The ISO date of a date of the formatter's calendar, given by the
    // calendar's own year number (no era), the month's ordinal and the day;
    // nothing when the calendar has no such date.
    [[nodiscard]] std::optional<CivilDateTime> calendar_date_to_iso(std::int32_t year, int month, int day) const;
    // The months of the formatter's calendar that dates of an ISO year fall
    // in, in the order met: the ISO date on which each begins within the year
    // (1 January for the first) and its ordinal within its calendar year.
    // Empty where the calendar cannot tell.
    struct MonthStart {
        CivilDateTime date;
        int month = 0;
    };
    [[nodiscard]] std::vector<MonthStart> month_starts(std::int32_t iso_year) const;
    // How the formatter writes the month where its pattern shows it once
    // (letters M or L) in a calendar without leap months: as its number (one
    // or two letters) or by name (three to five), the names by ordinal from
    // 1. None otherwise.
    struct MonthField {
        bool numeric = false;
        std::vector<std::string> names;  // empty for a number
    };
    [[nodiscard]] std::optional<MonthField> month_field() const;
    // The literal texts of the pattern that dates before year 1 are written
    // with (the era form's, where the formatter has one), told without
    // building that form; none where the formatter names a zone or the
    // pattern cannot be had.
    [[nodiscard]] std::optional<std::vector<std::string>> literals_before_year_one() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace zelto::platform::cldr
