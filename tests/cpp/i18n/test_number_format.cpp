// Profile lookups, the data-error builders and formatting by a number profile,
// with the order in which their failures are reported.
#include <gtest/gtest.h>

#include <string>

#include "i18n/format/number_format.hpp"

using namespace zelto::i18n;

namespace {
// The caller supplies the success text because the lookups return different types, none of which
// then has to be printable.
template <class T>
std::string outcome(const zelto::expected<T, I18nError>& r, std::string ok) {
    return r ? ok : r.error().code + " " + r.error().message;
}
}  // namespace

TEST(NumberFormat, LookupsAndFailureOrder) {
    FormatRegistrySpec reg;
    // Indexing inserts a default-built profile under that name. The time, datetime and percent
    // tables stay empty, so lookups in them must fail.
    reg.number["plain"];
    reg.date["short"];
    // Shared by all rows, so the English and German rows, which use the same profile name, also
    // show that cached formatters are kept apart by locale.
    NumberFormatterCache cache;
    struct Row {
        std::string locale;
        std::string profile;
        std::string value;
        std::string want;
    };
    // Names match exactly: a capital or a trailing space makes another profile. Quotes and
    // newlines in a name come out escaped in the message. The fraction keeps its digits, so
    // 1234.50 does not shrink to 1,234.5.
    const Row rows[] = {
        {"en", "plain", "1234.50", "1,234.50"},
        {"de", "plain", "-0.5", "-0,5"},
        {"en", "Plain", "1", R"(I18N_FORMAT_PROFILE_UNKNOWN unknown number format profile "Plain")"},
        {"en", "plain ", "1", R"(I18N_FORMAT_PROFILE_UNKNOWN unknown number format profile "plain ")"},
        {"en", "a\"\n", "1", R"(I18N_FORMAT_PROFILE_UNKNOWN unknown number format profile "a\"\n")"},
        // the profile before the locale, the locale before the value
        {"en_US", "nope", "x", R"(I18N_FORMAT_PROFILE_UNKNOWN unknown number format profile "nope")"},
        {"en_US", "plain", "x",
         R"(I18N_FORMAT_LOCALE invalid format locale "en_US": The given language subtag is invalid)"},
        {"en", "plain", "1.2.3", R"(I18N_FORMAT_NUMBER_VALUE invalid exact decimal "1.2.3": Failed to parse the input string)"},
    };
    for (const Row& r : rows) {
        // twice: the second call takes the cached formatter
        for (int round = 0; round < 2; ++round) {
            // Failing rows go round twice as well, so an earlier failure must not change what the
            // next call reports.
            auto got = format_number_with_profile(reg.number, r.locale, r.profile, r.value, &cache);
            EXPECT_EQ(got ? *got : got.error().code + " " + got.error().message, r.want) << r.locale << " " << r.value;
        }
    }
    EXPECT_EQ(outcome(lookup_date_profile(reg.date, "short"), "ok"), "ok");
    // The name "short" exists among the date profiles only; finding it here would mean the kinds
    // were mixed up.
    EXPECT_EQ(outcome(lookup_time_profile(reg.time, "short"), "ok"),
              R"(I18N_FORMAT_PROFILE_UNKNOWN unknown time format profile "short")");
    EXPECT_EQ(outcome(lookup_datetime_profile(reg.datetime, ""), "ok"),
              R"(I18N_FORMAT_PROFILE_UNKNOWN unknown datetime format profile "")");
    EXPECT_EQ(outcome(lookup_percent_profile(reg.percent, "p"), "ok"),
              R"(I18N_FORMAT_PROFILE_UNKNOWN unknown percent format profile "p")");
    const I18nError data = date_profile_data_error("d", "U_MISSING_RESOURCE_ERROR");
    EXPECT_EQ(data.code + " " + data.message,
              R"(I18N_FORMAT_DATA could not construct date profile "d": U_MISSING_RESOURCE_ERROR)");
    // The general builder takes the kind as its first argument and puts it into the message
    // unchanged, underscore included.
    EXPECT_EQ(profile_data_error("relative_time", "r", "x").message, R"(could not construct relative_time profile "r": x)");
    EXPECT_EQ(utc_offset_error().message,
              "invalid UTC offset: The time zone offset was invalid. Must be within \u00b118:00:00.");
}
