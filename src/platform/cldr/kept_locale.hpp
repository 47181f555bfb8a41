// For the ICU-facing .cpp files of this library only: what one locale's data
// give every date, time and number formatter built for it (its date patterns,
// the pattern generator's answers, its number symbols), learned at the first
// formatter of the locale and kept while anything holds them, plus a few
// hundred locales more. A formatter met first (a cache miss) then costs about
// what ICU's own construction of it costs, instead of also building ICU's
// pattern generator or a throwaway date format only to read a pattern.
// Callers outside the library hold a locale's data through kept_data.hpp.
#pragma once

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numsys.h>
#include <unicode/udat.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/cldr/kept_data.hpp"
#include "platform/cldr/locale.hpp"
#include "platform/cldr/locale_format.hpp"

namespace zelto::platform::cldr::detail {

// Every answer is what a fresh ICU object of the locale gives, so a formatter
// built from kept answers writes what one built from fresh ones writes. The
// answers are made under the entry's lock (ICU's pattern generator is not
// safe to share between threads) and a failure is not kept. The pattern
// generator (about 40 KB, most of a locale's data) is needed only for an
// answer not yet kept: the few most recently made stay, so that the first
// formatters of a locale share one, and the rest let theirs go.
class KeptLocale {
public:
    // `tag` is the identifier as written, the key of the entry.
    KeptLocale(std::string tag, icu::Locale locale) : tag_(std::move(tag)), locale_(std::move(locale)) {}
    KeptLocale(const KeptLocale&) = delete;
    KeptLocale& operator=(const KeptLocale&) = delete;

    // The ICU locale, its numbering system checked (icu_locale_for_numbers).
    [[nodiscard]] const icu::Locale& locale() const { return locale_; }

    // The pattern of DateFormat::createDateInstance(style) (short, medium or
    // long); U_MISSING_RESOURCE_ERROR where that is no SimpleDateFormat.
    [[nodiscard]] icu::UnicodeString date_pattern(icu::DateFormat::EStyle style, UErrorCode& status);
    // The pattern generator's best pattern for a skeleton, its skeleton of a
    // pattern, and its date-time pattern (the glue of a date and a time) of a
    // style (short, medium or long).
    [[nodiscard]] icu::UnicodeString best_pattern(const icu::UnicodeString& skeleton, UErrorCode& status);
    [[nodiscard]] icu::UnicodeString skeleton(const icu::UnicodeString& pattern, UErrorCode& status);
    [[nodiscard]] icu::UnicodeString date_time_glue(UDateFormatStyle style, UErrorCode& status);
    // What load_number_symbols gives for the locale.
    [[nodiscard]] zelto::expected<NumberSymbols, NumberFormatError> number_symbols();
    // The ten digits of the locale's numbering system (those of
    // number_symbols), told without making the symbols; none for an
    // algorithmic system or where it cannot be loaded.
    [[nodiscard]] std::optional<std::array<std::string, 10>> decimal_digits();
    // The symbols every number formatter of the locale would load for itself
    // (DecimalFormatSymbols of the locale and its numbering system), made at
    // the second request (or with number_symbols) and then never changed:
    // the first formatter of a locale loads its own, as ICU's construction
    // does, so a locale met once costs no more than that. Null before, and
    // where they cannot be had.
    [[nodiscard]] std::shared_ptr<const icu::DecimalFormatSymbols> decimal_symbols();

private:
    using Answers = std::vector<std::pair<icu::UnicodeString, icu::UnicodeString>>;
    // The generator, kept or made again, having answered what every
    // date-time formatter of the locale asks (see answer_usual); null on
    // failure. Under mutex_.
    std::shared_ptr<icu::DateTimePatternGenerator> generator(UErrorCode& status);
    void answer_usual(icu::DateTimePatternGenerator& gen);
    // The kept answer to `asked`, or `answer(generator)` kept (at most 16 of
    // each list: an era form's skeleton is its date pattern's). Under mutex_.
    template <class Answer>
    icu::UnicodeString answered(Answers& answers, const icu::UnicodeString& asked, UErrorCode& status,
                                Answer&& answer);
    const icu::NumberingSystem* numbering_system(UErrorCode& status);  // under mutex_
    std::shared_ptr<const icu::DecimalFormatSymbols> symbols_locked();  // under mutex_

    const std::string tag_;
    const icu::Locale locale_;
    std::mutex mutex_;
    std::array<std::optional<icu::UnicodeString>, 3> date_patterns_;  // by style: long, medium, short
    std::weak_ptr<icu::DateTimePatternGenerator> generator_;
    // The few skeletons a locale's formatters ask for (a time with or without
    // its zone, a year with its era) and the patterns whose skeleton they
    // ask for, in the order first asked.
    Answers best_patterns_;
    Answers skeletons_;
    std::array<std::optional<icu::UnicodeString>, 3> glues_;
    std::optional<NumberSymbols> number_symbols_;
    std::unique_ptr<icu::NumberingSystem> numbering_system_;      // set once, under mutex_
    std::shared_ptr<const icu::DecimalFormatSymbols> decimal_symbols_;  // set once, under mutex_
    std::uint32_t symbol_requests_ = 0;
};

// The kept data of the locale: the entry that a holder keeps alive or one of
// the kept_locale_bound most recently asked for, else made (and kept), or the
// ICU error name where its identifier or numbering system cannot be loaded at
// all. One entry per identifier lives at a time. Safe from many threads.
[[nodiscard]] zelto::expected<std::shared_ptr<KeptLocale>, std::string> kept_locale(const Locale& locale);

// load_number_symbols's answer, made afresh (for KeptLocale) with the
// locale's numbering system and, where they could be had, its symbols.
[[nodiscard]] zelto::expected<NumberSymbols, NumberFormatError> make_number_symbols(
    const icu::Locale& locale, const icu::NumberingSystem& ns, const icu::DecimalFormatSymbols* symbols);

}  // namespace zelto::platform::cldr::detail
