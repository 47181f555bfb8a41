#include "platform/cldr/decimal_format.hpp"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/numsys.h>
#include <unicode/unistr.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>

namespace zelto::platform::cldr {

namespace number = icu::number;

namespace {

// ICU refuses fraction digits and integer widths above this.
constexpr int icu_digit_limit = 999;
// Shapes kept per formatter beyond the preallocated common ones.
constexpr std::size_t max_extra_shapes = 64;
// Fraction-digit counts 0..7 without leading zeros cover nearly every value.
constexpr int common_fractions = 8;

struct Shape {
    int fraction = 0;
    int integer_width = 0;  // 0: the locale's default (no zero fill)
    friend bool operator<(const Shape& a, const Shape& b) {
        return a.fraction != b.fraction ? a.fraction < b.fraction : a.integer_width < b.integer_width;
    }
};

}  // namespace

struct DecimalFormatter::Impl {
    number::LocalizedNumberFormatter base;
    // Built on first use; published with release order and read with acquire.
    std::array<std::atomic<const number::LocalizedNumberFormatter*>, common_fractions> common{};
    std::array<std::unique_ptr<const number::LocalizedNumberFormatter>, common_fractions> common_owned;
    std::mutex mutex;
    std::map<Shape, std::unique_ptr<const number::LocalizedNumberFormatter>> extra;

    number::LocalizedNumberFormatter derive(Shape s) const {
        number::LocalizedNumberFormatter f = base.precision(number::Precision::minMaxFraction(s.fraction, s.fraction));
        if (s.integer_width > 0) f = f.integerWidth(number::IntegerWidth::zeroFillTo(s.integer_width));
        return f;
    }

    // A formatter for the shape, or null when the bound is reached (the caller
    // then formats with a formatter of its own).
    const number::LocalizedNumberFormatter* get(Shape s) {
        if (s.integer_width == 0 && s.fraction < common_fractions) {
            auto& slot = common[std::size_t(s.fraction)];
            if (const auto* f = slot.load(std::memory_order_acquire)) return f;
            std::lock_guard lock(mutex);
            if (const auto* f = slot.load(std::memory_order_relaxed)) return f;
            auto owned = std::make_unique<const number::LocalizedNumberFormatter>(derive(s));
            slot.store(owned.get(), std::memory_order_release);
            common_owned[std::size_t(s.fraction)] = std::move(owned);
            return common_owned[std::size_t(s.fraction)].get();
        }
        std::lock_guard lock(mutex);
        auto it = extra.find(s);
        if (it != extra.end()) return it->second.get();
        if (extra.size() >= max_extra_shapes) return nullptr;
        auto [pos, inserted] = extra.emplace(s, std::make_unique<const number::LocalizedNumberFormatter>(derive(s)));
        return pos->second.get();
    }
};

namespace {

zelto::expected<number::LocalizedNumberFormatter, NumberFormatError> make_base(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    // Building the numbering system first tells whether the data know it.
    std::unique_ptr<icu::NumberingSystem> ns(icu::NumberingSystem::createInstance(locale, status));
    if (U_FAILURE(status) || !ns) return zelto::unexpected(NumberFormatError{u_errorName(status)});
    number::LocalizedNumberFormatter f = number::NumberFormatter::withLocale(locale);
    // Formatting a sample finds data failures now rather than at first use.
    status = U_ZERO_ERROR;
    f.formatDecimal("0", status);
    if (U_FAILURE(status)) return zelto::unexpected(NumberFormatError{u_errorName(status)});
    return f;
}

}  // namespace

zelto::expected<DecimalFormatter, NumberFormatError> DecimalFormatter::create(const Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string tag = write_locale(locale);
    icu::Locale icu_locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status)) return zelto::unexpected(NumberFormatError{u_errorName(status)});
    auto base = make_base(icu_locale);
    if (!base && locale.unicode_keyword("nu")) {
        // A numbering system the data lack falls back to the locale's default.
        status = U_ZERO_ERROR;
        icu_locale.setUnicodeKeywordValue("nu", nullptr, status);
        if (U_SUCCESS(status)) base = make_base(icu_locale);
    }
    if (!base) return zelto::unexpected(std::move(base).error());
    DecimalFormatter out;
    out.impl_ = std::make_shared<Impl>();
    out.impl_->base = std::move(*base);
    return out;
}

zelto::expected<void, NumberFormatError> DecimalFormatter::format_to(const Decimal& value, std::string& out) const {
    const int fraction = -value.lower();
    // Leading zeros of the written value are kept by pinning the width.
    int integer_width = 0;
    if (value.upper() > 0 && value.digit_at(value.upper()) == 0) integer_width = value.upper() + 1;
    if (fraction > icu_digit_limit || integer_width > icu_digit_limit)
        return zelto::unexpected(NumberFormatError{"Magnitude or number of digits exceeded"});
    const Shape shape{fraction, integer_width};
    const number::LocalizedNumberFormatter* f = impl_->get(shape);
    std::optional<number::LocalizedNumberFormatter> own;
    if (!f) f = &own.emplace(impl_->derive(shape));
    const std::string text = value.to_string();
    UErrorCode status = U_ZERO_ERROR;
    number::FormattedNumber formatted = f->formatDecimal(icu::StringPiece(text.data(), int32_t(text.size())), status);
    if (U_FAILURE(status)) return zelto::unexpected(NumberFormatError{u_errorName(status)});
    icu::UnicodeString u = formatted.toTempString(status);
    if (U_FAILURE(status)) return zelto::unexpected(NumberFormatError{u_errorName(status)});
    u.toUTF8String(out);
    return {};
}

zelto::expected<std::string, NumberFormatError> DecimalFormatter::format(const Decimal& value) const {
    std::string out;
    auto r = format_to(value, out);
    if (!r) return zelto::unexpected(std::move(r).error());
    return out;
}

}  // namespace zelto::platform::cldr
