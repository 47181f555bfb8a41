/*
 * Turns typed dates and times into values in two stages. Text is first cut into a FieldTexts
 * array, either by walking one whole input along a TemporalLayout, separator and field in turn, or
 * by taking one segment per field; the resolve functions then convert those strings to numbers and
 * check their ranges. The strings are already free of locale digits and names, so resolving needs
 * no layout. Dates before year 1 take a side path: learn_before_year_one builds the description
 * that reads_before_year_one then compares inputs with. Nothing is stored between calls; failures
 * come back as a state and a code.
 */
#include "i18n/parse/temporal_parse.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

namespace zelto::i18n {

namespace cldr = platform::cldr;

namespace {

// Here incomplete means that the input stops early or lacks a part, so more typing may help;
// invalid means that what is there cannot be accepted.
constexpr auto incomplete = OutcomeState::incomplete;
constexpr auto invalid = OutcomeState::invalid;

// The failure holds only a view of the code, so the text must outlive it; the callers here pass
// string literals.
zelto::unexpected<TemporalFailure> fail(OutcomeState state, std::string_view code) {
    return zelto::unexpected(TemporalFailure{state, code});
}

// Index of a field in FieldTexts. It relies on the enumerators running from 0 and on
// temporal_field_count covering the last one.
std::size_t slot(TemporalField f) { return static_cast<std::size_t>(f); }

// The separator rule: consume `s` at the start of `r`.
Temporal<std::string_view> match_separator(std::string_view s, std::string_view r) {
    // An empty separator matches any text and consumes nothing. The result is a view into `r`, so
    // the caller must keep that text alive.
    if (r.starts_with(s)) return r.substr(s.size());
    // With the separator ". ", a rest of "." or "" is a beginning of it and counts as unfinished,
    // while "/" falls through to the wrong separator.
    if (r.size() < s.size() && s.starts_with(r)) return fail(incomplete, "unfinished_date_separator");
    return fail(invalid, "wrong_date_separator");
}

// The longest name that begins `t` (the first in list order among equals).
template <class Entry, class Name>
const Entry* longest_prefix(const std::vector<Entry>& entries, std::string_view t, Name name) {
    const Entry* best = nullptr;
    for (const Entry& e : entries) {
        const std::string& n = name(e);
        // The longest match matters because the reader does not backtrack: with "Mar" and "March"
        // both listed, taking "Mar" from "March 5" would leave "ch 5" for the separator. The
        // strict comparison keeps the earlier entry on a tie.
        if (t.starts_with(n) && (!best || n.size() > name(*best).size())) best = &e;
    }
    return best;
}

// A decimal value of ASCII digits, or nothing.
std::optional<std::int64_t> decimal_value(std::string_view text) {
    // Eighteen digits fit in 64 bits, so the conversion cannot overflow.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end pointer must reach the end of the text, or "12a" would pass as 12.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}


// A year, after the sign of a negative year where the layout writes one; the
// text read keeps the sign as "-".
Temporal<ReadText> read_year(std::string_view t, const TemporalLayout& layout, const NumberParserData& d) {
    // The empty check is needed because every text starts with an empty string, which would make
    // each year negative.
    const bool negative = !layout.year_sign.empty() && t.starts_with(layout.year_sign);
    // The limit of five counts digits only, as the sign is cut off first.
    auto read = read_digit_field(negative ? t.substr(layout.year_sign.size()) : t, d, 5);
    if (read && negative) read->text.insert(0, 1, '-');
    return read;
}

struct DateOrder {
    std::int64_t year, month, day;
};

// The year, month ordinal and day of fields read along a layout.
std::optional<DateOrder> date_order(const FieldTexts& f) {
    const auto& y = f[slot(TemporalField::year)];
    const auto& m = f[slot(TemporalField::month)];
    const auto& d = f[slot(TemporalField::day)];
    if (!y || !m || !d) return std::nullopt;
    auto year = decimal_value(*y);
    auto month = decimal_value(*m);
    auto day = decimal_value(*d);
    if (!year || !month || !day) return std::nullopt;
    return DateOrder{*year, *month, *day};
}

// Reads a segment that must consist of digits alone, at most `max` of them. Only the owned text is
// returned, because `rest` points into the local copy `t`.
Temporal<std::string> digit_segment(std::string_view g, const NumberParserData& d, std::size_t max) {
    if (has_bidi_control(g)) return fail(invalid, "bidi_control");
    const std::string t = strip_bidi_marks(g);
    auto read = read_digit_field(t, d, max);
    if (!read) return zelto::unexpected(read.error());
    if (!read->rest.empty()) return fail(invalid, "foreign_or_invalid_digit");
    return std::move(read->text);
}

}  // namespace

bool TemporalLayout::has(TemporalField f) const { return std::ranges::find(fields, f) != fields.end(); }

// Reads digits of the locale from the start of `t` and rewrites them as ASCII. It stops at the
// first other character and leaves it in `rest` for the caller to judge.
Temporal<ReadText> read_digit_field(std::string_view t, const NumberParserData& d, std::size_t max) {
    if (t.empty()) return fail(incomplete, "missing_date_field");
    ReadText out;
    std::size_t i = 0;
    while (i < t.size()) {
        auto m = match_locale_digit(d.digits, t.substr(i));
        if (!m) break;
        // Tested before the digit is added, so with a limit of 2 the text "123" fails here and
        // does not leave "3" behind as a supposed separator.
        if (out.text.size() == max) return fail(invalid, "date_field_too_long");
        out.text.push_back(char('0' + m->value));
        // A digit may take several bytes in the text, so the step is the matched size, not one.
        i += m->size;
    }
    if (out.text.empty()) return fail(invalid, "foreign_or_invalid_digit");
    out.rest = t.substr(i);
    return out;
}

Temporal<ReadText> match_month_name(const std::vector<MonthName>& names, std::string_view t) {
    const MonthName* m = longest_prefix(names, t, [](const MonthName& n) -> const std::string& { return n.name; });
    if (!m) return t.empty() ? fail(incomplete, "missing_month_name") : fail(invalid, "unknown_month_name");
    // A name shared by several months cannot be settled here. The same test also keeps front()
    // from being called on an empty list.
    if (m->months.size() != 1) return fail(OutcomeState::ambiguous, "ambiguous_month_name");
    // The ordinal is written as decimal text, so a named month and a typed number look alike to
    // resolve_date_fields.
    return ReadText{std::to_string(m->months.front()), t.substr(m->name.size())};
}

// Reduces the locale's wording to "am" or "pm", the spelling that resolve_time_fields compares
// with.
Temporal<ReadText> match_day_period(const std::vector<DayPeriodName>& periods, std::string_view t) {
    const DayPeriodName* p =
        longest_prefix(periods, t, [](const DayPeriodName& n) -> const std::string& { return n.text; });
    if (!p) return t.empty() ? fail(incomplete, "missing_day_period") : fail(invalid, "unknown_day_period");
    return ReadText{p->is_pm ? "pm" : "am", t.substr(p->text.size())};
}

// Requires one more separator than fields, since neither front() nor the index k + 1 is checked.
// For month, day, year with separators "", "/", "/", "", the text "3/14/2026" yields "3", "14" and
// "2026" and ends with an empty rest.
Temporal<FieldTexts> parse_temporal_text(const TemporalLayout& layout, std::string_view input,
                                         const NumberParserData& d) {
    if (has_bidi_control(input)) return fail(invalid, "bidi_control");
    // Every `rest` view below points into this copy, so it must live until the loop is done; the
    // returned fields own their strings.
    const std::string text = strip_bidi_marks(input);
    auto rest = match_separator(layout.separators.front(), text);
    if (!rest) return zelto::unexpected(rest.error());
    FieldTexts out;
    for (std::size_t k = 0; k < layout.fields.size(); ++k) {
        const TemporalField f = layout.fields[k];
        Temporal<ReadText> read = f == TemporalField::year ? read_year(*rest, layout, d)
                                  : f == TemporalField::month && !layout.numeric_month
                                      ? match_month_name(layout.month_names, *rest)
                                  : f == TemporalField::day_period ? match_day_period(layout.day_periods, *rest)
                                                                   : read_digit_field(*rest, d, 2);
        if (!read) return zelto::unexpected(read.error());
        out[slot(f)] = std::move(read->text);
        // Separator k + 1 follows field k; separator 0 was consumed before the loop.
        rest = match_separator(layout.separators[k + 1], read->rest);
        if (!rest) return zelto::unexpected(rest.error());
    }
    if (!rest->empty()) return fail(invalid, "trailing_temporal_input");
    return out;
}

// Checks year, month and day in that order, so the first bad segment decides the error. The
// layout's separators and year sign are not consulted.
Temporal<FieldTexts> parse_date_segments(const TemporalLayout& layout, const NumberParserData& d,
                                         std::string_view year, std::string_view month, std::string_view day) {
    FieldTexts out;
    auto y = digit_segment(year, d, 5);
    if (!y) return zelto::unexpected(y.error());
    out[slot(TemporalField::year)] = std::move(*y);
    // Digits are tried first even where the layout writes month names, so a number is accepted
    // there too.
    auto mo = digit_segment(month, d, 2);
    if (mo) {
        out[slot(TemporalField::month)] = std::move(*mo);
    } else {
        if (layout.numeric_month) return zelto::unexpected(mo.error());
        // The error of the digit attempt is dropped on this path, so the bidi check has to be made
        // again for the name.
        if (has_bidi_control(month)) return fail(invalid, "bidi_control");
        const std::string t = strip_bidi_marks(month);
        auto name = match_month_name(layout.month_names, t);
        if (!name) return zelto::unexpected(name.error());
        // The name must fill the segment: "March 5" leaves " 5" and fails.
        if (!name->rest.empty()) return fail(invalid, "trailing_month_input");
        out[slot(TemporalField::month)] = std::move(name->text);
    }
    auto da = digit_segment(day, d, 2);
    if (!da) return zelto::unexpected(da.error());
    out[slot(TemporalField::day)] = std::move(*da);
    return out;
}

Temporal<FieldTexts> parse_time_segments(const TemporalLayout& layout, const NumberParserData& d,
                                         std::string_view hour, std::string_view minute,
                                         std::optional<std::string_view> second,
                                         std::optional<std::string_view> day_period) {
    FieldTexts out;
    auto h = digit_segment(hour, d, 2);
    if (!h) return zelto::unexpected(h.error());
    out[slot(TemporalField::hour)] = std::move(*h);
    auto mi = digit_segment(minute, d, 2);
    if (!mi) return zelto::unexpected(mi.error());
    out[slot(TemporalField::minute)] = std::move(*mi);
    if (layout.has(TemporalField::second)) {
        // An absent second fails here; one that is present but empty fails in digit_segment, also
        // as incomplete.
        if (!second) return fail(incomplete, "missing_second");
        auto s = digit_segment(*second, d, 2);
        if (!s) return zelto::unexpected(s.error());
        out[slot(TemporalField::second)] = std::move(*s);
    } else if (second && !second->empty()) {
        // Where the layout shows no seconds, an absent or empty segment is accepted and only
        // actual text is refused. The day period below follows the same rule.
        return fail(invalid, "unexpected_second");
    }
    if (layout.has(TemporalField::day_period)) {
        if (!day_period) return fail(incomplete, "missing_day_period");
        if (has_bidi_control(*day_period)) return fail(invalid, "bidi_control");
        const std::string t = strip_bidi_marks(*day_period);
        auto p = match_day_period(layout.day_periods, t);
        if (!p) return zelto::unexpected(p.error());
        if (!p->rest.empty()) return fail(invalid, "trailing_day_period_input");
        out[slot(TemporalField::day_period)] = std::move(p->text);
    } else if (day_period && !day_period->empty()) {
        return fail(invalid, "unexpected_day_period");
    }
    return out;
}

bool shows_literals(std::span<const std::string> literals, std::string_view input) {
    const std::string text = strip_bidi_marks(input);
    // Each literal is searched for on its own, so order, overlap and repetition do not count, and
    // an empty list gives true.
    return std::ranges::all_of(literals, [&text](const std::string& literal) {
        return text.find(strip_bidi_marks(literal)) != std::string::npos;
    });
}

// A cheap test of necessary conditions: true does not promise that the text parses, but false
// rules it out.
bool may_read_with_fields(const TemporalLayout& layout, std::string_view input, const NumberParserData& d) {
    if (has_bidi_control(input)) return false;  // no layout reads it
    const std::string text = strip_bidi_marks(input);
    auto shows_one = [&text](const auto& entries, auto name) {
        return std::ranges::any_of(entries, [&](const auto& e) { return text.find(name(e)) != std::string::npos; });
    };
    std::size_t digit_fields = 0;
    for (TemporalField f : layout.fields) {
        if (f == TemporalField::month && !layout.numeric_month) {
            if (!shows_one(layout.month_names, [](const MonthName& n) -> const std::string& { return n.name; }))
                return false;
        } else if (f == TemporalField::day_period) {
            if (!shows_one(layout.day_periods, [](const DayPeriodName& n) -> const std::string& { return n.text; }))
                return false;
        } else {
            ++digit_fields;
        }
    }
    std::size_t digits = 0;
    // Counts digits, not groups, and stops once there are enough. Year, month and day as numbers
    // need three, so "1/2/3" passes and "1/2" does not. Where no digit matches, the scan moves on
    // by one byte.
    for (std::size_t i = 0; i < text.size() && digits < digit_fields;) {
        auto m = match_locale_digit(d.digits, std::string_view(text).substr(i));
        digits += m ? 1 : 0;
        i += m ? m->size : 1;
    }
    return digits >= digit_fields;
}

std::string year_sign_of(std::string_view year_text, const NumberParserData& d) {
    // The marks are removed because parse_temporal_text also strips its input before the sign is
    // compared.
    const std::string t = strip_bidi_marks(year_text);
    for (std::size_t i = 0; i < t.size(); ++i)
        if (match_locale_digit(d.digits, std::string_view(t).substr(i))) return t.substr(0, i);
    // A text without any digit has no sign, rather than being one as a whole.
    return {};
}

std::optional<BeforeYearOne> learn_before_year_one(TemporalLayout layout, std::string_view early_text,
                                                   std::string_view last_text, const NumberParserData& d) {
    auto early = parse_temporal_text(layout, early_text, d);
    auto last = parse_temporal_text(layout, last_text, d);
    if (!early || !last) return std::nullopt;
    auto e = date_order(*early);
    auto l = date_order(*last);
    // Two equal years would not show which way the count runs, so nothing is learned from them.
    if (!e || !l || e->year == l->year) return std::nullopt;
    // The direction comes from the two samples: 500 followed by 1 counts down, -700 followed by
    // -621 counts up. The layout is moved only after both texts have been read along it.
    return BeforeYearOne{std::move(layout), l->year, l->month, l->day, e->year < l->year};
}

bool reads_before_year_one(const BeforeYearOne& early, std::string_view input, const NumberParserData& d) {
    auto fields = parse_temporal_text(early.layout, input, d);
    if (!fields) return false;
    auto v = date_order(*fields);
    if (!v) return false;
    // Within a year the months count up in every calendar.
    if (v->year != early.last_year) return early.counts_up ? v->year < early.last_year : v->year > early.last_year;
    // The last date itself is included. With a last date of 12/31 in year 1, counting down, year
    // 44 is accepted, year 1 is accepted up to 12/31, and year 0 is not.
    return std::pair(v->month, v->day) <= std::pair(early.last_month, early.last_day);
}

Temporal<DateValue> resolve_date_fields(const FieldTexts& f, std::optional<std::int32_t> start,
                                        const cldr::DateTimeFormatter& calendar) {
    const auto& year_text = f[slot(TemporalField::year)];
    if (!year_text) return fail(incomplete, "missing_temporal_field");
    std::int64_t year = 0;
    // The width of the text, not its value, selects the rule: "26" goes through the two-digit
    // window, while "0026" is the year 26.
    const std::size_t width = year_text->size();
    if (width == 1 || width == 3) return fail(incomplete, "year_requires_four_digits");
    if (width == 2) {
        // Without a window start, two digits cannot be given a century, so the year counts as
        // unfinished.
        if (!start) return fail(incomplete, "year_requires_four_digits");
        auto yy = decimal_value(*year_text);
        if (!yy) return fail(invalid, "date_field_out_of_range");
        // The start is a Gregorian year; the window is applied in the
        // calendar's own years, so that what the formatter wrote as "69"
        // (Buddhist 2569) reads back as 2026, not 600 years off.
        const std::int64_t s = calendar.calendar_year({*start, 1, 1});
        // Picks the one year from s to s + 99 that ends in the typed digits. With s = 1950, 26
        // gives (26 - 50) % 100 = -24, then 76, so 2026; 50 gives 1950 and 49 gives 2049. Adding
        // 100 is needed because the remainder of a negative number is negative in C++.
        year = s + ((*yy - s % 100) % 100 + 100) % 100;
    } else {
        auto y = decimal_value(*year_text);
        if (!y || *y > INT32_MAX) return fail(invalid, "date_field_out_of_range");
        year = *y;
    }
    const auto& month_text = f[slot(TemporalField::month)];
    if (!month_text) return fail(incomplete, "missing_temporal_field");
    auto month = decimal_value(*month_text);
    if (!month) return fail(invalid, "date_field_out_of_range");
    const auto& day_text = f[slot(TemporalField::day)];
    if (!day_text) return fail(incomplete, "missing_temporal_field");
    auto day = decimal_value(*day_text);
    if (!day) return fail(invalid, "date_field_out_of_range");
    // Bounds the values before the narrowing casts below. The month and day limits are loose on
    // purpose of the calendar: a month 13 passes on to calendar_date_to_iso, as some calendars
    // have one.
    if (year < -9999 || year > 9999 || *month > 99 || *day > 99) return fail(invalid, "invalid_date");
    auto iso = calendar.calendar_date_to_iso(std::int32_t(year), int(*month), int(*day));
    if (!iso) return fail(invalid, "invalid_date");
    // The range applies to the ISO year, not the typed one: Buddhist year 543 corresponds to ISO
    // year 0 and is refused here.
    if (iso->year < 1 || iso->year > 9999) return fail(invalid, "date_out_of_range");
    return DateValue{iso->year, std::uint8_t(iso->month), std::uint8_t(iso->day)};
}

Temporal<TimeValue> resolve_time_fields(const FieldTexts& f) {
    const auto& hour_text = f[slot(TemporalField::hour)];
    if (!hour_text) return fail(incomplete, "missing_temporal_field");
    auto hour = decimal_value(*hour_text);
    if (!hour) return fail(invalid, "time_field_out_of_range");
    const auto& minute_text = f[slot(TemporalField::minute)];
    if (!minute_text) return fail(incomplete, "missing_temporal_field");
    auto minute = decimal_value(*minute_text);
    if (!minute) return fail(invalid, "time_field_out_of_range");
    // Seconds are optional and count as 0 when the field was not read.
    std::int64_t second = 0;
    if (const auto& s = f[slot(TemporalField::second)]) {
        auto v = decimal_value(*s);
        if (!v) return fail(invalid, "time_field_out_of_range");
        second = *v;
    }
    if (const auto& period = f[slot(TemporalField::day_period)]) {
        // A day period implies the 12-hour clock, so only 1 to 12 is allowed; "0 am" and "13 pm"
        // both fail.
        if (*hour == 0 || *hour > 12) return fail(invalid, "hour_out_of_range");
        // Twelve must become 0 before the afternoon offset is added: 12 am gives 0, 12 pm gives 12
        // and 3 pm gives 15.
        if (*hour == 12) *hour = 0;
        if (*period == "pm") *hour += 12;
    } else if (*hour > 23) {
        return fail(invalid, "time_field_out_of_range");
    }
    // A leap second written as 60 is refused. After these checks all three values fit in eight
    // bits.
    if (*minute > 59 || second > 59) return fail(invalid, "time_field_out_of_range");
    return TimeValue{std::uint8_t(*hour), std::uint8_t(*minute), std::uint8_t(second), 0};
}

}  // namespace zelto::i18n
