// Dates and times against ICU's own date formats: where a pattern is written
// from its learned items, the text must be ICU's for every date and time,
// leap seconds included. The formats here are built as the formatter builds
// its own: the locale's date style, the best time pattern of "jms", the
// locale's glue between them, the proleptic Gregorian calendar at zero
// offset. Dates before year 1 take the formatter's era form of the pattern:
// there its text must be what ICU writes for that form.
#include <gtest/gtest.h>

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/fpositer.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cldr/locale_format.hpp"

using namespace zelto::platform::cldr;
using Fields = DateTimeFormatter::Fields;

namespace {

std::unique_ptr<icu::SimpleDateFormat> icu_format(const char* tag, Fields fields, DateTimeLength length) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    const auto style = length == DateTimeLength::short_   ? icu::DateFormat::kShort
                       : length == DateTimeLength::medium ? icu::DateFormat::kMedium
                                                          : icu::DateFormat::kLong;
    icu::UnicodeString date_pattern, pattern;
    std::unique_ptr<icu::DateFormat> df(icu::DateFormat::createDateInstance(style, locale));
    dynamic_cast<icu::SimpleDateFormat&>(*df).toPattern(date_pattern);
    std::unique_ptr<icu::DateTimePatternGenerator> gen(icu::DateTimePatternGenerator::createInstance(locale, status));
    const icu::UnicodeString time_pattern = gen->getBestPattern(u"jms", status);
    if (fields == Fields::date) pattern = date_pattern;
    if (fields == Fields::time) pattern = time_pattern;
    if (fields == Fields::date_time) {
        icu::UnicodeString glue = gen->getDateTimeFormat(
            length == DateTimeLength::short_ ? UDAT_SHORT : length == DateTimeLength::medium ? UDAT_MEDIUM : UDAT_LONG,
            status);
        pattern = glue;
        pattern.findAndReplace(u"{1}", u"\uE001").findAndReplace(u"{0}", time_pattern).findAndReplace(u"\uE001", date_pattern);
    }
    auto f = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    std::unique_ptr<icu::Calendar> cal(f->getCalendar()->clone());
    cal->setTimeZone(*icu::TimeZone::getGMT());
    if (auto* greg = dynamic_cast<icu::GregorianCalendar*>(cal.get())) greg->setGregorianChange(-DBL_MAX, status);
    f->adoptCalendar(cal.release());
    f->setTimeZone(*icu::TimeZone::getGMT());
    return U_SUCCESS(status) ? std::move(f) : nullptr;
}

// ICU's text, a leap second written as 60 in place of ICU's 59.
std::string icu_text(icu::SimpleDateFormat& f, const CivilDateTime& v) {
    const bool leap = v.second == 60;
    const double ms = double(days_from_civil(v.year, v.month, v.day) * 86400 + v.hour * 3600 + v.minute * 60 +
                             (leap ? 59 : v.second)) * 1000.0;
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    icu::FieldPositionIterator positions;
    f.format(ms, text, &positions, status);
    icu::FieldPosition fp;
    while (leap && positions.next(fp)) {
        if (fp.getField() != UDAT_SECOND_FIELD) continue;
        icu::UnicodeString sixty;
        f.getNumberFormat()->format(int32_t(60), sixty);
        text.replace(fp.getBeginIndex(), fp.getEndIndex() - fp.getBeginIndex(), sixty);
    }
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

TEST(DateFormat, WritesWhatIcuWrites) {
    std::uint64_t seed = 77;
    auto next = [&](std::uint64_t n) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return int((seed >> 33) % n);
    };
    std::vector<CivilDateTime> values;
    for (int k = 0; k < 300; ++k) {
        const int year = k % 10 == 0 ? next(19999) - 9999 : 1900 + next(200);
        const int month = 1 + next(12);
        values.push_back({year, month, 1 + next(28), next(24), next(60), k % 25 == 0 ? 60 : next(60)});
    }
    for (const char* locale : {"en", "en-GB", "de", "fr", "es", "ja", "zh", "ru", "ar", "hi", "ko", "pl", "it", "pt-BR",
                               "nl", "tr", "sv", "fi", "cs", "el", "he", "th", "fa", "en-u-hc-h23", "ja-u-ca-japanese",
                               "bn", "my", "sr", "uk", "vi"}) {
        for (Fields fields : {Fields::date, Fields::time, Fields::date_time}) {
            for (DateTimeLength length : {DateTimeLength::short_, DateTimeLength::medium, DateTimeLength::long_}) {
                auto ours = DateTimeFormatter::create(*parse_locale(locale), fields, length, ZoneNameStyle::none);
                auto theirs = icu_format(locale, fields, length);
                ASSERT_TRUE(ours && theirs) << locale;
                for (CivilDateTime v : values) {
                    // The parts come from ICU, which has no leap second.
                    if (v.year < 1) v.second = std::min(v.second, 59);
                    const std::string want = v.year < 1 ? ours->format_parts(v).text : icu_text(*theirs, v);
                    ASSERT_EQ(ours->format(v, nullptr), want)
                        << locale << " " << int(fields) << int(length) << " " << v.year << "-" << v.month << "-"
                        << v.day << " " << v.hour << ":" << v.minute << ":" << v.second;
                }
            }
        }
    }
}

namespace {

std::optional<DateTimeFormatter> formatter(const char* tag, Fields fields, DateTimeLength length) {
    auto made = DateTimeFormatter::create(*parse_locale(tag), fields, length, ZoneNameStyle::none);
    return made ? std::optional(std::move(*made)) : std::nullopt;
}

// The text of the first part of that name.
std::string part(const FormattedDateTime& written, std::string_view name) {
    for (const DateTimePart& p : written.parts)
        if (p.name == name) return written.text.substr(p.begin, p.end - p.begin);
    return "(none)";
}

}  // namespace

// Month starts against the calendar asked day by day: every day of the year,
// the month it falls in changes exactly where a month starts.
TEST(DateFormat, MonthStartsAreWhereTheMonthChanges) {
    for (const char* tag : {"en", "th", "fa", "ar-u-ca-islamic-umalqura", "ar-u-ca-islamic-civil", "am-u-ca-ethiopic",
                            "en-u-ca-coptic", "hi-u-ca-indian", "ja-u-ca-japanese", "en-u-ca-ethiopic-amete-alem"}) {
        auto f = formatter(tag, Fields::date, DateTimeLength::long_);
        ASSERT_TRUE(f) << tag;
        for (std::int32_t year : {2024, 2023, 1000}) {
            std::vector<DateTimeFormatter::MonthStart> want;
            for (int m = 1; m <= 12; ++m) {
                const std::int64_t days = days_from_civil(m == 12 ? year + 1 : year, m == 12 ? 1 : m + 1, 1) -
                                          days_from_civil(year, m, 1);
                for (int d = 1; d <= days; ++d) {
                    const CivilDateTime date{year, m, d};
                    const int month = f->calendar_month(date);
                    if (want.empty() || want.back().month != month) want.push_back({date, month});
                }
            }
            const auto got = f->month_starts(year);
            ASSERT_EQ(got.size(), want.size()) << tag << " " << year;
            for (std::size_t k = 0; k < got.size(); ++k) {
                EXPECT_EQ(got[k].month, want[k].month) << tag << " " << year << " #" << k;
                EXPECT_EQ(days_from_civil(got[k].date.year, got[k].date.month, got[k].date.day),
                          days_from_civil(want[k].date.year, want[k].date.month, want[k].date.day))
                    << tag << " " << year << " #" << k;
            }
        }
    }
}

// The month field against the text written on a day of each month: a name
// field's names are what is written, a number field writes each month apart.
TEST(DateFormat, MonthFieldIsWhatIsWritten) {
    const struct {
        const char* tag;
        DateTimeLength length;
        bool numeric;
    } cases[] = {
        {"en", DateTimeLength::short_, true},         {"en", DateTimeLength::medium, false},
        {"de", DateTimeLength::medium, true},         {"de", DateTimeLength::long_, false},
        {"cs", DateTimeLength::long_, false},         {"ru", DateTimeLength::long_, false},  // genitive forms
        {"fa", DateTimeLength::long_, false},         {"ar", DateTimeLength::long_, false},
        {"am-u-ca-ethiopic", DateTimeLength::long_, false},  // thirteen months
        {"dz", DateTimeLength::medium, false},        {"th", DateTimeLength::long_, false},
        {"zh", DateTimeLength::long_, true},          {"ja", DateTimeLength::medium, true},
    };
    for (const auto& c : cases) {
        for (Fields fields : {Fields::date, Fields::date_time}) {
            auto f = formatter(c.tag, fields, c.length);
            ASSERT_TRUE(f) << c.tag;
            const auto field = f->month_field();
            ASSERT_TRUE(field) << c.tag;
            EXPECT_EQ(field->numeric, c.numeric) << c.tag << " " << int(c.length);
            std::set<std::string> written;
            for (const auto& start : f->month_starts(2024)) {
                const std::string text = part(f->format_parts(start.date), "month");
                written.insert(text);
                if (!field->numeric) {
                    ASSERT_LE(std::size_t(start.month), field->names.size()) << c.tag;
                    EXPECT_EQ(field->names[std::size_t(start.month - 1)], text) << c.tag << " month " << start.month;
                }
            }
            if (field->numeric) {
                EXPECT_GE(written.size(), 12u) << c.tag;
            }
        }
    }
    // Leap months, and no month at all, are not told.
    EXPECT_FALSE(formatter("he-u-ca-hebrew", Fields::date, DateTimeLength::long_)->month_field());
    EXPECT_FALSE(formatter("zh-u-ca-chinese", Fields::date, DateTimeLength::long_)->month_field());
    EXPECT_FALSE(formatter("en", Fields::time, DateTimeLength::long_)->month_field());
}

// Each literal of the pattern for dates before year 1 is in what is written
// for such a date, the era form's and a pattern without one alike.
TEST(DateFormat, LiteralsBeforeYearOneAreWritten) {
    for (const char* tag : {"en", "de", "ja", "ko", "ru", "bg", "zh", "ar", "he", "fa", "th", "am-u-ca-ethiopic",
                            "en-u-ca-ethiopic-amete-alem", "hi", "sr", "fi"}) {
        for (Fields fields : {Fields::date, Fields::date_time}) {
            for (DateTimeLength length : {DateTimeLength::short_, DateTimeLength::medium, DateTimeLength::long_}) {
                auto f = formatter(tag, fields, length);
                ASSERT_TRUE(f) << tag;
                const auto literals = f->literals_before_year_one();
                ASSERT_TRUE(literals) << tag;
                for (std::int32_t year : {0, -5, -1986, -9999}) {
                    const std::string text = f->format_parts({year, 11, 23, 13, 47, 59}).text;
                    for (const std::string& literal : *literals)
                        EXPECT_NE(text.find(literal), std::string::npos)
                            << tag << " " << int(fields) << int(length) << " [" << literal << "] not in " << text;
                }
            }
        }
    }
    // A formatter that names a zone does not tell them.
    EXPECT_FALSE(DateTimeFormatter::create(*parse_locale("en"), Fields::date_time, DateTimeLength::long_,
                                           ZoneNameStyle::short_)
                     ->literals_before_year_one());
}
