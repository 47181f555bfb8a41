#include "platform/cldr/kept_locale.hpp"

#include <unicode/calendar.h>
#include <unicode/dcfmtsym.h>
#include <unicode/numberformatter.h>
#include <unicode/numsys.h>
#include <unicode/resbund.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <unordered_map>

#include "base/bounded_cache.hpp"
#include "platform/cldr/icu_locale.hpp"

namespace zelto::platform::cldr::detail {

namespace {

// The slot of a style of the three a formatter uses (long, medium, short).
std::size_t style_slot(int style) { return std::size_t(std::clamp(style - int(icu::DateFormat::kLong), 0, 2)); }

// The date pattern of the style read where a date format of the locale reads
// it (the DateTimePatterns of the calendar the locale takes, else the
// Gregorian ones; the date styles follow the four time styles; an entry with
// its numbering override is a pair), without building the format and its
// symbols; none where the data hold no such pattern. The lookup that falls
// back through the locale's parents key by key is ICU's internal API in its
// public header, the one its date formats read with.
std::optional<icu::UnicodeString> read_date_pattern(const icu::Locale& locale, icu::DateFormat::EStyle style) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(*icu::TimeZone::getGMT(), locale, status));
    if (U_FAILURE(status) || !calendar) return std::nullopt;
    const std::string type = calendar->getType();
    icu::ResourceBundle bundle(nullptr, icu::Locale(locale.getBaseName()), status);
    if (U_FAILURE(status)) return std::nullopt;
    std::optional<icu::ResourceBundle> patterns;
    if (type != "gregorian") {
        const std::string path = "calendar/" + type + "/DateTimePatterns";
        patterns = bundle.getWithFallback(path.c_str(), status);
    }
    if (type == "gregorian" || status == U_MISSING_RESOURCE_ERROR) {
        status = U_ZERO_ERROR;
        patterns = bundle.getWithFallback("calendar/gregorian/DateTimePatterns", status);
    }
    if (U_FAILURE(status) || patterns->getSize() < 9) return std::nullopt;
    const icu::ResourceBundle entry = patterns->get(int32_t(style) + 4, status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString text;
    if (entry.getType() == URES_STRING) text = entry.getString(status);
    else if (entry.getType() == URES_ARRAY) text = entry.getStringEx(int32_t(0), status);
    else return std::nullopt;
    if (U_FAILURE(status)) return std::nullopt;
    return text;
}

}  // namespace

icu::UnicodeString KeptLocale::date_pattern(icu::DateFormat::EStyle style, UErrorCode& status) {
    if (U_FAILURE(status)) return {};
    std::lock_guard lock(mutex_);
    std::optional<icu::UnicodeString>& kept = date_patterns_[style_slot(style)];
    if (!kept) kept = read_date_pattern(locale_, style);
    if (!kept) {
        std::unique_ptr<icu::DateFormat> df(icu::DateFormat::createDateInstance(style, locale_));
        const auto* sdf = dynamic_cast<const icu::SimpleDateFormat*>(df.get());
        if (!sdf) {
            status = U_MISSING_RESOURCE_ERROR;
            return {};
        }
        sdf->toPattern(kept.emplace());
    }
    return *kept;
}

std::shared_ptr<icu::DateTimePatternGenerator> KeptLocale::generator(UErrorCode& status) {
    // The most recently made generators, by identifier: one made for an entry
    // that has since given way serves the entry made again. Only the one live
    // entry of an identifier uses it, under its lock. Never destroyed.
    static auto& recent = *new base::BoundedCache<icu::DateTimePatternGenerator>(kept_generator_bound);
    if (auto gen = generator_.lock()) return gen;
    auto gen = recent.find(tag_);
    if (!gen) {
        gen.reset(icu::DateTimePatternGenerator::createInstance(locale_, status));
        if (U_SUCCESS(status) && !gen) status = U_MEMORY_ALLOCATION_ERROR;
        if (U_FAILURE(status)) return nullptr;
        gen = recent.insert(tag_, std::move(gen));
    }
    generator_ = gen;
    answer_usual(*gen);
    return gen;
}

void KeptLocale::answer_usual(icu::DateTimePatternGenerator& gen) {
    // Only the few most recent generators stay: a date-time formatter of a
    // locale met earlier, with another length or zone name than those built
    // so far, would build the generator again (some 300 us) to ask one of
    // these. They are answered together, for a few microseconds, whenever the
    // generator is at hand.
    static const icu::UnicodeString usual[] = {u"jms", u"jmsz", u"jmszzzz", u"Gy"};
    for (const icu::UnicodeString& skeleton : usual) {
        if (std::ranges::any_of(best_patterns_, [&](const auto& kept) { return kept.first == skeleton; })) continue;
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString pattern = gen.getBestPattern(skeleton, status);
        if (U_SUCCESS(status) && best_patterns_.size() < 16) best_patterns_.emplace_back(skeleton, std::move(pattern));
    }
    for (const UDateFormatStyle style : {UDAT_LONG, UDAT_MEDIUM, UDAT_SHORT}) {
        std::optional<icu::UnicodeString>& kept = glues_[style_slot(style)];
        if (kept) continue;
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString glue = gen.getDateTimeFormat(style, status);
        if (U_SUCCESS(status)) kept = std::move(glue);
    }
}

template <class Answer>
icu::UnicodeString KeptLocale::answered(Answers& answers, const icu::UnicodeString& asked, UErrorCode& status,
                                        Answer&& answer) {
    for (const auto& [question, kept] : answers)
        if (question == asked) return kept;
    auto gen = generator(status);
    if (!gen) return {};
    icu::UnicodeString out = answer(*gen);
    if (U_SUCCESS(status) && answers.size() < 16) answers.emplace_back(asked, out);
    return out;
}

icu::UnicodeString KeptLocale::best_pattern(const icu::UnicodeString& skeleton, UErrorCode& status) {
    if (U_FAILURE(status)) return {};
    std::lock_guard lock(mutex_);
    return answered(best_patterns_, skeleton, status,
                    [&](icu::DateTimePatternGenerator& gen) { return gen.getBestPattern(skeleton, status); });
}

icu::UnicodeString KeptLocale::skeleton(const icu::UnicodeString& pattern, UErrorCode& status) {
    if (U_FAILURE(status)) return {};
    std::lock_guard lock(mutex_);
    return answered(skeletons_, pattern, status,
                    [&](icu::DateTimePatternGenerator& gen) { return gen.getSkeleton(pattern, status); });
}

icu::UnicodeString KeptLocale::date_time_glue(UDateFormatStyle style, UErrorCode& status) {
    if (U_FAILURE(status)) return {};
    std::lock_guard lock(mutex_);
    std::optional<icu::UnicodeString>& kept = glues_[style_slot(style)];
    if (!kept) {
        auto gen = generator(status);
        if (!gen) return {};
        icu::UnicodeString glue = gen->getDateTimeFormat(style, status);
        if (U_FAILURE(status)) return {};
        kept = std::move(glue);
    }
    return *kept;
}

const icu::NumberingSystem* KeptLocale::numbering_system(UErrorCode& status) {
    if (!numbering_system_) {
        numbering_system_.reset(icu::NumberingSystem::createInstance(locale_, status));
        if (U_SUCCESS(status) && !numbering_system_) status = U_MEMORY_ALLOCATION_ERROR;
        if (U_FAILURE(status)) numbering_system_.reset();
    }
    return numbering_system_.get();
}

std::shared_ptr<const icu::DecimalFormatSymbols> KeptLocale::symbols_locked() {
    if (decimal_symbols_) return decimal_symbols_;
    UErrorCode status = U_ZERO_ERROR;
    const icu::NumberingSystem* ns = numbering_system(status);
    if (!ns) return nullptr;
    auto symbols = std::make_shared<icu::DecimalFormatSymbols>(locale_, *ns, status);
    if (U_FAILURE(status)) return nullptr;
    decimal_symbols_ = std::move(symbols);
    return decimal_symbols_;
}

zelto::expected<NumberSymbols, NumberFormatError> KeptLocale::number_symbols() {
    std::lock_guard lock(mutex_);
    if (!number_symbols_) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::NumberingSystem* ns = numbering_system(status);
        if (!ns) return zelto::unexpected(NumberFormatError{u_errorName(status)});
        auto made = make_number_symbols(locale_, *ns, symbols_locked().get());
        if (!made) return made;
        number_symbols_ = std::move(*made);
    }
    return *number_symbols_;
}

std::optional<std::array<std::string, 10>> KeptLocale::decimal_digits() {
    std::lock_guard lock(mutex_);
    UErrorCode status = U_ZERO_ERROR;
    const icu::NumberingSystem* ns = numbering_system(status);
    return ns ? detail::decimal_digits(*ns) : std::nullopt;
}

std::shared_ptr<const icu::DecimalFormatSymbols> KeptLocale::decimal_symbols() {
    std::lock_guard lock(mutex_);
    if (!decimal_symbols_ && symbol_requests_++ == 0) return nullptr;
    return symbols_locked();
}

namespace {

// The live entries by identifier, each found while anything holds it (a kept
// formatter, or the strong holds of the most recently asked for), so that one
// entry per identifier lives at a time.
class LocaleStore {
public:
    std::shared_ptr<KeptLocale> find(const std::string& tag) {
        std::shared_ptr<KeptLocale> found;
        {
            std::lock_guard lock(mutex_);
            if (auto it = live_.find(tag); it != live_.end()) found = it->second.lock();
        }
        if (found) recent_.insert(tag, found);
        return found;
    }

    // The entry made, or the one that another thread kept meanwhile.
    std::shared_ptr<KeptLocale> keep(const std::string& tag, std::shared_ptr<KeptLocale> made) {
        {
            std::lock_guard lock(mutex_);
            std::weak_ptr<KeptLocale>& slot = live_[tag];
            if (auto other = slot.lock())
                made = std::move(other);
            else
                slot = made;
            // Identifiers whose entries died are let go now and then, so the
            // map stays within twice the live entries.
            if (live_.size() >= prune_at_) {
                std::erase_if(live_, [](const auto& entry) { return entry.second.expired(); });
                prune_at_ = std::max(2 * live_.size(), 2 * kept_locale_bound);
            }
        }
        recent_.insert(tag, made);
        return made;
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::weak_ptr<KeptLocale>> live_;
    std::size_t prune_at_ = 2 * kept_locale_bound;
    base::BoundedCache<KeptLocale> recent_{kept_locale_bound};
};

}  // namespace

zelto::expected<std::shared_ptr<KeptLocale>, std::string> kept_locale(const Locale& locale) {
    // By the identifier as written: one text per locale, keywords included.
    // Never destroyed: a thread may still format while the process exits.
    static auto& store = *new LocaleStore();
    std::string tag = write_locale(locale);
    if (auto found = store.find(tag)) return found;
    auto icu_locale = icu_locale_for_numbers(locale);
    if (!icu_locale) return zelto::unexpected(std::move(icu_locale).error());
    return store.keep(tag, std::make_shared<KeptLocale>(tag, std::move(*icu_locale)));
}

zelto::expected<NumberSymbols, NumberFormatError> make_number_symbols(const icu::Locale& icu_locale,
                                                                      const icu::NumberingSystem& ns,
                                                                      const icu::DecimalFormatSymbols* symbols) {
    auto icu_error = [](UErrorCode status) { return zelto::unexpected(NumberFormatError{u_errorName(status)}); };
    UErrorCode status = U_ZERO_ERROR;
    NumberSymbols out;
    out.numbering_system = ns.getName();
    out.digits = decimal_digits(ns);
    // What the locale's decimal formatter writes with its signs shown: the
    // sign affixes around the number one, and the separators and grouping of
    // a long number. The formatter is built once for the three (threshold
    // one), without a symbols object or a second formatter of our own.
    auto f = icu::number::NumberFormatter::withLocale(icu_locale).sign(UNUM_SIGN_ALWAYS).threshold(1);
    if (symbols) f = f.symbols(*symbols);
    // An algorithmic system's formatter writes the Latin digits.
    static const std::array<std::string, 10> latin = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    const std::array<std::string, 10>& digits = out.digits ? *out.digits : latin;
    for (int sign = 0; sign < 2; ++sign) {
        status = U_ZERO_ERROR;
        const std::string text = utf8(f.formatInt(sign == 0 ? -1 : 1, status).toString(status));
        if (U_FAILURE(status)) return icu_error(status);
        const std::size_t at = text.find(digits[1]);
        if (at == std::string::npos) return icu_error(U_INTERNAL_PROGRAM_ERROR);
        (sign == 0 ? out.minus_prefix : out.plus_prefix) = text.substr(0, at);
        (sign == 0 ? out.minus_suffix : out.plus_suffix) = text.substr(at + digits[1].size());
    }
    status = U_ZERO_ERROR;
    const std::string text = utf8(f.formatDecimal("1234567890.5", status).toString(status));
    if (U_FAILURE(status)) return icu_error(status);
    const DigitCut cut = cut_at_digits(text, digits);
    const auto grouping = cut.values == std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 5} ? grouping_of(cut, 10)
                                                                                        : std::nullopt;
    if (!grouping || grouping->separator.empty()) {
        // A number written otherwise, or not grouped: the symbols themselves.
        std::optional<icu::DecimalFormatSymbols> own;
        if (!symbols) {
            own.emplace(icu_locale, ns, status);
            if (U_FAILURE(status)) return icu_error(status);
            symbols = &*own;
        }
        out.decimal = utf8(symbols->getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
        out.grouping = utf8(symbols->getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
    } else {
        out.decimal = cut.gaps[10];
        out.grouping = grouping->separator;
    }
    // An algorithmic system's text is not read; its grouping is none, as
    // its formatter's.
    if (grouping && out.digits) {
        const auto clamp = [](int v) { return std::uint8_t(std::clamp(v, 0, 255)); };
        out.primary_group = clamp(grouping->primary);
        // Groups above the lowest are counted only where they differ from it.
        out.secondary_group = clamp(grouping->secondary == grouping->primary ? 0 : grouping->secondary);
    }
    return out;
}

}  // namespace zelto::platform::cldr::detail

namespace zelto::platform::cldr {

LocaleDataHold hold_locale_data(const Locale& locale) {
    auto kept = detail::kept_locale(locale);
    return kept ? LocaleDataHold(std::move(*kept)) : nullptr;
}

}  // namespace zelto::platform::cldr
