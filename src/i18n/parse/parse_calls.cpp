// The date and time parse calls by profile: set-up of the profile, locale and
// learned layout (kept by its settings and locale text), reading and
// the outcome JSON; and the browser parser artifact.
#include <algorithm>

#include "base/format.hpp"
#include "i18n/common.hpp"
#include "i18n/locale_direction.hpp"
#include "i18n/parse/temporal_parse.hpp"
#include "platform/json/writer.hpp"

namespace zelto::i18n {

namespace cldr = platform::cldr;

namespace {

// Reads a typed date, time or datetime, given as one text or as separate segments, into outcome
// JSON, and writes a locale's number and percent reading data as one artifact for the browser. A
// parse call checks the profile's input mode, then takes a kept parser or builds one by formatting
// a fixed sample and learning field order, separators, month names and day periods from the
// result. Reading gives field texts, resolving turns them into values, and one writer emits state,
// value and error. Set-up problems return an I18nError, while faults of the input are outcomes
// inside the JSON. How dates before year 1 are written is learned only once a text has failed to
// read, behind once flags in the parser.
template <class T>
using Result = zelto::expected<T, I18nError>;

// A parser depends on its kind, input mode and length and on the locale, not
// on the profile's name (which only its errors show, and errors are not
// kept): every catalog that asks shares it.
std::string cache_key(TemporalKind kind, bool text_mode, TemporalLength length, std::string_view locale) {
    // The three settings take exactly one character each, so the locale text after them cannot run
    // into them. A kind of value 0 in text mode at a length of value 1 for the locale "de" gives
    // "1t2de".
    std::string key{char('1' + int(kind)), text_mode ? 't' : 's', char('1' + int(length))};
    key.append(locale);
    return key;
}

// ---- temporal set-up

std::string_view kind_word(TemporalKind kind) {
    return kind == TemporalKind::date ? "date" : kind == TemporalKind::time ? "time" : "datetime";
}

// The settings that the three profile types share, copied out so that the later steps need not
// know which registry table they came from.
struct ProfileView {
    TemporalLength length;
    // Empty when the profile declares no input. A view returned by require_input_mode has it set
    // and equal to the mode asked for.
    std::optional<TemporalInputMode> mode;
    std::optional<std::int32_t> two_digit_year_start;
};

// Looks the name up in the registry table of its kind and succeeds only when the declared mode is
// the requested one. Lookup errors pass through unchanged.
Result<ProfileView> require_input_mode(const FormatRegistrySpec& registry, TemporalKind kind, std::string_view name,
                                       TemporalInputMode mode) {
    ProfileView view{};
    switch (kind) {
        case TemporalKind::date: {
            auto p = lookup_date_profile(registry.date, name);
            if (!p) return zelto::unexpected(std::move(p).error());
            view.length = (*p)->length;
            // The braces replace the whole view, so the length has to be given again here or it
            // would fall back to its zero value.
            if ((*p)->input) view = {(*p)->length, (*p)->input->mode, (*p)->input->two_digit_year_start};
            break;
        }
        case TemporalKind::time: {
            auto p = lookup_time_profile(registry.time, name);
            if (!p) return zelto::unexpected(std::move(p).error());
            view.length = (*p)->length;
            // Only the mode is set: a time has no year, so two_digit_year_start stays empty.
            if ((*p)->input) view.mode = (*p)->input->mode;
            break;
        }
        case TemporalKind::datetime: {
            auto p = lookup_datetime_profile(registry.datetime, name);
            if (!p) return zelto::unexpected(std::move(p).error());
            view.length = (*p)->length;
            if ((*p)->input) view = {(*p)->length, (*p)->input->mode, (*p)->input->two_digit_year_start};
            break;
        }
    }
    const std::string_view word = kind_word(kind);
    // This test must come before the comparison below, which dereferences the mode.
    if (!view.mode) {
        const std::string code = kind == TemporalKind::date   ? "I18N_DATE_INPUT_MODE"
                                 : kind == TemporalKind::time ? "I18N_TIME_INPUT_MODE"
                                                              : "I18N_DATETIME_INPUT_MODE";
        return zelto::unexpected(I18nError::make(
            code, base::format("{} format profile {} does not declare an input mode", word, quoted_form(name))));
    }
    // A wrong mode has its own code for times and datetimes, while a date profile reports the same
    // code here as when it declares no mode at all.
    if (*view.mode != mode)
        return zelto::unexpected(I18nError::make(
            kind == TemporalKind::date ? "I18N_DATE_INPUT_MODE" : "I18N_TEMPORAL_INPUT_MODE",
            base::format("{} format profile {} does not declare {} input", word, quoted_form(name), enum_text(mode))));
    return view;
}

// Calendars whose dates are given by year, month ordinal and day alone.
std::optional<std::string_view> refused_calendar_name(std::string_view type) {
    // Matching is by the exact identifier, and anything not listed is refused, so a calendar new
    // to the locale data stays closed to input until it is added here.
    static constexpr std::string_view accepted[] = {
        "buddhist",     "coptic",       "ethiopic",         "ethiopic-amete-alem", "gregorian", "indian",
        "islamic-civil", "islamic-tbla", "islamic-umalqura", "iso8601",             "persian"};
    if (std::ranges::find(accepted, type) != std::end(accepted)) return std::nullopt;
    if (type == "chinese") return "Chinese";
    if (type == "dangi") return "Dangi";
    if (type == "hebrew") return "Hebrew";
    if (type == "islamic") return "HijriSimulatedMecca";
    if (type == "japanese") return "Japanese";
    if (type == "roc") return "Roc";
    // An unlisted calendar is refused under its own identifier. The result then views the caller's
    // characters, so the string passed in must outlive it.
    return type;
}

// Year, month and day all differ, and 23 cannot be a month number, so the fields stay
// distinguishable in a formatted Gregorian sample.
constexpr cldr::CivilDateTime date_sample{1987, 11, 23, 0, 0, 0};

// A date sample keeps midnight; the other kinds get 13:47:59. The hour 13 matters:
// build_temporal_parser recognises a twelve-hour clock by seeing it written as 1.
cldr::CivilDateTime sample_for(TemporalKind kind) {
    cldr::CivilDateTime v = date_sample;
    if (kind != TemporalKind::date) {
        v.hour = 13;
        v.minute = 47;
        v.second = 59;
    }
    return v;
}

std::optional<TemporalField> field_of(std::string_view name) {
    // The position found is cast straight to TemporalField, so the order here must stay that of
    // the enum.
    static constexpr std::string_view names[] = {"year", "month", "day", "hour", "minute", "second", "dayPeriod"};
    for (std::size_t k = 0; k < std::size(names); ++k)
        if (names[k] == name) return TemporalField(k);
    return std::nullopt;
}

// The number that a month's or an hour's text shows when the text is the
// locale's digits alone, read as typed text reads the field; nothing otherwise.
std::optional<int> field_number(std::string_view text, const NumberParserData& d) {
    auto read = read_digit_field(text, d, 2);
    // Text left after the digits means that the field shows more than a number, as "11月" does, so
    // it does not count as numeric.
    if (!read || !read->rest.empty()) return std::nullopt;
    return std::stoi(read->text);
}

// Cuts the formatted sample into fields and the texts around them. For n fields there are n + 1
// separators: one before, one after and the rest between. "23.11.1987" gives day, month, year and
// the separators "", ".", "." and "".
Result<TemporalLayout> inspect_temporal_layout(const cldr::FormattedDateTime& sample, const NumberParserData& d,
                                               std::string_view profile) {
    struct FieldPart {
        TemporalField field;
        std::size_t begin, end;
    };
    std::vector<FieldPart> parts;
    for (const cldr::DateTimePart& p : sample.parts) {
        // An era is not a field that can be typed. Skipping its part leaves its text inside the
        // neighbouring separator, which is what layout_before_year_one later compares.
        if (p.name == "era") continue;
        auto f = field_of(p.name);
        if (!f)
            return zelto::unexpected(I18nError::make(
                "I18N_TEMPORAL_INPUT_UNSUPPORTED", base::format("temporal profile {} needs the unsupported field {}",
                                                                quoted_form(profile), quoted_form(p.name))));
        parts.push_back({*f, p.begin, p.end});
    }
    if (parts.empty())
        return zelto::unexpected(I18nError::make(
            "I18N_TEMPORAL_INPUT_UNSUPPORTED",
            base::format("temporal profile {} resolved no editable fields", quoted_form(profile))));
    // The walk below takes the parts from left to right, so they are ordered by position, whatever
    // order the formatter lists them in.
    std::ranges::stable_sort(parts, [](const FieldPart& a, const FieldPart& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    const std::string_view text = sample.text;
    TemporalLayout layout;
    std::size_t previous = 0;
    for (const FieldPart& p : parts) {
        // `previous` is the end of the last field. A part that begins before it would make the
        // unsigned length in the substr below wrap around, so overlaps are refused along with
        // empty parts and parts past the end.
        if (p.begin < previous || p.end <= p.begin || p.end > text.size())
            return zelto::unexpected(I18nError::make(
                "I18N_TEMPORAL_INPUT_DATA",
                base::format("temporal profile {} returned overlapping or invalid parts", quoted_form(profile))));
        // The part offsets count bytes of the unstripped text, so marks may only be removed after
        // the slice is cut.
        layout.separators.push_back(strip_bidi_marks(text.substr(previous, p.begin - previous)));
        layout.fields.push_back(p.field);
        previous = p.end;
        // This judges by the sample's month alone; build_temporal_parser checks the other months
        // before it relies on the flag.
        if (p.field == TemporalField::month)
            layout.numeric_month = field_number(text.substr(p.begin, p.end - p.begin), d).has_value();
    }
    layout.separators.push_back(strip_bidi_marks(text.substr(previous)));
    // Only gaps between fields must be visible, since "19871123" gives no sign of where the year
    // ends. The first and last separators may be empty, and a gap of bidi marks alone counts as
    // empty because it was stripped above.
    for (std::size_t k = 1; k + 1 < layout.separators.size(); ++k)
        if (layout.separators[k].empty())
            return zelto::unexpected(I18nError::make(
                "I18N_TEMPORAL_INPUT_UNSUPPORTED",
                base::format("temporal profile {} has no visible separator between fields", quoted_form(profile))));
    return layout;
}

// The text of the named part of a formatted value, without bidi marks.
std::optional<std::string> part_text(const cldr::FormattedDateTime& formatted, std::string_view name) {
    // Bounds are tested before the slice is taken, so a part with a bad range is passed over
    // rather than cut wrongly.
    for (const cldr::DateTimePart& p : formatted.parts)
        if (p.name == name && p.end >= p.begin && p.end <= formatted.text.size())
            return strip_bidi_marks(std::string_view(formatted.text).substr(p.begin, p.end - p.begin));
    return std::nullopt;
}

std::optional<std::string> sample_part_text(const cldr::DateTimeFormatter& f, const cldr::CivilDateTime& value,
                                            std::string_view name) {
    return part_text(f.format_parts(value), name);
}

// How the formatter writes months, where its writing of the sample's month
// is as its month field says: the number of the sample's month, or its name.
std::optional<cldr::DateTimeFormatter::MonthField> month_field_as_written(const cldr::DateTimeFormatter& f,
                                                                          const NumberParserData& d,
                                                                          const cldr::CivilDateTime& sample,
                                                                          const std::optional<std::string>& written) {
    auto field = f.month_field();
    if (!field || !written) return std::nullopt;
    // The number is that of the formatter's calendar, not the ISO month: 23 November 1987 falls in
    // month 9 of the Persian calendar.
    const int month = f.calendar_month(sample);
    // An empty optional never equals a number, so a month text with anything besides digits also
    // gives nothing here.
    if (field->numeric) return field_number(*written, d) == month ? field : std::nullopt;
    if (month < 1 || std::size_t(month) > field->names.size()) return std::nullopt;
    // `written` has lost its bidi marks in part_text, so the names must lose theirs before the
    // comparison. The stripped names are also what collect_month_names takes over.
    for (std::string& name : field->names) name = strip_bidi_marks(name);
    return field->names[std::size_t(month - 1)] == *written ? field : std::nullopt;
}

// The names of the months that the days of 2024 fall in, in the order met.
// A month's name is the same on each of its days (the calendars read here
// have no leap months): the month field's name of each, or where there is
// none, read on one of its days.
std::vector<MonthName> collect_month_names(const cldr::DateTimeFormatter& f,
                                           const std::optional<cldr::DateTimeFormatter::MonthField>& field,
                                           bool with_time) {
    const bool by_name = field && !field->numeric;
    std::vector<MonthName> names;
    // Walking 2024 by its month starts can meet one calendar month twice, as a Persian year turns
    // in March: the month Dey comes up in January and again in December.
    for (const auto& [first_day, ordinal] : f.month_starts(2024)) {
        cldr::CivilDateTime v = first_day;
        // A datetime formatter is given the same clock time as the sample, so the months are
        // written under the same conditions.
        if (with_time) v = {v.year, v.month, v.day, 13, 47, 59};
        std::optional<std::string> text;
        if (!by_name)
            text = sample_part_text(f, v, "month");
        else if (ordinal >= 1 && std::size_t(ordinal) <= field->names.size())
            text = field->names[std::size_t(ordinal - 1)];
        if (!text) continue;
        // Months written with the same text share one entry that lists all their ordinals, so a
        // text that could mean several months keeps every candidate.
        auto it = std::ranges::find(names, *text, &MonthName::name);
        if (it == names.end()) it = names.insert(names.end(), MonthName{std::move(*text), {}});
        // An ordinal met a second time is not added again, or one month would look like two
        // candidates.
        if (std::ranges::find(it->months, ordinal) == it->months.end()) it->months.push_back(ordinal);
    }
    // The list leaves here in byte order of the names, not in calendar order; the ordinals carry
    // the calendar position.
    std::ranges::sort(names, {}, &MonthName::name);
    return names;
}

// Whether the formatter writes every month of a calendar year as its own
// number in the locale's digits. The sample's month alone can look numeric
// where the locale's month names are numerals of more than one system (the
// Dzongkha abbreviated names are Tibetan numerals but for December's Latin
// "12"): such months are read by their names, as the formatter writes them.
// A month field of numbers writes each month as the sample's.
bool writes_month_numbers(const cldr::DateTimeFormatter& f, const NumberParserData& d,
                          const std::optional<cldr::DateTimeFormatter::MonthField>& field, bool with_time) {
    if (field) {
        // The name at index k must read as k + 1. A name that is not all digits reads as nothing,
        // which differs from every number and ends the check. An empty list passes.
        for (std::size_t k = 0; k < field->names.size(); ++k)
            if (field_number(field->names[k], d) != int(k + 1)) return false;
        return true;
    }
    // The loop below counts in the calendar's own years, so the ISO year has to be converted
    // first; in the Buddhist calendar 2024 is 2567.
    const std::int32_t year = f.calendar_year({2024, 6, 15});
    // A thirteenth month where the calendar has one (Coptic, Ethiopian).
    for (int month = 1; month <= 13; ++month) {
        auto v = f.calendar_date_to_iso(year, month, 1);
        // The first month that the calendar does not have ends the walk, so a twelve-month
        // calendar stops at 13.
        if (!v) break;
        if (with_time) *v = {v->year, v->month, v->day, 13, 47, 59};
        auto text = sample_part_text(f, *v, "month");
        // A month for which the formatter gives no month part is passed over; only a text that
        // reads as something else than its number decides against numbers.
        if (text && field_number(*text, d) != month) return false;
    }
    return true;
}

// Learns the two day period texts by formatting 1:05:09 and 13:05:09 on one day. A clock without
// day periods leaves the list empty.
std::vector<DayPeriodName> collect_day_periods(const cldr::DateTimeFormatter& f, bool with_date) {
    const int y = with_date ? 2026 : 1970;
    const int mo = with_date ? 8 : 1;
    const int da = with_date ? 10 : 1;
    std::vector<DayPeriodName> out;
    if (auto am = sample_part_text(f, {y, mo, da, 1, 5, 9}, "dayPeriod")) out.push_back({std::move(*am), false});
    // If both halves of the day are written alike, only the first entry stays, so no text is
    // listed twice with opposite meanings.
    if (auto pm = sample_part_text(f, {y, mo, da, 13, 5, 9}, "dayPeriod"))
        if (std::ranges::find(out, *pm, &DayPeriodName::text) == out.end()) out.push_back({std::move(*pm), true});
    return out;
}

cldr::DateTimeLength length_of(TemporalLength l) {
    return l == TemporalLength::short_ ? cldr::DateTimeLength::short_
           : l == TemporalLength::medium ? cldr::DateTimeLength::medium
                                         : cldr::DateTimeLength::long_;
}

// Builds everything that depends on kind, mode, length and locale. The profile name serves only
// for error messages, which is why the cache key can leave it out.
Result<TemporalParser> build_temporal_parser(const cldr::Locale& locale, TemporalKind kind, bool text_mode,
                                             TemporalLength length, std::string_view profile) {
    // The number data comes first because the layout, hour and month checks below all read the
    // locale's digits through it.
    auto numbers = load_number_parser_data(locale, profile);
    if (!numbers) return zelto::unexpected(std::move(numbers).error());
    const auto fields = kind == TemporalKind::date   ? cldr::DateTimeFormatter::Fields::date
                        : kind == TemporalKind::time ? cldr::DateTimeFormatter::Fields::time
                                                     : cldr::DateTimeFormatter::Fields::date_time;
    auto formatter = cldr::DateTimeFormatter::create(locale, fields, length_of(length), cldr::ZoneNameStyle::none);
    if (!formatter)
        return zelto::unexpected(
            profile_data_error(base::format("{} parser", kind_word(kind)), profile, formatter.error().message));
    if (kind != TemporalKind::time) {
        // The type is held in a named string because the refused name may be a view into it when
        // the message is formatted.
        const std::string type = formatter->calendar_type();
        if (auto refused = refused_calendar_name(type))
            return zelto::unexpected(I18nError::make(
                "I18N_DATE_INPUT_CALENDAR",
                base::format("date profile {} needs explicit era or leap-month fields for calendar {}",
                             quoted_form(profile), *refused)));
    }
    // The sample and its written form are both stored in the parser, as the layout before year 1
    // is later learned by comparison with them.
    const cldr::CivilDateTime sample = sample_for(kind);
    cldr::FormattedDateTime written = formatter->format_parts(sample);
    auto layout = inspect_temporal_layout(written, *numbers, profile);
    if (!layout) return zelto::unexpected(std::move(layout).error());
    using F = TemporalField;
    if (kind == TemporalKind::time) {
        // Only whole texts are held to hour and minute here; seconds are never required.
        if (text_mode && !(layout->has(F::hour) && layout->has(F::minute)))
            return zelto::unexpected(I18nError::make(
                "I18N_TIME_INPUT_UNSUPPORTED",
                base::format("time profile {} did not resolve hour and minute fields", quoted_form(profile))));
    } else if (kind == TemporalKind::date || text_mode) {
        // Dates need all three date fields in either mode. A datetime needs those and the hour and
        // minute, but is checked only when it is read as one text.
        const bool complete = layout->has(F::year) && layout->has(F::month) && layout->has(F::day) &&
                              (kind == TemporalKind::date || (layout->has(F::hour) && layout->has(F::minute)));
        if (!complete)
            return zelto::unexpected(I18nError::make(
                "I18N_TEMPORAL_INPUT_UNSUPPORTED",
                base::format("temporal profile {} did not resolve the required fields", quoted_form(profile))));
    }
    // A twelve-hour clock writes the sample's 13 o'clock as 1: without a day
    // period, 1:00 and 13:00 (midnight and noon) are written alike, and a
    // typed hour would read as the other one.
    if (layout->has(F::hour) && !layout->has(F::day_period))
        if (auto hour = part_text(written, "hour")) {
            // A 24-hour clock shows 13 and passes; a twelve-hour one shows 1, which differs from
            // the sample's 13 and is refused. An hour text that is not digits alone is not judged.
            if (auto shown = field_number(*hour, *numbers); shown && *shown != sample.hour)
                return zelto::unexpected(I18nError::make(
                    "I18N_TEMPORAL_INPUT_UNSUPPORTED",
                    base::format("temporal profile {} writes the hour on a twelve-hour clock without a day period",
                                 quoted_form(profile))));
        }
    if (kind != TemporalKind::time && layout->has(F::month)) {
        const auto field = month_field_as_written(*formatter, *numbers, sample, part_text(written, "month"));
        // The sample's verdict can only be withdrawn here, never granted: a month that looked like
        // a name stays one.
        if (layout->numeric_month)
            layout->numeric_month = writes_month_numbers(*formatter, *numbers, field, kind == TemporalKind::datetime);
        // This is a second test and not an else, because the check above may just have cleared the
        // flag, and the layout then needs the names.
        if (!layout->numeric_month)
            layout->month_names = collect_month_names(*formatter, field, kind == TemporalKind::datetime);
    }
    if (kind != TemporalKind::date && layout->has(F::day_period))
        layout->day_periods = collect_day_periods(*formatter, kind == TemporalKind::datetime);
    // Held by pointer because a once flag can be neither copied nor moved, while the parser is
    // moved out of here. A null pointer marks parsers that have no such layout: time parsers and
    // those that read segments.
    auto early = text_mode && kind != TemporalKind::time ? std::make_shared<TemporalParser::EarlyLayout>() : nullptr;
    return TemporalParser{std::move(*numbers), std::move(*formatter), std::move(*layout), sample, std::move(written),
                          std::move(early)};
}

// The layout of the parser's sample moved before year 1, where the formatter
// shows the era (its text becomes part of a separator) or a negative year of
// its calendar (its sign is read before the year); nothing where it shows no
// more than the layout does, or other fields or month forms. In calendars
// whose era shows on every date (Buddhist, Hijri), only the last date before
// year 1 tells what the text of an earlier one is.
std::optional<BeforeYearOne> layout_before_year_one(const TemporalParser& p) {
    const cldr::DateTimeFormatter& f = p.formatter;
    cldr::CivilDateTime moved = p.sample;
    // Years here count through 0, so 1 - 1987 = -1986, which is 1987 BC. In the Gregorian calendar
    // the year's digits therefore stay those of the sample, and the texts differ only by era or
    // sign.
    moved.year = 1 - moved.year;
    const cldr::FormattedDateTime text = f.format_parts(moved);
    // The profile name is left empty because the errors of these two inspections are dropped.
    auto early = inspect_temporal_layout(text, p.numbers, "");
    // The sample is inspected afresh instead of using p.layout, whose month flag may have been
    // withdrawn when the parser was built. Both flags compared below then rest on a single month
    // each.
    auto later = inspect_temporal_layout(p.written, p.numbers, "");
    if (!early || !later) return std::nullopt;
    // The sign, where the sample's year has none, from the earliest year
    // (Amete Alem years turn negative 5,493 years before year 1).
    if (auto year = part_text(text, "year")) early->year_sign = year_sign_of(*year, p.numbers);
    cldr::CivilDateTime earliest = p.sample;
    // Tried only when the moved sample shows no sign of its own.
    earliest.year = -9999;
    if (early->year_sign.empty())
        if (auto year = sample_part_text(f, earliest, "year")) early->year_sign = year_sign_of(*year, p.numbers);
    // With the same separators and no sign, nothing in a text would tell an early date from a
    // later one.
    if (early->separators == later->separators && early->year_sign.empty()) return std::nullopt;
    // Takes its argument by value, so the layouts keep their own field order. The order may differ
    // between the two, but the set of fields may not.
    auto sorted = [](std::vector<TemporalField> fields) {
        std::ranges::sort(fields);
        return fields;
    };
    if (sorted(early->fields) != sorted(later->fields) || early->numeric_month != later->numeric_month)
        return std::nullopt;
    // Months and day periods read as the layout reads them.
    early->numeric_month = p.layout.numeric_month;
    early->month_names = p.layout.month_names;
    early->day_periods = p.layout.day_periods;
    // Year 0 is the year just before year 1, so this is the last day before it; the time stays
    // that of the sample.
    cldr::CivilDateTime last = p.sample;
    last.year = 0;
    last.month = 12;
    last.day = 31;
    return learn_before_year_one(std::move(*early), text.text, f.format_parts(last).text, p.numbers);
}

// Whether the text could be one of a date before year 1, told before how
// such dates are written is learned: it reads along a layout of the fields
// and holds the literal texts of their pattern.
bool may_be_before_year_one(const TemporalParser& p, std::string_view input) {
    // The cheap tests run first, so that a plain typing mistake seldom reaches the formatter.
    if (!p.before_year_one || !may_read_with_fields(p.layout, input, p.numbers)) return false;
    TemporalParser::EarlyLayout& early = *p.before_year_one;
    // The literals have a flag apart from that of the layout: a text without them is turned away
    // before the full layout has to be learned. Calls that share a kept parser wait here for the
    // first one. If the formatter gives none, the list stays as it was constructed.
    std::call_once(early.literals_once, [&] {
        if (auto literals = p.formatter.literals_before_year_one()) early.literals = std::move(*literals);
    });
    return shows_literals(early.literals, input);
}

// Gives null when the parser keeps no such layout or none could be learned. Otherwise the pointer
// leads into the parser's own storage and is good only as long as that is alive.
const BeforeYearOne* before_year_one(const TemporalParser& p) {
    if (!p.before_year_one) return nullptr;
    TemporalParser::EarlyLayout& early = *p.before_year_one;
    // An empty result is remembered too, so a locale without a usable layout is not examined again
    // on each failed text.
    std::call_once(early.once, [&] { early.layout = layout_before_year_one(p); });
    return early.layout ? &*early.layout : nullptr;
}

// ---- outcome writers

template <class V, class Write>
std::string write_outcome(const Temporal<V>& outcome, Write write_value) {
    // The writer appends to this same string, so direct appends and writer calls must stay in
    // output order. A failure reads {"state":"invalid","value":null,"error":"date_out_of_range"};
    // a valid outcome has a value and a null error.
    std::string out;
    platform::json::Writer w(out);
    out += "{\"state\":";
    w.string(outcome ? "valid" : state_text(outcome.error().state));
    out += ",\"value\":";
    if (outcome)
        write_value(w, *outcome);
    else
        w.null();
    out += ",\"error\":";
    if (outcome)
        w.null();
    else
        w.string(outcome.error().code);
    out += '}';
    return out;
}

// Writes the members without braces, so that a datetime can place them and the time members side
// by side in one flat object.
void write_date_members(platform::json::Writer& w, const DateValue& d) {
    w.key("year");
    w.integer(d.year);
    w.raw(',');
    w.key("month");
    w.integer(unsigned(d.month));
    w.raw(',');
    w.key("day");
    w.integer(unsigned(d.day));
}

void write_time_members(platform::json::Writer& w, const TimeValue& t) {
    w.key("hour");
    w.integer(unsigned(t.hour));
    w.raw(',');
    w.key("minute");
    w.integer(unsigned(t.minute));
    w.raw(',');
    w.key("second");
    w.integer(unsigned(t.second));
    w.raw(',');
    w.key("nanosecond");
    w.integer(t.nanosecond);
}

struct DateTimeValue {
    DateValue date;
    TimeValue time;
};

}  // namespace

Result<std::string> parse_temporal_json(const FormatRegistrySpec& registry, TemporalKind kind,
                                        std::string_view locale, std::string_view profile, std::string_view input,
                                        const Segments* segments, TemporalParserCache* cache) {
    // Null segments mean that the whole text is read. When segments are given, `input` is not
    // looked at.
    const auto mode = segments ? TemporalInputMode::segments : TemporalInputMode::strict_text;
    // The mode is checked before the cache is asked, so a profile that does not allow this input
    // fails even where another profile has already had the same parser kept.
    auto view = require_input_mode(registry, kind, profile, mode);
    if (!view) return zelto::unexpected(std::move(view).error());
    // The two-digit year start is not part of the key because it is used only when fields are
    // resolved. Profiles that differ in it alone share one parser.
    auto parser = kept_or_built(
        cache, cache_key(kind, !segments, view->length, locale), locale,
        [&](const cldr::Locale& l) { return build_temporal_parser(l, kind, !segments, view->length, profile); });
    if (!parser) return zelto::unexpected(std::move(parser).error());
    const TemporalParser& p = **parser;

    Temporal<FieldTexts> fields = [&]() -> Temporal<FieldTexts> {
        if (!segments) return parse_temporal_text(p.layout, input, p.numbers);
        const Segments& s = *segments;
        if (kind == TemporalKind::date) return parse_date_segments(p.layout, p.numbers, s.year, s.month, s.day);
        // For a datetime the time is read before the date, yet a failure of the date is the one
        // returned when both fail.
        auto time = parse_time_segments(p.layout, p.numbers, s.hour, s.minute, s.second, s.day_period);
        if (kind == TemporalKind::time) return time;
        auto date = parse_date_segments(p.layout, p.numbers, s.year, s.month, s.day);
        if (!date) return date;
        if (!time) return time;
        // Both results are arrays over all fields. Only the fields that the time reading filled
        // are moved across, so the date's own are not wiped by empty ones.
        for (std::size_t k = 0; k < temporal_field_count; ++k)
            if ((*time)[k]) (*date)[k] = std::move((*time)[k]);
        return date;
    }();
    // A text of a date before year 1, as the formatter writes it.
    if (!fields && !segments && may_be_before_year_one(p, input))
        if (const BeforeYearOne* early = before_year_one(p); early && reads_before_year_one(*early, input, p.numbers))
            fields = zelto::unexpected(TemporalFailure{OutcomeState::invalid, "date_out_of_range"});

    // A failure to read is carried over unchanged into the value's type, so write_outcome reports
    // it just like a failure to resolve.
    switch (kind) {
        case TemporalKind::date: {
            Temporal<DateValue> date = fields ? resolve_date_fields(*fields, view->two_digit_year_start, p.formatter)
                                              : Temporal<DateValue>(zelto::unexpected(fields.error()));
            return write_outcome(date, [](platform::json::Writer& w, const DateValue& d) {
                w.raw('{');
                write_date_members(w, d);
                w.raw('}');
            });
        }
        case TemporalKind::time: {
            Temporal<TimeValue> time =
                fields ? resolve_time_fields(*fields) : Temporal<TimeValue>(zelto::unexpected(fields.error()));
            return write_outcome(time, [](platform::json::Writer& w, const TimeValue& t) {
                w.raw('{');
                write_time_members(w, t);
                w.raw('}');
            });
        }
        case TemporalKind::datetime: break;
    }
    // Both halves are resolved before either is judged, and the date's failure is reported first,
    // as it is for segments.
    Temporal<DateTimeValue> both = [&]() -> Temporal<DateTimeValue> {
        if (!fields) return zelto::unexpected(fields.error());
        auto date = resolve_date_fields(*fields, view->two_digit_year_start, p.formatter);
        auto time = resolve_time_fields(*fields);
        if (!date) return zelto::unexpected(date.error());
        if (!time) return zelto::unexpected(time.error());
        return DateTimeValue{*date, *time};
    }();
    return write_outcome(both, [](platform::json::Writer& w, const DateTimeValue& v) {
        w.raw('{');
        write_date_members(w, v.date);
        w.raw(',');
        write_time_members(w, v.time);
        w.raw('}');
    });
}

// ---- browser parser artifact

namespace {

// ",key:text" of an object that already has members.
void string_member(platform::json::Writer& w, std::string_view key, std::string_view text) {
    // The comma is written first, so this may only follow a member already in the object.
    w.raw(',');
    w.key(key);
    w.string(text);
}

// This text becomes part of the hashed revision, so a change in the order or spelling of members
// changes the revision even where the data is the same.
void write_number_parser_data_json(platform::json::Writer& w, const NumberParserData& d, NumberNotation notation) {
    w.raw('{');
    w.key("decimal");
    w.string(d.decimal);
    w.raw(',');
    w.key("digits");
    w.raw('[');
    for (std::size_t k = 0; k < 10; ++k) {
        if (k) w.raw(',');
        w.string(d.digits[k]);
    }
    w.raw(']');
    string_member(w, "grouping", d.grouping);
    string_member(w, "minus_prefix", d.minus_prefix);
    string_member(w, "minus_suffix", d.minus_suffix);
    // True because members already stand before the notation; the percent writer below starts with
    // false, right after its opening brace.
    bool has_members = true;
    write_number_input_profile_json(w, has_members, notation);
    string_member(w, "plus_prefix", d.plus_prefix);
    string_member(w, "plus_suffix", d.plus_suffix);
    w.raw(',');
    w.key("primary_group");
    w.integer(d.primary_group);
    w.raw(',');
    w.key("secondary_group");
    w.integer(d.secondary_group);
    w.raw('}');
}

}  // namespace

Result<std::string> browser_parser_artifact_json(const FormatRegistrySpec& registry,
                                                 std::string_view formats_revision, std::string_view locale,
                                                 ParserDataCache* cache) {
    // The locale is checked up front, since a registry without number and percent profiles would
    // run neither loop and so never find a bad one.
    if (auto parsed = parse_format_locale(locale); !parsed) return zelto::unexpected(std::move(parsed).error());
    std::string number;
    platform::json::Writer nw(number);
    number += '{';
    for (const auto& [name, profile] : registry.number) {
        auto data = kept_number_parser_data(cache, locale, name);
        // One profile whose data cannot be loaded fails the whole call; no partial artifact is
        // returned.
        if (!data) return zelto::unexpected(std::move(data).error());
        // The string holds only "{" before the first profile, so a length above 1 means that
        // another one precedes and a comma is due.
        if (number.size() > 1) number += ',';
        nw.key(name);
        write_number_parser_data_json(nw, **data, profile.input.notation);
    }
    number += '}';
    std::string percent;
    platform::json::Writer pw(percent);
    percent += '{';
    for (const auto& [name, profile] : registry.percent) {
        auto data = kept_percent_parser_data(cache, locale, name);
        if (!data) return zelto::unexpected(std::move(data).error());
        if (percent.size() > 1) percent += ',';
        pw.key(name);
        percent += '{';
        bool has_members = false;
        write_percent_input_profile_json(pw, has_members, profile.input.affix);
        // Appended without a test, which relies on the call above having written a member.
        percent += ',';
        pw.key("numbers");
        // A percent profile contributes only its affix setting, so the notation of its numbers is
        // fixed to decimal here.
        write_number_parser_data_json(pw, (*data)->numbers, NumberNotation::decimal);
        percent += ',';
        pw.key("patterns");
        percent += '[';
        // The array order is kept: the negative pattern, then the explicitly positive and the
        // plain positive one.
        for (std::size_t k = 0; k < 3; ++k) {
            const PercentPattern& pattern = (*data)->patterns[k];
            if (k) percent += ',';
            percent += '{';
            pw.key("negative");
            pw.boolean(pattern.negative);
            string_member(pw, "prefix", pattern.prefix);
            string_member(pw, "suffix", pattern.suffix);
            percent += '}';
        }
        percent += "]}";
    }
    percent += '}';

    // The revision is a hash over a JSON array of the locale, the formats revision and both
    // finished objects. JSON quoting keeps neighbouring texts apart, so two different splits of
    // the same characters cannot give the same input.
    std::string revision_input;
    platform::json::Writer rw(revision_input);
    revision_input += "[1,";
    rw.string(locale);
    revision_input += ',';
    rw.string(formats_revision);
    revision_input += ',';
    revision_input += number;
    revision_input += ',';
    revision_input += percent;
    revision_input += ']';

    std::string out;
    platform::json::Writer w(out);
    out += '{';
    w.key("formats_revision");
    w.string(formats_revision);
    out += ',';
    w.key("locale");
    w.string(locale);
    out += ',';
    w.key("number");
    // The same strings that went into the revision input are written out, so the hash covers
    // exactly the data that is delivered.
    out += number;
    out += ',';
    w.key("percent");
    out += percent;
    out += ',';
    w.key("revision");
    // Hashes the separate input and not `out`, which could not contain its own hash.
    w.string(sha256_hex(revision_input));
    out += ',';
    w.key("schema_version");
    out += '1';
    out += '}';
    return out;
}

}  // namespace zelto::i18n
