// The temporal readers over hand-made locale data: digits outside the Basic
// Multilingual Plane, month names that share a prefix or a name, and the
// separator rules of a layout.
#include <gtest/gtest.h>

#include <string>

#include "i18n/parse/temporal_parse.hpp"

using namespace zelto::i18n;

namespace {

// Fills in one fixed set of symbols and leaves the digits and group sizes to the caller. The array
// comes in by value, so moving it into the result leaves the shared constants below intact.
NumberParserData data(std::array<std::string, 10> digits, std::uint32_t primary, std::uint32_t secondary) {
    NumberParserData d;
    d.decimal = ".";
    d.grouping = ",";
    d.minus_prefix = "\u2212";
    d.plus_prefix = "+";
    d.numbering_system = "latn";
    d.digits = std::move(digits);
    d.primary_group = primary;
    d.secondary_group = secondary;
    return d;
}

const std::array<std::string, 10> ascii = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
// Digits outside the Basic Multilingual Plane (mathematical monospace).
const std::array<std::string, 10> wide = {"\U0001D7F6", "\U0001D7F7", "\U0001D7F8", "\U0001D7F9", "\U0001D7FA",
                                          "\U0001D7FB", "\U0001D7FC", "\U0001D7FD", "\U0001D7FE", "\U0001D7FF"};

}  // namespace

TEST(TemporalReaders, DigitsOutsideTheBasicPlane) {
    const NumberParserData d = data(wide, 3, 3);
    // U+1D7F6 is the zero of this set, so U+1D7F8 is 2 and U+1D7FF is 9, read back as ASCII "29".
    // The limit of 2 counts digits, not bytes: each of these takes four bytes in UTF-8.
    auto digits = read_digit_field("\U0001D7F8\U0001D7FFx", d, 2);
    ASSERT_TRUE(digits);
    EXPECT_EQ(digits->text, "29");
    EXPECT_EQ(digits->rest, "x");
    // A third digit is an error, not a rest left for the caller.
    EXPECT_EQ(read_digit_field("\U0001D7F8\U0001D7FF\U0001D7F8", d, 2).error().code, "date_field_too_long");
    EXPECT_EQ(read_digit_field("29", d, 2).error().code, "foreign_or_invalid_digit");
}

TEST(TemporalReaders, MonthNamesAndDayPeriods) {
    // "Ju" is a prefix of "Jun" and also stands for 6, so the month alone cannot show which name
    // matched. The rest can: the longest name leaves " 5", the short one would leave "n 5". "Mar"
    // lists two months and must come back as ambiguous, not as the first of them.
    const std::vector<MonthName> names = {{"Ju", {6}}, {"Jul", {7}}, {"Jun", {6}}, {"Mar", {3, 4}}};
    auto jun = match_month_name(names, "Jun 5");
    ASSERT_TRUE(jun);
    EXPECT_EQ(jun->text, "6");
    EXPECT_EQ(jun->rest, " 5");
    auto mar = match_month_name(names, "Mar 5");
    ASSERT_FALSE(mar);
    EXPECT_EQ(mar.error().state, OutcomeState::ambiguous);
    EXPECT_EQ(mar.error().code, "ambiguous_month_name");
    EXPECT_EQ(match_month_name(names, "").error().code, "missing_month_name");
    EXPECT_EQ(match_month_name(names, "Xy").error().code, "unknown_month_name");

    // "a" is a prefix of "am", so "am!" must leave "!" and not "m!".
    const std::vector<DayPeriodName> periods = {{"a", false}, {"am", false}, {"pm", true}};
    EXPECT_EQ(match_day_period(periods, "am!")->rest, "!");
    EXPECT_EQ(match_day_period(periods, "pm")->text, "pm");
    EXPECT_EQ(match_day_period(periods, "").error().code, "missing_day_period");
    EXPECT_EQ(match_day_period(periods, "x").error().code, "unknown_day_period");

    const NumberParserData d = data(ascii, 3, 3);
    EXPECT_EQ(read_digit_field("123", d, 2).error().code, "date_field_too_long");
    EXPECT_EQ(read_digit_field("x1", d, 2).error().code, "foreign_or_invalid_digit");
    EXPECT_EQ(read_digit_field("", d, 2).error().code, "missing_date_field");
}

TEST(TemporalReaders, TextAlongALayout) {
    TemporalLayout layout;
    layout.fields = {TemporalField::day, TemporalField::month, TemporalField::year};
    // There is one separator more than there are fields: entry i stands before field i and the
    // last follows the final field. Here nothing precedes the day, ". " follows the day and the
    // month, and "." closes the year.
    layout.separators = {"", ". ", ". ", "."};
    const NumberParserData d = data(ascii, 3, 3);
    // Text that ends inside a separator is unfinished, as "23." does after the first character of
    // ". ", while a different character there is wrong, as the second 1 of the date part shows in
    // "23.11", where a space is due. The left-to-right mark in the last row is skipped.
    const struct {
        const char* in;
        const char* code;  // empty when the text reads
    } cases[] = {{"23. 11. 1987.", ""},
                 {"23. 11. 1987", "unfinished_date_separator"},
                 {"23.", "unfinished_date_separator"},
                 {"23.11", "wrong_date_separator"},
                 {"23. 11. 1987.x", "trailing_temporal_input"},
                 {"", "missing_date_field"},
                 {"23\u200e. 11. 1987.", ""}};
    for (const auto& c : cases) {
        auto read = parse_temporal_text(layout, c.in, d);
        EXPECT_EQ(read ? std::string() : std::string(read.error().code), c.code) << c.in;
    }
    auto read = parse_temporal_text(layout, "23. 11. 1987.", d);
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)[size_t(TemporalField::year)], "1987");
    // The layout has no time fields, so resolving a time from this result reports a missing field
    // instead of assuming midnight.
    EXPECT_EQ(resolve_time_fields(*read).error().code, "missing_temporal_field");
}

// Whether a text could read along a layout of the same fields in another
// order and with other separators: false only where no such layout reads it.
// Each row's text, where the answer is true, reads along the layout given
// with the row (the fields reordered, an era among the separators).
TEST(TemporalReaders, TextsThatCouldReadWithTheFields) {
    TemporalLayout named;
    named.fields = {TemporalField::month, TemporalField::day, TemporalField::year};
    named.separators = {"", " ", ", ", ""};
    // With numeric_month off the month has to appear as one of the names, which is why
    // "15/03/2024" cannot read with this layout.
    named.numeric_month = false;
    named.month_names = {{"Mar", {3}}, {"Nov", {11}}};
    TemporalLayout numbers;
    numbers.fields = {TemporalField::day, TemporalField::month, TemporalField::year};
    numbers.separators = {"", ".", ".", ""};
    const NumberParserData d = data(ascii, 3, 3);
    const NumberParserData w = data(wide, 3, 3);
    using F = TemporalField;
    const std::vector<F> named_order = named.fields;
    const std::vector<F> year_first = {F::year, F::month, F::day};
    const std::vector<F> numbers_order = numbers.fields;
    // The pointers refer to the locals above, which outlive the loop. The numbers layout needs
    // three runs of digits, so "1/2" falls short; named needs two, for day and year, and "Nov, BC"
    // has none.
    const struct {
        const TemporalLayout* layout;
        const NumberParserData* digits;
        const char* in;
        bool could;
        // Where it could: a layout of the fields that reads it.
        std::vector<F> fields;
        std::vector<std::string> separators;
    } cases[] = {
        {&named, &d, "Nov 23, 1 BC", true, named_order, {"", " ", ", ", " BC"}},
        {&named, &d, "BC 1 Nov 23", true, year_first, {"BC ", " ", " ", ""}},
        {&named, &d, "15/03/2024", false, {}, {}},  // no month name
        {&named, &d, "Nov, BC", false, {}, {}},     // digits for two fields wanted
        {&named, &d, "Nov 23\u200f, 1\u200e", true, named_order, {"", " ", ", ", ""}},
        {&named, &d, "Nov 2\u202e3, 1", false, {}, {}},  // a bidi control reads nowhere
        {&numbers, &d, "23.11.1987 v. Chr.", true, numbers_order, {"", ".", ".", " v. Chr."}},
        {&numbers, &d, "15/03/2024", true, numbers_order, {"", "/", "/", ""}},
        {&numbers, &d, "1/2", false, {}, {}},
        {&numbers, &w, "\U0001D7F8\U0001D7FF.\U0001D7F7.\U0001D7F7", true, numbers_order, {"", ".", ".", ""}},
        {&numbers, &w, "23.11.1987", false, {}, {}},  // digits of another system
        {&numbers, &d, "", false, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(may_read_with_fields(*c.layout, c.in, *c.digits), c.could) << c.in;
        if (!c.could) continue;
        // The copy keeps the month names and numeric_month of the row's layout while order and
        // separators are replaced. A successful parse proves an answer of true; for false there is
        // no single layout to try, so those rows stop above.
        TemporalLayout along = *c.layout;
        along.fields = c.fields;
        along.separators = c.separators;
        EXPECT_TRUE(parse_temporal_text(along, c.in, *c.digits)) << c.in;
    }
}

TEST(TemporalReaders, TextsThatShowTheLiterals) {
    const struct {
        std::vector<std::string> literals;
        const char* in;
        bool shows;
    } cases[] = {
        {{" ", ", ", " "}, "Nov 23, 1 BC", true},
        {{" ", ", ", " "}, "15/03/2024", false},
        {{".", "."}, "15/03/2024", false},
        {{"/", "/"}, "15/03/2024", true},
        {{"\u200f/"}, "15/03\u200e/2024", true},  // bidi marks left out on both sides
        {{"\u5e74", "\u6708", "\u65e5"}, "2024\u5e743\u670815\u65e5", true},
        {{"\u5e74"}, "2024-03-15", false},
        {{}, "anything", true},
    };
    // Literals absent from the text give false, as the dots do for "15/03/2024". An empty list
    // asks for nothing, so it holds for whatever text is given.
    for (const auto& c : cases) EXPECT_EQ(shows_literals(c.literals, c.in), c.shows) << c.in;
}
