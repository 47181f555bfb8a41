// List joining against ICU's own list formatter: where the locale's patterns
// are written from learned texts, the text must be ICU's for every list,
// including the words that make a conjunction change (Spanish "y"/"e",
// "o"/"u"; Hebrew "ו").
#include <gtest/gtest.h>

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cldr/locale_format.hpp"

using namespace zelto::platform::cldr;

namespace {

// ICU's answer for one list, from a formatter built anew on each call, so nothing carries over
// between lists. One status runs through the locale, the formatter and the join, and ICU calls
// leave a failed status as it is, so the check at the end covers them all.
std::string icu_join(const char* locale, ListKind kind, ListWidth width, const std::vector<std::string>& values) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> f(icu::ListFormatter::createInstance(
        icu::Locale::forLanguageTag(locale, status), kind == ListKind::and_ ? ULISTFMT_TYPE_AND : ULISTFMT_TYPE_OR,
        width == ListWidth::wide     ? ULISTFMT_WIDTH_WIDE
        : width == ListWidth::short_ ? ULISTFMT_WIDTH_SHORT
                                     : ULISTFMT_WIDTH_NARROW,
        status));
    std::vector<icu::UnicodeString> items;
    for (const std::string& v : values) items.push_back(icu::UnicodeString::fromUTF8(v));
    icu::UnicodeString joined;
    f->format(items.data(), int32_t(items.size()), joined, status);
    std::string out;
    // toUTF8String appends, so the string has to start empty.
    joined.toUTF8String(out);
    return U_SUCCESS(status) ? out : "error";
}

}  // namespace

TEST(ListFormat, WritesWhatIcuWrites) {
    // In Spanish "hijo" turns "y" into "e" but "hielo" does not, and "8" and "11" turn "o" into
    // "u" but "110" does not. The empty item and "{0}", which looks like a pattern's placeholder,
    // must come through as plain text.
    const std::vector<std::string> pool = {"apples", "Isabel", "hijo", "hielo", "ostras", "Horacio", "8", "11",
                                           "110", "ocho", "uvas", "\u05d9\u05d5\u05e1\u05d9", "Tom", "\u05d5",
                                           "", "a b", "\u0627\u0644\u0628", "\u4e2d\u6587", "\u00e9t\u00e9", "{0}"};
    // A fixed seed gives the same lists on every run, so a failure can be repeated.
    std::uint64_t seed = 12345;
    std::vector<std::vector<std::string>> lists;
    for (int k = 0; k < 120; ++k) {
        std::vector<std::string> values;
        // Sizes cycle through 2, 3, 4, 5: k = 3 gives 5 and k = 4 gives 2 again. The failure
        // message below reads the second item, so a list needs at least two.
        const int n = 2 + k % 4;
        for (int i = 0; i < n; ++i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            // The low bits of this generator repeat after short periods, so the index comes from
            // the high 31. A word may occur twice in a list.
            values.push_back(pool[(seed >> 33) % pool.size()]);
        }
        lists.push_back(values);
    }
    for (const char* locale : {"en", "es", "es-MX", "he", "fr", "de", "ja", "zh", "ar", "hi", "ru", "th", "it", "pt",
                               "nl", "pl", "ko", "tr", "el", "fa", "ur", "sw", "ca", "yue"}) {
        for (ListKind kind : {ListKind::and_, ListKind::or_}) {
            for (ListWidth width : {ListWidth::wide, ListWidth::short_, ListWidth::narrow}) {
                // One formatter serves all the passes below, since what it learns must outlast a
                // single call.
                auto f = ListFormatter::create(*parse_locale(locale), kind, width);
                ASSERT_TRUE(f) << locale;
                std::vector<std::string> want;
                for (const auto& values : lists) want.push_back(icu_join(locale, kind, width, values));
                // Passes enough for the formatter to learn its joining meanwhile.
                for (int pass = 0; pass < 5; ++pass)
                    for (std::size_t k = 0; k < lists.size(); ++k)
                        ASSERT_EQ(f->format(lists[k]), want[k]) << locale << " " << lists[k][1] << " pass " << pass;
            }
        }
    }
}
