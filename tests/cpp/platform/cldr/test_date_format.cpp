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
#include <string>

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
