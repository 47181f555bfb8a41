// The locale data kept for the process: each answer is what a fresh ICU
// object of the locale gives, an entry that gave way past the bound is made
// again with the same answers while a held one stays, and threads that share
// entries (more locales than the bound, in orders of their own) get every
// text right.
#include <gtest/gtest.h>

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/numberformatter.h>
#include <unicode/numsys.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cldr/kept_locale.hpp"

using namespace zelto::platform::cldr;

namespace {

std::shared_ptr<detail::KeptLocale> kept(const std::string& tag) {
    auto locale = parse_locale(tag);
    if (!locale) return nullptr;
    auto out = detail::kept_locale(*locale);
    return out ? *out : nullptr;
}

// Tags that differ by a keyword no date or number shows.
std::vector<std::string> many_tags(const std::string& base, std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < count; ++k)
        out.push_back(base + "-u-cu-" + char('a' + k / 676 % 26) + char('a' + k / 26 % 26) + char('a' + k % 26));
    return out;
}

// The tags of every locale ICU has data of.
std::vector<std::string> available_tags() {
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    std::vector<std::string> tags;
    for (int32_t i = 0; i < count; ++i) {
        UErrorCode status = U_ZERO_ERROR;
        tags.push_back(locales[i].toLanguageTag<std::string>(status));
    }
    return tags;
}

}  // namespace

TEST(KeptLocale, AnswersAreFreshIcus) {
    for (const char* tag : {"en", "de", "ja", "ar", "fa", "th", "he-u-ca-hebrew", "en-u-hc-h23", "zh-u-nu-hanidec",
                            "am-u-ca-ethiopic"}) {
        auto data = kept(tag);
        ASSERT_TRUE(data) << tag;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> gen(
            icu::DateTimePatternGenerator::createInstance(data->locale(), status));
        ASSERT_TRUE(U_SUCCESS(status)) << tag;
        for (int round = 0; round < 2; ++round) {  // made, then kept
            for (auto style : {icu::DateFormat::kLong, icu::DateFormat::kMedium, icu::DateFormat::kShort}) {
                std::unique_ptr<icu::DateFormat> df(icu::DateFormat::createDateInstance(style, data->locale()));
                icu::UnicodeString want;
                dynamic_cast<icu::SimpleDateFormat&>(*df).toPattern(want);
                EXPECT_EQ(data->date_pattern(style, status), want) << tag << " " << style;
                const auto glue_style = UDateFormatStyle(style);
                EXPECT_EQ(data->date_time_glue(glue_style, status), gen->getDateTimeFormat(glue_style, status)) << tag;
            }
            for (const char16_t* skeleton : {u"jms", u"jmsz", u"jmszzzz", u"Gy", u"GyMMMd"})
                EXPECT_EQ(data->best_pattern(skeleton, status), gen->getBestPattern(skeleton, status)) << tag;
            EXPECT_EQ(data->skeleton(u"d. MMM y", status), gen->getSkeleton(u"d. MMM y", status)) << tag;
            const auto symbols = data->number_symbols();
            std::unique_ptr<icu::NumberingSystem> ns(icu::NumberingSystem::createInstance(data->locale(), status));
            ASSERT_TRUE(ns) << tag;
            // Made with symbols of its own formatter's, not the kept ones.
            const auto fresh = detail::make_number_symbols(data->locale(), *ns, nullptr);
            ASSERT_TRUE(symbols && fresh) << tag;
            EXPECT_EQ(*symbols, *fresh) << tag;
        }
        EXPECT_TRUE(U_SUCCESS(status)) << tag;
    }
}

// Past the bound, an entry that nothing holds gives way and is made again
// with the same answers; one that a holder keeps (a kept formatter's hold)
// stays and is found again: one entry per identifier lives at a time.
TEST(KeptLocale, PastTheBoundOnlyHeldEntriesStay) {
    const auto tags = many_tags("fr", kept_locale_bound + 20);
    auto first = kept(tags[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(kept(tags[0]), first);  // kept
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern = first->date_pattern(icu::DateFormat::kLong, status);
    const icu::UnicodeString time = first->best_pattern(u"jms", status);
    const std::weak_ptr<detail::KeptLocale> let_go = first;
    first.reset();
    const LocaleDataHold held = hold_locale_data(*parse_locale(tags[1]));
    ASSERT_TRUE(held);
    EXPECT_EQ(kept(tags[1]), held);
    for (const std::string& tag : tags) ASSERT_TRUE(kept(tag)) << tag;
    EXPECT_TRUE(let_go.expired());  // it gave way
    const auto again = kept(tags[0]);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->date_pattern(icu::DateFormat::kLong, status), pattern);
    EXPECT_EQ(again->best_pattern(u"jms", status), time);
    EXPECT_EQ(kept(tags[1]), held);  // held, so it stayed
    EXPECT_TRUE(U_SUCCESS(status));
}

TEST(KeptLocale, ThreadsShareEntriesPastTheBound) {
    // Date-times and times ask the pattern generator, dates the date pattern.
    // A few more locales than the bound, so that entries give way.
    const std::size_t per_language = (kept_locale_bound + 60) / 3;
    std::vector<std::string> tags = many_tags("de", per_language);
    for (const std::string& tag : many_tags("ja", per_language)) tags.push_back(tag);
    for (const std::string& tag : many_tags("ar", per_language)) tags.push_back(tag);
    using Fields = DateTimeFormatter::Fields;
    const CivilDateTime value{2024, 3, 9, 13, 5, 6};
    auto text = [&](std::size_t k) {
        const Fields fields = k % 3 == 0 ? Fields::date : k % 3 == 1 ? Fields::time : Fields::date_time;
        auto f = DateTimeFormatter::create(*parse_locale(tags[k % tags.size()]), fields, DateTimeLength::medium,
                                           ZoneNameStyle::none);
        return f ? f->format(value) : std::string("error");
    };
    std::vector<std::string> want;
    for (std::size_t k = 0; k < tags.size() * 3; ++k) want.push_back(text(k));
    std::vector<std::string> wrong;
    std::mutex wrong_mutex;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < tags.size(); ++i) {
                const std::size_t k = (i * (2 * t + 1) + t * 97) % want.size();  // in an order of its own
                if (std::string got = text(k); got != want[k]) {
                    std::lock_guard lock(wrong_mutex);
                    wrong.push_back(tags[k % tags.size()] + ": " + got + " != " + want[k]);
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first: " << (wrong.empty() ? "" : wrong.front());
}

// The symbols are read from what one formatter writes; in every locale ICU
// has (and under numbering-system keywords) they are what ICU's symbols and
// its decimal format of the locale say: separators, grouping sizes, and the
// sign affixes around the number one.
TEST(KeptLocale, NumberSymbolsAreIcusInEveryLocale) {
    std::vector<std::string> tags = available_tags();
    for (const char* base : {"en", "ar", "fa", "hi", "bn", "my", "zh", "th"})
        for (const char* nu : {"arab", "arabext", "latn", "deva", "beng", "mymr", "hanidec", "thai", "roman"})
            tags.push_back(std::string(base) + "-u-nu-" + nu);
    ASSERT_GT(tags.size(), 700u);
    for (const std::string& tag : tags) {
        auto data = kept(tag);
        ASSERT_TRUE(data) << tag;
        const auto symbols = data->number_symbols();
        ASSERT_TRUE(symbols) << tag;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::NumberingSystem> ns(icu::NumberingSystem::createInstance(data->locale(), status));
        const icu::DecimalFormatSymbols dfs(data->locale(), *ns, status);
        std::unique_ptr<icu::NumberFormat> nf(icu::NumberFormat::createInstance(data->locale(), status));
        ASSERT_TRUE(U_SUCCESS(status)) << tag;
        auto utf8 = [](const icu::UnicodeString& u) {
            std::string out;
            return u.toUTF8String(out);
        };
        EXPECT_EQ(symbols->numbering_system, ns->getName()) << tag;
        EXPECT_EQ(symbols->digits.has_value(), !ns->isAlgorithmic()) << tag;
        EXPECT_EQ(symbols->decimal, utf8(dfs.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol))) << tag;
        EXPECT_EQ(symbols->grouping, utf8(dfs.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol))) << tag;
        // An algorithmic system's format is no decimal format: no grouping.
        const auto* df = dynamic_cast<const icu::DecimalFormat*>(nf.get());
        const bool grouped = df && df->isGroupingUsed();
        EXPECT_EQ(symbols->primary_group, grouped ? df->getGroupingSize() : 0) << tag;
        EXPECT_EQ(symbols->secondary_group, grouped ? std::max(df->getSecondaryGroupingSize(), 0) : 0) << tag;
        const auto signs = icu::number::NumberFormatter::withLocale(data->locale()).sign(UNUM_SIGN_ALWAYS);
        const std::string one = utf8(dfs.getSymbol(icu::DecimalFormatSymbols::kOneDigitSymbol));
        EXPECT_EQ(symbols->minus_prefix + one + symbols->minus_suffix,
                  utf8(signs.formatInt(-1, status).toString(status))) << tag;
        EXPECT_EQ(symbols->plus_prefix + one + symbols->plus_suffix, utf8(signs.formatInt(1, status).toString(status)))
            << tag;
    }
}

// A date pattern is read from the data, not from a date format built for it:
// in every locale ICU has, under calendar keywords too, it is the pattern of
// the format that ICU builds for the style.
TEST(KeptLocale, DatePatternsAreIcusInEveryLocale) {
    std::vector<std::string> tags = available_tags();
    for (const char* base : {"en", "ar", "fa", "he", "ja", "th", "zh", "am", "hi", "ko", "ar-SA", "fa-AF", "dz"})
        for (const char* ca : {"buddhist", "chinese", "coptic", "dangi", "ethiopic", "ethioaa", "gregory", "hebrew",
                               "indian", "islamic", "islamic-civil", "islamic-umalqura", "islamic-tbla", "iso8601",
                               "japanese", "persian", "roc", "nonsense"})
            tags.push_back(std::string(base) + "-u-ca-" + ca);
    ASSERT_GT(tags.size(), 900u);
    for (const std::string& tag : tags) {
        auto data = kept(tag);
        ASSERT_TRUE(data) << tag;
        for (auto style : {icu::DateFormat::kLong, icu::DateFormat::kMedium, icu::DateFormat::kShort}) {
            std::unique_ptr<icu::DateFormat> df(icu::DateFormat::createDateInstance(style, data->locale()));
            icu::UnicodeString want;
            dynamic_cast<icu::SimpleDateFormat&>(*df).toPattern(want);
            UErrorCode status = U_ZERO_ERROR;
            EXPECT_EQ(data->date_pattern(style, status), want) << tag << " " << style;
            EXPECT_TRUE(U_SUCCESS(status)) << tag;
        }
    }
}
