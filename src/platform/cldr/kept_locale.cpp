#include "platform/cldr/kept_locale.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>
#include <unicode/numsys.h>
#include <unicode/smpdtfmt.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <unordered_map>

#include "base/bounded_cache.hpp"
#include "platform/cldr/icu_locale.hpp"

namespace zelto::platform::cldr::detail {

namespace {

// The slot of a style of the three a formatter uses (long, medium, short).
std::size_t style_slot(int style) { return std::size_t(std::clamp(style - int(icu::DateFormat::kLong), 0, 2)); }

}  // namespace

icu::UnicodeString KeptLocale::date_pattern(icu::DateFormat::EStyle style, UErrorCode& status) {
    if (U_FAILURE(status)) return {};
    std::lock_guard lock(mutex_);
    std::optional<icu::UnicodeString>& kept = date_patterns_[style_slot(style)];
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
    return gen;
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

zelto::expected<NumberSymbols, NumberFormatError> KeptLocale::number_symbols() {
    std::lock_guard lock(mutex_);
    if (!number_symbols_) {
        auto made = make_number_symbols(locale_);
        if (!made) return made;
        number_symbols_ = std::move(*made);
    }
    return *number_symbols_;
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

zelto::expected<NumberSymbols, NumberFormatError> make_number_symbols(const icu::Locale& icu_locale) {
    auto icu_error = [](UErrorCode status) { return zelto::unexpected(NumberFormatError{u_errorName(status)}); };
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberingSystem> ns(icu::NumberingSystem::createInstance(icu_locale, status));
    if (U_FAILURE(status) || !ns) return icu_error(status);
    icu::DecimalFormatSymbols symbols(icu_locale, *ns, status);
    if (U_FAILURE(status)) return icu_error(status);
    NumberSymbols out;
    out.numbering_system = ns->getName();
    out.decimal = utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    out.grouping = utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
    if (!ns->isAlgorithmic() && ns->getRadix() == 10) {
        const icu::UnicodeString desc = ns->getDescription();
        std::array<std::string, 10> digits;
        int32_t i = 0;
        for (int d = 0; d < 10 && i < desc.length(); ++d) {
            const UChar32 c = desc.char32At(i);
            digits[std::size_t(d)] = utf8(icu::UnicodeString(c));
            i += U16_LENGTH(c);
        }
        out.digits = std::move(digits);
    }
    // The sign affixes as the formatter writes them around the number one.
    auto f = icu::number::NumberFormatter::withLocale(icu_locale).sign(UNUM_SIGN_ALWAYS);
    const std::string one = utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kOneDigitSymbol));
    for (int sign = 0; sign < 2; ++sign) {
        status = U_ZERO_ERROR;
        const std::string text = utf8(f.formatInt(sign == 0 ? -1 : 1, status).toString(status));
        if (U_FAILURE(status)) return icu_error(status);
        const std::size_t at = text.find(one);
        if (at == std::string::npos) return icu_error(U_INTERNAL_PROGRAM_ERROR);
        (sign == 0 ? out.minus_prefix : out.plus_prefix) = text.substr(0, at);
        (sign == 0 ? out.minus_suffix : out.plus_suffix) = text.substr(at + one.size());
    }
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> nf(icu::NumberFormat::createInstance(icu_locale, status));
    if (U_FAILURE(status) || !nf) return icu_error(status);
    if (const auto* df = dynamic_cast<const icu::DecimalFormat*>(nf.get()); df && df->isGroupingUsed()) {
        const auto clamp = [](int32_t v) { return std::uint8_t(std::clamp(v, 0, 255)); };
        out.primary_group = clamp(df->getGroupingSize());
        out.secondary_group = clamp(df->getSecondaryGroupingSize());
        out.minimum_grouping = clamp(df->getMinimumGroupingDigits());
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
