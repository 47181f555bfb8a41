// Dates and times typed as one text in the locale's own form, or one text per
// field: the layout is learned from the locale's formatter (fields, literal
// separators, month names, day periods), the input read along it and the
// fields resolved to an ISO date and a time of day.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/format/locale_format.hpp"
#include "i18n/parse/number_parse.hpp"
#include "i18n/records/format_registry.hpp"
#include "platform/cldr/locale_format.hpp"

namespace zelto::i18n {

enum class TemporalField : std::uint8_t { year, month, day, hour, minute, second, day_period };
inline constexpr std::size_t temporal_field_count = 7;

struct MonthName {
    std::string name;
    std::vector<int> months;  // ordinals within the calendar year, in the order first met
};
struct DayPeriodName {
    std::string text;
    bool is_pm = false;
};

struct TemporalLayout {
    std::vector<TemporalField> fields;
    std::vector<std::string> separators;  // one more than fields
    std::vector<MonthName> month_names;   // ordered by name
    std::vector<DayPeriodName> day_periods;
    bool numeric_month = true;
    // The sign that the formatter writes before a negative year ("-621 AP"),
    // read before the year's digits; empty where the layout has none.
    std::string year_sign;

    [[nodiscard]] bool has(TemporalField f) const;
};

struct TemporalFailure {
    OutcomeState state;
    std::string_view code;
};

// The text read for each field: ASCII digits, a month number, "am" or "pm".
using FieldTexts = std::array<std::optional<std::string>, temporal_field_count>;

template <class T>
using Temporal = zelto::expected<T, TemporalFailure>;

// The rest of the input after a reader.
struct ReadText {
    std::string text;
    std::string_view rest;
};

[[nodiscard]] Temporal<ReadText> read_digit_field(std::string_view t, const NumberParserData& d, std::size_t max);
[[nodiscard]] Temporal<ReadText> match_month_name(const std::vector<MonthName>& names, std::string_view t);
[[nodiscard]] Temporal<ReadText> match_day_period(const std::vector<DayPeriodName>& periods, std::string_view t);

[[nodiscard]] Temporal<FieldTexts> parse_temporal_text(const TemporalLayout& layout, std::string_view input,
                                                       const NumberParserData& d);
[[nodiscard]] Temporal<FieldTexts> parse_date_segments(const TemporalLayout& layout, const NumberParserData& d,
                                                       std::string_view year, std::string_view month,
                                                       std::string_view day);
[[nodiscard]] Temporal<FieldTexts> parse_time_segments(const TemporalLayout& layout, const NumberParserData& d,
                                                       std::string_view hour, std::string_view minute,
                                                       std::optional<std::string_view> second,
                                                       std::optional<std::string_view> day_period);

struct DateValue {
    std::int32_t year;
    std::uint8_t month;
    std::uint8_t day;
};
struct TimeValue {
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;
    std::uint32_t nanosecond;
};

// The layout of the formatter's dates before year 1, which show their era
// ("Nov 23, 1 BC") or a negative year of their calendar ("-621 AP"), and the
// last such date (December 31 of year 0) as read along it. Its years count up
// to that date (a calendar's own era, with years before its epoch negative) or
// down (years before Christ, in the Gregorian calendar or the Coptic).
struct BeforeYearOne {
    TemporalLayout layout;
    std::int64_t last_year = 0;
    std::int64_t last_month = 0;  // the ordinal within its year
    std::int64_t last_day = 0;
    bool counts_up = true;
};

// The reading of dates before year 1 from their layout (year_sign set), the
// text of a date long before year 1 and the text of the last one, as the
// formatter writes them; nothing when either text does not read along it.
[[nodiscard]] std::optional<BeforeYearOne> learn_before_year_one(TemporalLayout layout, std::string_view early_text,
                                                               std::string_view last_text, const NumberParserData& d);

// Whether `input` is the text of a date before year 1: it reads along that
// layout as a date no later than the last one. Another text along the layout
// (a later year typed with the era, which the formatter does not write) is not.
[[nodiscard]] bool reads_before_year_one(const BeforeYearOne& early, std::string_view input,
                                         const NumberParserData& d);

// Whether the text could read along a layout of the layout's fields in any
// order and with any separators (a date before year 1 shows its era among
// them): a field of digits takes a digit at least, a month or day period read
// by name shows one of its names. False only where no such layout reads it,
// so that a text that is no such date is told so without learning how one is
// written.
[[nodiscard]] bool may_read_with_fields(const TemporalLayout& layout, std::string_view input,
                                        const NumberParserData& d);
// Whether the text holds each literal text of a pattern (bidi marks left out),
// as a text written with that pattern does.
[[nodiscard]] bool shows_literals(std::span<const std::string> literals, std::string_view input);

// The sign before the digits of a year's text as the formatter writes it
// ("-", "\u2212"), bidi marks left out; empty for a year without one.
[[nodiscard]] std::string year_sign_of(std::string_view year_text, const NumberParserData& d);

[[nodiscard]] Temporal<DateValue> resolve_date_fields(const FieldTexts& f, std::optional<std::int32_t> start,
                                                      const platform::cldr::DateTimeFormatter& calendar);
[[nodiscard]] Temporal<TimeValue> resolve_time_fields(const FieldTexts& f);

// A layout learned for one profile and locale, with what reading needs.
struct TemporalParser {
    NumberParserData numbers;
    platform::cldr::DateTimeFormatter formatter;
    TemporalLayout layout;
    platform::cldr::CivilDateTime sample;  // the value the layout was learned from
    platform::cldr::FormattedDateTime written;  // the sample as the formatter writes it
    // How dates before year 1 read (a text of one is a date out of range), in
    // any calendar. Learned at the first text that the layout does not read;
    // none for a time or segments.
    struct EarlyLayout {
        std::once_flag once;
        std::optional<BeforeYearOne> layout;
        // The literal texts of the formatter's pattern for such dates, told
        // at the first text that the layout does not read.
        std::once_flag literals_once;
        std::vector<std::string> literals;
    };
    std::shared_ptr<EarlyLayout> before_year_one;
};

enum class TemporalKind : std::uint8_t { date, time, datetime };

// Learned parsers by profile kind, input mode, length and locale text, in a
// store of their own unless given one.
class TemporalParserCache : public FormatterCache<TemporalParser> {
public:
    explicit TemporalParserCache(std::shared_ptr<FormatterStore> store = make_formatter_store())
        : FormatterCache(std::move(store), kept_kind::temporal_reader) {}
};

// The segments of the segment methods; unused members stay empty.
struct Segments {
    std::string_view year, month, day, hour, minute;
    std::optional<std::string_view> second, day_period;
};

// The ParseOutcome JSON of a text (`segments` null) or segment parse, or the
// error of the request (profile, input mode, locale, calendar, locale data).
[[nodiscard]] zelto::expected<std::string, I18nError> parse_temporal_json(const FormatRegistrySpec& registry,
                                                                          TemporalKind kind, std::string_view locale,
                                                                          std::string_view profile,
                                                                          std::string_view input,
                                                                          const Segments* segments,
                                                                          TemporalParserCache* cache = nullptr);

// The BrowserParserArtifact document for a locale.
[[nodiscard]] zelto::expected<std::string, I18nError> browser_parser_artifact_json(const FormatRegistrySpec& registry,
                                                                                   std::string_view formats_revision,
                                                                                   std::string_view locale,
                                                                                   ParserDataCache* cache = nullptr);

}  // namespace zelto::i18n
