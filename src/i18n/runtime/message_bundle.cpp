/*
 * Makes a locale's message bundle and registers the four functions its text can call, which read
 * their arguments as text and answer with text or a failure. NUMBER and ZELTO_PLURAL each keep
 * their locale data in one state object, shared by the registered lambdas and by BundleFunctions,
 * so both routes run the same code. make_message_bundle comes first and puts a newly created
 * number formatter into the cache, if there is one; build_message_bundle then looks there under
 * the full locale text before creating its own. Writer forms append to the caller's string, and
 * written turns them into Value forms.
 */
#include "i18n/runtime/message_bundle.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "i18n/common.hpp"
#include "i18n/message_args.hpp"
#include "platform/cldr/decimal.hpp"
#include "platform/cldr/plural.hpp"

namespace zelto::i18n {

namespace cldr = platform::cldr;
namespace fluent = platform::fluent;
using fluent::NamedValue;
using fluent::Value;

namespace {

// The one reading of an argument value as text: strings as they are, numbers
// as the shortest plain decimal that reads back as the same double.
std::optional<std::string> argument_text(const Value& v) {
    if (v.is_string()) return v.text();
    if (v.is_number()) return Value::number(v.number_value()).text();
    return std::nullopt;
}

// A binary search, so `named` must be sorted by name; in an unsorted span a present name could be
// missed. The result points into the span.
const NamedValue* find_named(std::span<const NamedValue> named, std::string_view name) {
    auto it = std::lower_bound(named.begin(), named.end(), name,
                               [](const NamedValue& n, std::string_view key) { return n.name < key; });
    return it != named.end() && it->name == name ? &*it : nullptr;
}

// An absent name and a value that is neither string nor number both give nothing, so to
// ZELTO_PLURAL such an option looks as if it had not been given.
std::optional<std::string> named_text(std::span<const NamedValue> named, std::string_view name) {
    const NamedValue* n = find_named(named, name);
    return n ? argument_text(n->value) : std::nullopt;
}

// The argument text of a value, viewed in place when it is a string (the
// usual case) and else made into `made`.
std::optional<std::string_view> argument_view(const Value& v, std::optional<std::string>& made) {
    // The view borrows from `v` or from `made`, so both have to outlive it.
    if (v.is_string()) return std::string_view(v.text());
    made = argument_text(v);
    if (!made) return std::nullopt;
    return std::string_view(*made);
}

std::string isolate(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 6);
    out += fluent::fsi;
    out += text;
    out += fluent::pdi;
    return out;
}

// The Value form of a function that writes its text.
template <class Writer>
Value written(const Writer& write, std::span<const Value> positional, std::span<const NamedValue> named) {
    // Pointers to up to four arguments sit on the stack, and a longer list goes to the vector.
    // Both are declared outside the branches because `refs` only views them and is read by `write`
    // below.
    const Value* args[4];
    std::vector<const Value*> more;
    std::span<const Value* const> refs;
    if (positional.size() <= std::size(args)) {
        for (std::size_t k = 0; k < positional.size(); ++k) args[k] = &positional[k];
        refs = {args, positional.size()};
    } else {
        for (const Value& v : positional) more.push_back(&v);
        refs = more;
    }
    std::string text;
    // A failed writer may have appended something already; that text is dropped with the local
    // string.
    if (!write(refs, named, text)) return Value::error();
    return Value::string(std::move(text));
}

// Only the first positional argument is read and further ones are ignored, while a named one fails
// the call. The checks come before the first append, so false leaves `out` as it was.
bool write_zelto_text(std::span<const Value* const> positional, std::span<const NamedValue> named, std::string& out) {
    if (!named.empty() || positional.empty()) return false;
    std::optional<std::string> number;
    const auto text = argument_view(*positional[0], number);
    // A control such as PDI inside the text could close the isolate early, and a paragraph
    // separator ends it outright, letting the text's direction reach the words around it.
    if (!text || contains_bidi_control(*text) || contains_paragraph_separator(*text)) return false;
    out += fluent::fsi;
    out += *text;
    out += fluent::pdi;
    return true;
}

Value zelto_text(std::span<const Value> positional, std::span<const NamedValue> named) {
    return written(write_zelto_text, positional, named);
}

Value slot(std::span<const Value> positional, std::span<const NamedValue> named) {
    if (!named.empty() || positional.empty()) return Value::error();
    auto text = argument_text(positional[0]);
    if (!text || !is_slot_marker(*text)) return Value::error();
    return Value::string(std::move(*text));
}

}  // namespace

// What NUMBER needs for one locale, with its own copy of the registry.
struct NumberFunctionState {
    FormatRegistrySpec registry;
    std::string locale;
    std::shared_ptr<NumberFormatterCache> cache;
    // The locale's formatter, made once with the bundle, so a call neither
    // locks the shared cache nor copies a formatter out of it.
    std::optional<cldr::DecimalFormatter> formatter;

    bool write(std::span<const Value* const> positional, std::span<const NamedValue> named, std::string& out) const {
        if (positional.empty()) return false;
        std::optional<std::string> number_text, profile_text;
        auto value = argument_view(*positional[0], number_text);
        if (!value) return false;
        const NamedValue* profile_arg = find_named(named, "profile");
        auto profile = profile_arg ? argument_view(profile_arg->value, profile_text) : std::nullopt;
        if (!profile || named.size() != 1) return false;
        return write_text(*value, *profile, out);
    }

    bool write_text(std::string_view value, std::string_view profile, std::string& out) const {
        // With a formatter the profile is only checked for membership in the registry and has no
        // effect on the digits written. Without one, format_number_with_profile gets the profile
        // and the cache.
        if (formatter) {
            if (!registry.number.contains(std::string(profile))) return false;
            return write_known(value, out);
        }
        auto text = format_number_with_profile(registry.number, locale, profile, value, cache.get());
        if (!text) return false;
        out += isolate(*text);
        return true;
    }

    // With the locale's formatter, for a profile of the registry.
    bool write_known(std::string_view value, std::string& out) const {
        // The formatter must be present, since it is dereferenced unchecked: write_text tests it,
        // and outside callers ask number_profile_known first. Text that does not parse fails
        // before anything is written, but a failure in format_to leaves the opening mark in `out`.
        auto decimal = cldr::Decimal::parse(value);
        if (!decimal) return false;
        out += fluent::fsi;
        if (!formatter->format_to(*decimal, out)) return false;
        out += fluent::pdi;
        return true;
    }

    Value operator()(std::span<const Value> positional, std::span<const NamedValue> named) const {
        return written([this](auto p, auto n, std::string& out) { return write(p, n, out); }, positional, named);
    }
};

// The atomics can be neither copied nor moved, so the object is built in place and shared by
// pointer. Each rule set has its own memo because one count can differ between them: in English 2
// is "other" as a cardinal and "two" as an ordinal.
struct PluralFunctionState {
    cldr::PluralRules cardinal;
    cldr::PluralRules ordinal;
    // Categories of the counts 0..999, kept as they are first asked for (0:
    // not yet, else the category + 1), so the usual count skips the exact
    // operand arithmetic. Threads that race store the same answer.
    static constexpr std::size_t small_counts = 1000;
    using Memo = std::array<std::atomic<std::uint8_t>, small_counts>;
    mutable Memo cardinal_memo{};
    mutable Memo ordinal_memo{};

    PluralFunctionState(cldr::PluralRules c, cldr::PluralRules o) : cardinal(std::move(c)), ordinal(std::move(o)) {}

    Value operator()(std::span<const Value> positional, std::span<const NamedValue> named) const {
        for (const NamedValue& n : named)
            if (n.name != "mode" && n.name != "exact") return Value::error();
        if (positional.empty()) return Value::error();
        auto value = argument_text(positional[0]);
        if (!value) return Value::error();
        auto exact = named_text(named, "exact");
        auto mode = named_text(named, "mode");
        const std::string_view exact_view = exact ? std::string_view(*exact) : std::string_view();
        const std::string_view mode_view = mode ? std::string_view(*mode) : std::string_view();
        // Null means absent, which differs from empty: an absent exact is skipped, but an empty
        // one has no colon and fails the call. The answer may view the local exact string, hence
        // the copy into the returned value.
        auto chosen = choose(*value, exact ? &exact_view : nullptr, mode ? &mode_view : nullptr);
        if (!chosen) return Value::error();
        return Value::string(std::string(*chosen));
    }

    // The exact key or the category name; a view into `exact` or static text.
    std::optional<std::string_view> choose(std::string_view value, const std::string_view* exact,
                                           const std::string_view* mode) const {
        // The mode's rules, null for an unknown mode: that fails unless an
        // exact key is chosen first.
        const std::string_view m = mode ? *mode : std::string_view("cardinal");
        const cldr::PluralRules* rules = m == "ordinal" ? &ordinal : m == "cardinal" ? &cardinal : nullptr;
        // One to three digits without a leading zero: a canonical count.
        if (!exact && !value.empty() && value.size() <= 3 && (value[0] != '0' || value.size() == 1) &&
            std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // At most three digits, so n stays within 0..999 and indexes the memo directly: "204"
            // goes 2, 20, 204.
            if (!rules) return std::nullopt;
            std::size_t n = 0;
            for (char c : value) n = n * 10 + std::size_t(c - '0');
            std::atomic<std::uint8_t>& kept = (rules == &ordinal ? ordinal_memo : cardinal_memo)[n];
            // Relaxed order is enough because the byte is the whole answer; no other memory is
            // published through it.
            std::uint8_t category = kept.load(std::memory_order_relaxed);
            if (category == 0) {
                auto decimal = cldr::Decimal::parse(value);
                if (!decimal) return std::nullopt;
                category = std::uint8_t(std::uint8_t(rules->category(*decimal)) + 1);
                kept.store(category, std::memory_order_relaxed);
            }
            return cldr::name(cldr::PluralCategory(category - 1));
        }
        // Trailing fraction zeros go before both the key comparison and the category, so "1.0"
        // counts as 1: it matches an exact key 1, and its English cardinal category is "one",
        // where the visible zero would have made it "other".
        auto canonical = canonical_decimal_text(value);
        if (!canonical) return std::nullopt;
        if (exact) {
            // Walks a comma-separated list of key:result items. For the value 2 and
            // "0:none,2:pair" the first key differs, the text up to the comma is removed, and the
            // second item gives "pair". A result may contain colons but no comma.
            std::string_view rest = *exact;
            for (;;) {
                const std::size_t comma = rest.find(',');
                const std::string_view item = rest.substr(0, comma);
                const std::size_t colon = item.find(':');
                // An item without a colon fails the whole call, but only if the walk gets that
                // far; what follows a match is not looked at. A key that is not a decimal literal
                // is merely passed over.
                if (colon == std::string_view::npos) return std::nullopt;
                auto key = canonical_decimal_text(item.substr(0, colon));
                if (key && *key == *canonical) return item.substr(colon + 1);
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        }
        auto decimal = cldr::Decimal::parse(*canonical);
        if (!decimal || !rules) return std::nullopt;
        return cldr::name(rules->category(*decimal));
    }
};

bool BundleFunctions::write_number(std::string_view value, std::string_view profile, std::string& out) const {
    return number_->write_text(value, profile, out);
}

bool BundleFunctions::number_profile_known(std::string_view profile) const {
    return number_->formatter && number_->registry.number.contains(std::string(profile));
}

bool BundleFunctions::write_number_known(std::string_view value, std::string& out) const {
    return number_->write_known(value, out);
}

std::optional<std::string_view> BundleFunctions::plural(std::string_view value, const std::string_view* exact,
                                                        const std::string_view* mode) const {
    return plural_->choose(value, exact, mode);
}

namespace {

// Plural categories and written numbers of the bundle locale for values that
// reach the resolver as numbers (number literals in compiled text).
class RuntimeHooks final : public fluent::LocaleHooks {
public:
    RuntimeHooks(std::optional<cldr::PluralRules> rules, std::optional<cldr::DecimalFormatter> formatter)
        : rules_(std::move(rules)), formatter_(std::move(formatter)) {}

    // Takes the number's text as it stands, without the zero trimming that ZELTO_PLURAL does.
    fluent::PluralCategory plural_category(const Value& number) const override {
        auto d = cldr::Decimal::parse(number.text());
        if (!rules_ || !d) return fluent::PluralCategory::other;
        return rules_->category(*d);
    }
    void format_number(const Value& number, std::string& out) const override {
        auto d = cldr::Decimal::parse(number.text());
        // A failing format_to may have written part of a number; cutting back to this length keeps
        // the plain text from following a fragment.
        const std::size_t size = out.size();
        if (formatter_ && d && formatter_->format_to(*d, out)) return;
        out.resize(size);
        out += number.text();
    }

private:
    std::optional<cldr::PluralRules> rules_;
    std::optional<cldr::DecimalFormatter> formatter_;
};

}  // namespace

// A failed load is not reported here: without plural rules the hooks answer "other", and without a
// formatter numbers appear as plain text.
MessageBundle make_message_bundle(std::string fluent_locale, const cldr::Locale& locale,
                                  std::shared_ptr<NumberFormatterCache> cache) {
    std::optional<cldr::PluralRules> rules;
    if (auto r = cldr::PluralRules::load(locale, cldr::PluralRuleType::cardinal)) rules = std::move(*r);
    const std::string text = cldr::write_locale(locale);
    std::optional<cldr::DecimalFormatter> formatter;
    if (auto kept = cache ? cache->find(text) : nullptr) formatter = *kept;
    if (!formatter) {
        if (auto f = cldr::DecimalFormatter::create(locale)) {
            formatter = std::move(*f);
            if (cache) cache->insert(text, *formatter, locale);
        }
    }
    return MessageBundle(std::move(fluent_locale), fluent::BundleOptions{},
                         std::make_shared<RuntimeHooks>(std::move(rules), std::move(formatter)));
}

// The first failure ends the build and nothing is taken back, so after an error the bundle may
// already hold some of the functions. Registering in it again would meet taken names.
zelto::expected<std::shared_ptr<const BundleFunctions>, I18nError> build_message_bundle(
    MessageBundle& bundle, const cldr::Locale& locale, const FormatRegistrySpec& registry,
    std::shared_ptr<NumberFormatterCache> cache) {
    // The bundle is fresh, so a taken name is a broken invariant, not input;
    // it is reported as an internal fault.
    auto internal = [](const char* what) { return zelto::unexpected(I18nError::make("I18N_INTERNAL", what)); };
    if (!bundle.add_function("ZELTO_TEXT", zelto_text, write_zelto_text))
        return internal("ZELTO_TEXT registration failed");
    if (!bundle.add_function("SLOT", slot)) return internal("SLOT registration failed");
    std::string full = cldr::write_locale(locale);
    std::optional<cldr::DecimalFormatter> formatter;
    if (auto kept = cache ? cache->find(full) : nullptr) formatter = *kept;
    if (!formatter) {
        if (auto f = cldr::DecimalFormatter::create(locale)) formatter = std::move(*f);
    }
    // The cache is moved away here, so it has to be consulted before this point. `full` is copied
    // because the plural errors below still name it.
    auto number = std::make_shared<const NumberFunctionState>(
        NumberFunctionState{registry, full, std::move(cache), std::move(formatter)});
    if (!bundle.add_function(
            "NUMBER", [number](auto p, auto n) { return (*number)(p, n); },
            [number](auto p, auto n, std::string& out) { return number->write(p, n, out); }))
        return internal("NUMBER registration failed");
    auto cardinal = cldr::PluralRules::load(locale, cldr::PluralRuleType::cardinal);
    if (!cardinal)
        return zelto::unexpected(I18nError::make(
            "I18N_PLURAL_DATA",
            base::format("could not load cardinal plural rules for {}: {}", full, cardinal.error().message)));
    auto ordinal = cldr::PluralRules::load(locale, cldr::PluralRuleType::ordinal);
    if (!ordinal)
        return zelto::unexpected(I18nError::make(
            "I18N_PLURAL_DATA",
            base::format("could not load ordinal plural rules for {}: {}", full, ordinal.error().message)));
    auto plural = std::make_shared<const PluralFunctionState>(std::move(*cardinal), std::move(*ordinal));
    if (!bundle.add_function("ZELTO_PLURAL", [plural](auto p, auto n) { return (*plural)(p, n); }))
        return internal("ZELTO_PLURAL registration failed");
    return std::make_shared<const BundleFunctions>(std::move(number), std::move(plural));
}

std::optional<std::string> canonical_decimal_text(std::string_view text) {
    if (!is_decimal_literal(text)) return std::nullopt;
    const bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    const std::size_t dot = text.find('.');
    const std::string_view integer = text.substr(0, dot);
    // Without a dot the fraction is empty and the integer is the whole text. For "-2.50" the parts
    // are 2 and 50, the trim leaves 5, and the result is "-2.5"; for "2.00" no fraction is left
    // and the dot goes too.
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    std::string out;
    // One comparison with "0" is enough because the literal check refuses leading zeros. "-0.5"
    // keeps its sign since its fraction is not empty.
    if (negative && !(integer == "0" && fraction.empty())) out += '-';
    out += integer;
    if (!fraction.empty()) {
        out += '.';
        out += fraction;
    }
    return out;
}

}  // namespace zelto::i18n
