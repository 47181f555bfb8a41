#include "platform/cldr/kept_locale.hpp"

#include <unicode/calendar.h>
#include <unicode/dcfmtsym.h>
#include <unicode/numberformatter.h>
#include <unicode/numsys.h>
#include <unicode/resbund.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>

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

icu::DateTimePatternGenerator* KeptLocale::generator(UErrorCode& status) {
    if (!generator_) {
        generator_.reset(icu::DateTimePatternGenerator::createInstance(locale_, status));
        if (U_SUCCESS(status) && !generator_) status = U_MEMORY_ALLOCATION_ERROR;
        if (U_FAILURE(status)) generator_.reset();
    }
    return generator_.get();
}

icu::UnicodeString KeptLocale::best_pattern(const icu::UnicodeString& skeleton, UErrorCode& status) {
    if (U_FAILURE(status)) return {};
    std::lock_guard lock(mutex_);
    for (const auto& [asked, best] : best_patterns_)
        if (asked == skeleton) return best;
    icu::DateTimePatternGenerator* gen = generator(status);
    if (!gen) return {};
    icu::UnicodeString best = gen->getBestPattern(skeleton, status);
    // Past the few that formatters ask for (an era form's skeleton is the
    // date pattern's), answers are not kept.
    if (U_SUCCESS(status) && best_patterns_.size() < 16) best_patterns_.emplace_back(skeleton, best);
    return best;
}

icu::UnicodeString KeptLocale::skeleton(const icu::UnicodeString& pattern, UErrorCode& status) {
    if (U_FAILURE(status)) return {};
    std::lock_guard lock(mutex_);
    icu::DateTimePatternGenerator* gen = generator(status);
    return gen ? gen->getSkeleton(pattern, status) : icu::UnicodeString();
}

icu::UnicodeString KeptLocale::date_time_glue(UDateFormatStyle style, UErrorCode& status) {
    if (U_FAILURE(status)) return {};
    std::lock_guard lock(mutex_);
    std::optional<icu::UnicodeString>& kept = glues_[style_slot(style)];
    if (!kept) {
        icu::DateTimePatternGenerator* gen = generator(status);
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

bool KeptLocale::has_decimal_digits() {
    std::lock_guard lock(mutex_);
    UErrorCode status = U_ZERO_ERROR;
    const icu::NumberingSystem* ns = numbering_system(status);
    return ns && decimal_digits(*ns).has_value();
}

std::shared_ptr<const icu::DecimalFormatSymbols> KeptLocale::decimal_symbols() {
    std::lock_guard lock(mutex_);
    if (!decimal_symbols_ && symbol_requests_++ == 0) return nullptr;
    return symbols_locked();
}

zelto::expected<std::shared_ptr<KeptLocale>, std::string> kept_locale(const Locale& locale) {
    // By the identifier as written: one text per locale, keywords included.
    // Never destroyed: a thread may still format while the process exits.
    static auto& kept = *new base::BoundedCache<KeptLocale>(kept_locale_bound);
    const std::string tag = write_locale(locale);
    if (auto found = kept.find(tag)) return found;
    auto icu_locale = icu_locale_for_numbers(locale);
    if (!icu_locale) return zelto::unexpected(std::move(icu_locale).error());
    return kept.insert(tag, std::make_shared<KeptLocale>(std::move(*icu_locale)));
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
