#include "platform/cldr/decimal_format.hpp"

#include "platform/cldr/icu_locale.hpp"
#include "platform/cldr/kept_locale.hpp"
#include "platform/cldr/learned_writing.hpp"

#include "base/utf8.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/measunit.h>
#include <unicode/numsys.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zelto::platform::cldr {

namespace number = icu::number;

namespace {

// ICU refuses more fraction digits than this.
constexpr int icu_digit_limit = 999;
// Shapes kept per formatter beyond the preallocated common ones.
constexpr std::size_t max_extra_shapes = 64;
// Fraction-digit counts 0..7 cover nearly every value.
constexpr int common_fractions = 8;

struct Shape {
    int fraction = 0;
    friend bool operator<(const Shape& a, const Shape& b) { return a.fraction < b.fraction; }
};

// The locale's writing of a value as a fixed sign affix around grouped
// digits: what the formatter writes for plain, percent and currency values.
// It is read from what the formatter writes and used only when it writes a
// set of samples exactly as the formatter does (see learn_writing), so the
// text is the formatter's own without a call into it per value.
struct Writing {
    std::array<std::string, 10> digits;
    std::string decimal;
    std::string grouping;
    std::string positive_prefix, positive_suffix;
    std::string negative_prefix, negative_suffix;
    int primary = 0;       // digits in the lowest group; 0 for none
    int secondary = 0;     // digits in each higher group
    int min_grouping = 1;  // a number is grouped from primary + min_grouping - 1 integer digits on

    // Every written position, leading integer zeros dropped (at least one digit).
    void write(const Decimal& value, std::string& out) const {
        const bool negative = value.is_negative();
        out += negative ? negative_prefix : positive_prefix;
        int top = value.upper();
        while (top > 0 && value.digit_at(top) == 0) --top;
        const bool grouped = primary > 0 && top + 1 - primary >= min_grouping;
        for (int pos = top; pos >= 0; --pos) {
            out += digits[std::size_t(value.digit_at(pos))];
            if (grouped && pos > 0 && pos >= primary && (pos - primary) % secondary == 0) out += grouping;
        }
        if (value.lower() < 0) {
            out += decimal;
            for (int pos = -1; pos >= value.lower(); --pos) out += digits[std::size_t(value.digit_at(pos))];
        }
        out += negative ? negative_suffix : positive_suffix;
    }
};

// Values wider than this keep the formatter's own route, limits included.
constexpr int writing_max_width = 64;

// Calls through ICU before the writing is learned: learning formats about 60
// samples through ICU and builds the formatter of their fractions, which
// costs what about 90 calls through ICU cost (measured in instructions).
constexpr std::uint32_t calls_before_learning = 96;

}  // namespace

struct DecimalFormatter::Impl {
    // Unused itself: each shape's formatter is derived from it. ICU formats
    // a formatter's first calls along a slow route that builds, per call,
    // what a formatter builds once (about what the whole construction costs);
    // each shape's formatter builds it at its first call instead.
    number::LocalizedNumberFormatter base;
    // The locale's kept symbols, which each shape's formatter would otherwise
    // load at its first call (most of what building one costs); null where
    // they could not be had or are not the ones it loads, and then each
    // loads its own.
    std::shared_ptr<const icu::DecimalFormatSymbols> symbols;
    std::shared_ptr<detail::KeptLocale> kept;  // whose digits the writing is read with
    detail::LearnedInUse<Writing, calls_before_learning> writing;
    // Built on first use; published with release order and read with acquire.
    std::array<std::atomic<const number::LocalizedNumberFormatter*>, common_fractions> common{};
    std::array<std::unique_ptr<const number::LocalizedNumberFormatter>, common_fractions> common_owned;
    std::mutex mutex;
    std::map<Shape, std::unique_ptr<const number::LocalizedNumberFormatter>> extra;

    number::LocalizedNumberFormatter derive(Shape s) const {
        auto f = base.precision(number::Precision::minMaxFraction(s.fraction, s.fraction));
        return symbols ? std::move(f).symbols(*symbols) : f;
    }

    // A formatter for the shape, or null when the bound is reached (the caller
    // then formats with a formatter of its own).
    const number::LocalizedNumberFormatter* get(Shape s) {
        if (s.fraction < common_fractions) {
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

// Only the units the CLDR unit data name (and so hold, with the root's
// patterns at every width) are formatted, not ones the formatter could compose.
zelto::expected<icu::MeasureUnit, NumberFormatError> find_unit(const std::string& id) {
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureUnit unit = icu::MeasureUnit::forIdentifier(id.c_str(), status);
    if (U_FAILURE(status)) return zelto::unexpected(NumberFormatError{u_errorName(status)});
    const std::string type = unit.getType();
    if (type.empty())
        return zelto::unexpected(NumberFormatError{"U_MISSING_RESOURCE_ERROR"});
    return unit;
}

zelto::expected<number::LocalizedNumberFormatter, NumberFormatError> make_base(const detail::KeptLocale& kept,
                                                                               const NumberStyle& style) {
    UErrorCode status = U_ZERO_ERROR;
    number::LocalizedNumberFormatter f = number::NumberFormatter::withLocale(kept.locale());
    switch (style.kind) {
        case NumberStyle::Kind::plain: break;
        case NumberStyle::Kind::percent: f = f.unit(icu::NoUnit::percent()); break;
        case NumberStyle::Kind::currency: {
            icu::UnicodeString code = icu::UnicodeString::fromUTF8(style.code);
            icu::CurrencyUnit currency(code.getTerminatedBuffer(), status);
            if (U_FAILURE(status)) return zelto::unexpected(NumberFormatError{u_errorName(status)});
            f = f.unit(currency);
            break;
        }
        case NumberStyle::Kind::unit: {
            auto unit = find_unit(style.code);
            if (!unit) return zelto::unexpected(std::move(unit).error());
            f = f.unit(*unit).unitWidth(style.width == UnitWidth::long_    ? UNUM_UNIT_WIDTH_FULL_NAME
                                        : style.width == UnitWidth::short_ ? UNUM_UNIT_WIDTH_SHORT
                                                                           : UNUM_UNIT_WIDTH_NARROW);
            break;
        }
    }
    if (style.explicit_sign) f = f.sign(UNUM_SIGN_ALWAYS);
    // A threshold of one builds a formatter's data at its first call (the
    // setting is ICU's internal API, in its public header since ICU 60).
    return std::move(f).threshold(1);
}

// The formatter's text of a value through ICU, shape pinned as format_to does.
std::optional<std::string> icu_text(DecimalFormatter::Impl& impl, const Decimal& value);

// The samples a writing must write as the formatter does: integers of 1 to 22
// digits (every digit, every grouping length), both signs, zeros and
// fractions. The fractions are of two digits only, the shape most values
// take: fraction digits are written alike in every shape, and each shape is
// a formatter that ICU builds.
struct Samples {
    std::vector<Decimal> values;  // first "1", "12", ... of 1 to max_digits digits
    std::size_t probe = 0;        // the value the writing is read from
    static constexpr std::size_t max_digits = 22;
};

const Samples& samples() {
    static const Samples out = [] {
        Samples s;
        const std::string digits = "1234567890987654321012";
        for (std::size_t n = 1; n <= digits.size(); ++n) s.values.push_back(*Decimal::parse(digits.substr(0, n)));
        for (std::size_t n = 1; n <= digits.size(); ++n)
            s.values.push_back(*Decimal::parse("-" + digits.substr(digits.size() - n)));
        for (const char* v : {"0", "-0", "1000", "10000", "-1000", "100000", "0.00", "-0.00", "0.50", "-0.05",
                              "1234.57", "-1234567.89", "98765432109876.54", "0012.50"})
            s.values.push_back(*Decimal::parse(v));
        s.probe = s.values.size();
        s.values.push_back(*Decimal::parse("-1234567890.12"));
        return s;
    }();
    return out;
}

// The writing read from the formatter's texts of the samples (the sign
// affixes around "1" and the probe, its separators and grouping) with the
// digits of its numbering system, when it writes every sample as the
// formatter does. Units (whose words follow the value's plural form) and
// explicit signs are not learned (see create).
std::optional<Writing> learn_writing(DecimalFormatter::Impl& impl) {
    const auto digits = impl.kept->decimal_digits();
    if (!digits) return std::nullopt;
    const Samples& s = samples();
    std::vector<std::string> theirs;
    theirs.reserve(s.values.size());
    for (const Decimal& value : s.values) {
        auto text = icu_text(impl, value);
        if (!text) return std::nullopt;
        theirs.push_back(std::move(*text));
    }
    Writing w;
    w.digits = *digits;
    const detail::DigitCut one = detail::cut_at_digits(theirs[0], *digits);
    const detail::DigitCut probe = detail::cut_at_digits(theirs[s.probe], *digits);
    if (one.values != std::vector<int>{1} || probe.values != std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2})
        return std::nullopt;
    w.positive_prefix = one.gaps.front();
    w.positive_suffix = one.gaps.back();
    w.negative_prefix = probe.gaps.front();
    w.negative_suffix = probe.gaps.back();
    w.decimal = probe.gaps[10];
    const auto grouping = detail::grouping_of(probe, 10);
    if (!grouping) return std::nullopt;
    w.grouping = grouping->separator;
    w.primary = grouping->primary;
    w.secondary = grouping->secondary;
    if (w.primary > 0) {
        // The least grouping: the shortest integer sample written with a
        // separator between its digits (an affix may hold the same text).
        auto grouped = [&](std::size_t n) {
            const detail::DigitCut cut = detail::cut_at_digits(theirs[n - 1], *digits);
            return cut.gaps.size() == n + 1 &&
                   std::any_of(cut.gaps.begin() + 1, cut.gaps.end() - 1, [](const std::string& g) { return !g.empty(); });
        };
        std::size_t n = 1;
        while (n <= Samples::max_digits && !grouped(n)) ++n;
        w.min_grouping = int(n) - w.primary;
        if (n > Samples::max_digits || w.min_grouping < 1) return std::nullopt;
    }
    std::string ours;
    for (std::size_t k = 0; k < s.values.size(); ++k) {
        ours.clear();
        w.write(s.values[k], ours);
        if (ours != theirs[k]) return std::nullopt;
    }
    return w;
}

// A value that a 64-bit integer or a double holds exactly, so the formatter
// takes it without parsing decimal text. Every written position counts,
// leading zeros too: up to 18 digits fit an integer, and a double gives back
// any value of up to 15 digits as its shortest digits, which are the ones the
// formatter writes; the fraction digits are pinned by the shape, so trailing
// zeros stay. A negative zero keeps its sign only as decimal text.
struct Binary {
    bool is_integer;
    std::int64_t integer;
    double real;
};

std::optional<Binary> as_binary(const Decimal& value) {
    const int width = value.upper() - value.lower() + 1;
    if (width > 18 || (value.lower() < 0 && width > 15)) return std::nullopt;
    std::int64_t digits = 0;
    for (int pos = value.upper(); pos >= value.lower(); --pos) digits = digits * 10 + value.digit_at(pos);
    if (digits == 0 && value.is_negative()) return std::nullopt;
    if (value.is_negative()) digits = -digits;
    if (value.lower() == 0) return Binary{true, digits, 0};
    static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // Both operands are exact, and a division rounds once: the nearest double.
    return Binary{false, 0, double(digits) / powers[-value.lower()]};
}

}  // namespace

namespace detail {

std::optional<std::array<std::string, 10>> decimal_digits(const icu::NumberingSystem& ns) {
    if (ns.isAlgorithmic() || ns.getRadix() != 10) return std::nullopt;
    const icu::UnicodeString desc = ns.getDescription();
    std::array<std::string, 10> digits;
    int32_t i = 0;
    for (int d = 0; d < 10 && i < desc.length(); ++d) {
        const UChar32 c = desc.char32At(i);
        digits[std::size_t(d)] = utf8(icu::UnicodeString(c));
        i += U16_LENGTH(c);
    }
    return digits;
}

DigitCut cut_at_digits(std::string_view text, const std::array<std::string, 10>& digits) {
    DigitCut out;
    out.gaps.emplace_back();
    for (std::size_t i = 0; i < text.size();) {
        int found = -1;
        for (int d = 0; d < 10 && found < 0; ++d) {
            const std::string& digit = digits[std::size_t(d)];
            if (!digit.empty() && text.substr(i).starts_with(digit)) found = d;
        }
        if (found >= 0) {
            out.values.push_back(found);
            out.gaps.emplace_back();
            i += digits[std::size_t(found)].size();
        } else {
            out.gaps.back() += text[i++];
        }
    }
    return out;
}

std::optional<DigitGrouping> grouping_of(const DigitCut& cut, std::size_t integer_digits) {
    if (integer_digits == 0 || integer_digits >= cut.gaps.size()) return std::nullopt;
    DigitGrouping out;
    // The gap after an integer digit at position p (counted from the units)
    // holds the separator where the number is grouped at p.
    std::vector<int> grouped_at;
    for (std::size_t k = 1; k < integer_digits; ++k) {
        const std::string& gap = cut.gaps[k];
        if (gap.empty()) continue;
        if (!out.separator.empty() && gap != out.separator) return std::nullopt;
        out.separator = gap;
        grouped_at.insert(grouped_at.begin(), int(integer_digits - k));
    }
    if (grouped_at.empty()) return out;
    out.primary = grouped_at[0];
    out.secondary = grouped_at.size() > 1 ? grouped_at[1] - grouped_at[0] : out.primary;
    for (std::size_t k = 1; k < grouped_at.size(); ++k)
        if (grouped_at[k] - grouped_at[k - 1] != out.secondary) return std::nullopt;
    return out;
}

void append_utf8(const icu::UnicodeString& text, std::string& out) {
    const char16_t* units = text.getBuffer();
    const std::int32_t n = text.length();
    if (!units) return;
    std::int32_t ascii = 0;
    while (ascii < n && units[ascii] < 0x80) ++ascii;
    const std::size_t at = out.size();
    out.resize(at + std::size_t(ascii));
    std::copy_n(units, ascii, out.begin() + std::ptrdiff_t(at));
    for (std::int32_t i = ascii; i < n; ++i) {
        const char16_t u = units[i];
        if (u < 0x80) {
            out.push_back(char(u));
            continue;
        }
        char32_t cp = u;
        if (U16_IS_LEAD(u) && i + 1 < n && U16_IS_TRAIL(units[i + 1])) cp = U16_GET_SUPPLEMENTARY(u, units[++i]);
        else if (U16_IS_SURROGATE(u)) cp = base::replacement_char;
        base::append_utf8(out, cp);
    }
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    append_utf8(text, out);
    return out;
}

zelto::expected<icu::Locale, std::string> icu_locale_for_numbers(const Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale icu_locale = icu::Locale::forLanguageTag(write_locale(locale), status);
    if (U_FAILURE(status)) return zelto::unexpected(std::string(u_errorName(status)));
    // Building the numbering system tells whether the data know the one the
    // locale names (the locale's default is known).
    if (!locale.unicode_keyword("nu")) return icu_locale;
    std::unique_ptr<icu::NumberingSystem> ns(icu::NumberingSystem::createInstance(icu_locale, status));
    if (U_FAILURE(status) || !ns) {
        // A numbering system the data lack falls back to the locale's default.
        status = U_ZERO_ERROR;
        icu_locale.setUnicodeKeywordValue("nu", nullptr, status);
        if (U_FAILURE(status)) return zelto::unexpected(std::string(u_errorName(status)));
        ns.reset(icu::NumberingSystem::createInstance(icu_locale, status));
    }
    if (U_FAILURE(status) || !ns) return zelto::unexpected(std::string(u_errorName(status)));
    return icu_locale;
}

}  // namespace detail

zelto::expected<DecimalFormatter, NumberFormatError> DecimalFormatter::create(const Locale& locale) {
    return create(locale, NumberStyle{});
}

zelto::expected<DecimalFormatter, NumberFormatError> DecimalFormatter::create(const Locale& locale,
                                                                              const NumberStyle& style,
                                                                              int fraction_digits) {
    // The locale as kept: its numbering system is checked once per process.
    auto kept = detail::kept_locale(locale);
    if (!kept) return zelto::unexpected(NumberFormatError{std::move(kept).error()});
    auto base = make_base(**kept, style);
    if (!base) return zelto::unexpected(std::move(base).error());
    DecimalFormatter out;
    out.impl_ = std::make_shared<Impl>();
    out.impl_->base = std::move(*base);
    out.impl_->symbols = (*kept)->decimal_symbols();
    if (out.impl_->symbols && style.kind == NumberStyle::Kind::currency) {
        // The currency's own symbols (its pattern, where it has one), as a
        // currency formatter loads them into symbols of its own: ICU's
        // internal API in its public header.
        auto own = std::make_shared<icu::DecimalFormatSymbols>(*out.impl_->symbols);
        icu::UnicodeString code = icu::UnicodeString::fromUTF8(style.code);
        UErrorCode status = U_ZERO_ERROR;
        own->setCurrency(code.getTerminatedBuffer(), status);
        out.impl_->symbols = U_SUCCESS(status) ? std::move(own) : nullptr;
    }
    out.impl_->kept = *kept;
    if (style.kind == NumberStyle::Kind::unit || style.explicit_sign) out.impl_->writing.forgo();
    // The formatter of the first shape is built now, by a sample through it:
    // data failures are found here rather than at first use, and the first
    // value finds its formatter built.
    const Shape first{fraction_digits >= 0 && fraction_digits <= icu_digit_limit ? fraction_digits : 0};
    UErrorCode status = U_ZERO_ERROR;
    if (const number::LocalizedNumberFormatter* f = out.impl_->get(first)) f->formatDecimal("0", status);
    if (U_FAILURE(status)) return zelto::unexpected(NumberFormatError{u_errorName(status)});
    return out;
}

namespace {

// The formatter's own route: the value through ICU, with the fraction digits
// pinned to the value's; an ICU failure is returned as its name.
zelto::expected<void, NumberFormatError> icu_format_to(DecimalFormatter::Impl& impl, const Decimal& value,
                                                       std::string& out) {
    const Shape shape{-value.lower()};
    const number::LocalizedNumberFormatter* f = impl.get(shape);
    std::optional<number::LocalizedNumberFormatter> own;
    if (!f) f = &own.emplace(impl.derive(shape));
    UErrorCode status = U_ZERO_ERROR;
    number::FormattedNumber formatted;
    if (auto held = as_binary(value)) {
        formatted = held->is_integer ? f->formatInt(held->integer, status) : f->formatDouble(held->real, status);
    } else {
        const std::string text = value.to_string();
        formatted = f->formatDecimal(icu::StringPiece(text.data(), int32_t(text.size())), status);
    }
    if (U_FAILURE(status)) return zelto::unexpected(NumberFormatError{u_errorName(status)});
    icu::UnicodeString u = formatted.toTempString(status);
    if (U_FAILURE(status)) return zelto::unexpected(NumberFormatError{u_errorName(status)});
    detail::append_utf8(u, out);
    return {};
}

std::optional<std::string> icu_text(DecimalFormatter::Impl& impl, const Decimal& value) {
    std::string out;
    if (!icu_format_to(impl, value, out)) return std::nullopt;
    return out;
}

}  // namespace

zelto::expected<void, NumberFormatError> DecimalFormatter::format_to(const Decimal& value, std::string& out) const {
    // Leading zeros of the integer part carry no digit of the value ("0012.50"
    // is written 12.50): the formatter's own minimum of one integer digit holds.
    if (-value.lower() > icu_digit_limit)
        return zelto::unexpected(NumberFormatError{"Magnitude or number of digits exceeded"});
    if (value.upper() - value.lower() < writing_max_width)
        if (const Writing* w = impl_->writing.get([this] { return learn_writing(*impl_); })) {
            w->write(value, out);
            return {};
        }
    return icu_format_to(*impl_, value, out);
}

bool DecimalFormatter::has_learned_writing() const { return impl_->writing.learned(); }

zelto::expected<std::string, NumberFormatError> DecimalFormatter::format(const Decimal& value) const {
    std::string out;
    auto r = format_to(value, out);
    if (!r) return zelto::unexpected(std::move(r).error());
    return out;
}

}  // namespace zelto::platform::cldr
