// Plural rules: ICU supplies the rule text of a locale; it is compiled here into
// relations over the exact operands of a Decimal.
#include "platform/cldr/plural.hpp"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <limits>

#include "base/format.hpp"

namespace zelto::platform::cldr {

namespace detail {

// Both bounds are inclusive; a single number n is stored as lo = hi = n.
struct Range {
    std::uint64_t lo;
    std::uint64_t hi;
};

// One comparison of a condition. The ranges are alternatives and negate applies to the whole list,
// so "n != 2,3" is false for 2 and for 3 and true for 4.
struct Relation {
    char operand = 'n';
    std::uint64_t mod = 0;  // 0: no modulus
    bool negate = false;
    bool within = false;  // "within" admits non-integers between the bounds
    std::vector<Range> ranges;
};

// The outer list holds the "or" groups and each inner list the relations joined by "and", so "and"
// binds tighter than "or".
struct PluralRule {
    PluralCategory category;
    std::vector<std::vector<Relation>> any_of;  // or of ands
};

}  // namespace detail

namespace {

using detail::PluralRule;
using detail::Range;
using detail::Relation;

// The integer part of an operand, after any modulus, with a flag for a fraction. The fraction's
// digits are not needed, since the bounds are integers.
struct Value {
    std::uint64_t integer;  // saturated: rule bounds are small
    bool fractional;
};

// Reads decimal digits as a number, with 0 for an empty text. The caller must pass digits only, as
// nothing is checked here.
std::uint64_t saturating_value(std::string_view digits) {
    std::uint64_t v = 0;
    // While v is at most this limit, v * 10 + 9 still fits in 64 bits. A larger v with another
    // digit to come yields the maximum instead of wrapping round to a small number that could
    // match a rule.
    constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / 10 - 9;
    for (char c : digits) {
        if (v > limit) return std::numeric_limits<std::uint64_t>::max();
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

// Takes the remainder digit by digit, so a number of any length gives an exact result where a
// saturated one would not: "123" mod 100 goes 1, 12, 23. m must not be 0. The parser limits it to
// 18 digits, so r * 10 + 9 cannot overflow.
std::uint64_t digits_mod(std::string_view digits, std::uint64_t m) {
    std::uint64_t r = 0;
    for (char c : digits) r = (r * 10 + static_cast<std::uint64_t>(c - '0')) % m;
    return r;
}

// A mod of 0 means the plain value. Only n can be fractional, and it stays so under a modulus:
// 12.5 mod 10 is the integer 2 with the flag set.
Value operand_value(const PluralOperands& o, char operand, std::uint64_t mod) {
    auto from_digits = [&](std::string_view d, bool fractional) {
        return Value{mod ? digits_mod(d, mod) : saturating_value(d), fractional};
    };
    auto from_count = [&](std::uint64_t n) { return Value{mod ? n % mod : n, false}; };
    switch (operand) {
        case 'n': return from_digits(o.i, o.has_fraction);
        case 'i': return from_digits(o.i, false);
        case 'f': return from_digits(o.f, false);
        case 't': return from_digits(o.t, false);
        case 'v': return from_count(o.v);
        case 'w': return from_count(o.w);
        default: return from_count(0);  // e and c: no compact exponent here
    }
}

// The modulus is applied before the ranges are compared: for "n mod 100 in 11..14", 112 becomes 12
// and matches.
bool holds(const Relation& r, const PluralOperands& o) {
    Value x = operand_value(o, r.operand, r.mod);
    bool found = false;
    for (const Range& range : r.ranges) {
        // With "within 0..2", 1.5 matches, but 2.5 does not: its integer part equals the upper
        // bound and the fraction lies beyond it. Without "within", a fractional value matches no
        // range.
        bool in = r.within ? (x.integer >= range.lo && (x.integer < range.hi || (x.integer == range.hi && !x.fractional)))
                           : (!x.fractional && x.integer >= range.lo && x.integer <= range.hi);
        if (in) {
            found = true;
            break;
        }
    }
    // Negation comes last, so a fractional value, which is in no plain range, satisfies "n != 1".
    return found != r.negate;
}

// Tokens of one condition: words, integers and the punctuation of the syntax.
class Tokens {
public:
    explicit Tokens(std::string_view s) : s_(s) {}
    // Returns a view into the condition, or an empty view at the end, which callers take as the
    // end mark. "1..4" gives "1", ".." and "4", as a run of digits stops at the first dot.
    std::string_view next() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
        if (pos_ >= s_.size()) return {};
        std::size_t start = pos_;
        char c = s_[pos_];
        auto run = [&](auto pred) {
            while (pos_ < s_.size() && pred(s_[pos_])) ++pos_;
        };
        if (c >= 'a' && c <= 'z') {
            run([](char ch) { return ch >= 'a' && ch <= 'z'; });
        } else if (c >= '0' && c <= '9') {
            run([](char ch) { return ch >= '0' && ch <= '9'; });
        } else if (s_.substr(pos_, 2) == ".." || s_.substr(pos_, 2) == "!=") {
            pos_ += 2;
        } else {
            ++pos_;
        }
        return s_.substr(start, pos_ - start);
    }
    std::string_view peek() {
        std::size_t save = pos_;
        std::string_view t = next();
        pos_ = save;
        return t;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

// The limit of 18 digits keeps every bound and modulus below the point where saturating_value
// saturates, so a saturated operand lies above all bounds. On failure out is unchanged.
bool parse_uint(std::string_view t, std::uint64_t& out) {
    if (t.empty() || t.size() > 18) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    out = saturating_value(t);
    return true;
}

// Reads one relation and stops before the joiner, which compile_rules consumes. On false, r may be
// partly filled and must be dropped.
bool parse_relation(Tokens& tk, Relation& r) {
    std::string_view operand = tk.next();
    if (operand.size() != 1 || std::string_view("nivwftec").find(operand[0]) == std::string_view::npos) return false;
    r.operand = operand[0];
    if (tk.peek() == "mod" || tk.peek() == "%") {
        tk.next();
        if (!parse_uint(tk.next(), r.mod) || r.mod == 0) return false;
    }
    std::string_view op = tk.next();
    if (op == "is") {
        if (tk.peek() == "not") {
            tk.next();
            r.negate = true;
        }
    } else if (op == "not") {
        // Here the operator is the word after "not": "n not in 2..4" or "n not within 2..4". The
        // form "is not" is handled in the branch above.
        r.negate = true;
        op = tk.next();
        if (op == "within") r.within = true;
        else if (op != "in") return false;
    } else if (op == "!=") {
        r.negate = true;
    } else if (op == "within") {
        r.within = true;
    } else if (op != "in" && op != "=") {
        return false;
    }
    // Reads a comma-separated list of numbers and ranges: "0,2..4" becomes 0..0 and 2..4. At least
    // one entry is required.
    while (true) {
        Range range{};
        if (!parse_uint(tk.next(), range.lo)) return false;
        range.hi = range.lo;
        if (tk.peek() == "..") {
            tk.next();
            if (!parse_uint(tk.next(), range.hi)) return false;
        }
        r.ranges.push_back(range);
        if (tk.peek() != ",") return true;
        tk.next();
    }
}

// The index in the table is cast to the category, so the names must stay in the order of the
// enumerators of PluralCategory.
bool category_from_name(std::string_view s, PluralCategory& out) {
    static constexpr std::string_view names[] = {"zero", "one", "two", "few", "many", "other"};
    for (std::size_t k = 0; k < 6; ++k)
        if (s == names[k]) {
            out = static_cast<PluralCategory>(k);
            return true;
        }
    return false;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// "one: i in 1..1 and v in 0..0; other: " and the CLDR spelling of the same.
bool compile_rules(std::string_view text, std::vector<PluralRule>& out) {
    while (!text.empty()) {
        std::size_t semi = text.find(';');
        std::string_view rule = text.substr(0, semi);
        text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
        std::size_t colon = rule.find(':');
        if (colon == std::string_view::npos) {
            // An empty piece, such as the one after a trailing semicolon, is skipped; other text
            // without a colon is an error.
            if (trim(rule).empty()) continue;
            return false;
        }
        PluralRule compiled{};
        if (!category_from_name(trim(rule.substr(0, colon)), compiled.category)) return false;
        std::string_view condition = rule.substr(colon + 1);
        condition = condition.substr(0, condition.find('@'));  // samples, when the text carries them
        if (trim(condition).empty()) {
            // Only "other" may lack a condition. It is not stored, because PluralRules::category
            // falls back to it when no rule matches.
            if (compiled.category != PluralCategory::other) return false;
            continue;
        }
        Tokens tk(condition);
        std::vector<Relation> all_of;
        while (true) {
            Relation r;
            if (!parse_relation(tk, r)) return false;
            all_of.push_back(std::move(r));
            std::string_view joiner = tk.next();
            if (joiner == "and") continue;
            compiled.any_of.push_back(std::move(all_of));
            // The vector has just been moved from; clearing it gives a known empty state for the
            // next "or" group.
            all_of.clear();
            if (joiner == "or") continue;
            if (!joiner.empty()) return false;
            break;
        }
        // Rules keep the order of the text, which matters because the first match wins.
        out.push_back(std::move(compiled));
    }
    return true;
}

}  // namespace

// Fails with ICU's error name when the locale or its rules cannot be had, and with the rule text
// when the compiler rejects it. No partly compiled set is returned.
zelto::expected<PluralRules, PluralError> PluralRules::load(const Locale& locale, PluralRuleType type) {
    // ICU's own choice of rules for the locale (its number, unit and
    // relative-time formatters choose the same way).
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icu_locale = icu::Locale::forLanguageTag(write_locale(locale), status);
    if (U_FAILURE(status)) return zelto::unexpected(PluralError{u_errorName(status)});
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(
        icu_locale, type == PluralRuleType::ordinal ? UPLURAL_TYPE_ORDINAL : UPLURAL_TYPE_CARDINAL, status));
    if (U_FAILURE(status) || !rules) return zelto::unexpected(PluralError{u_errorName(status)});
    std::string text;
    rules->getRules().toUTF8String(text);
    auto compiled = std::make_shared<std::vector<PluralRule>>();
    if (!compile_rules(text, *compiled))
        return zelto::unexpected(PluralError{base::format("unsupported plural rule syntax: {}", text)});
    PluralRules out;
    out.rules_ = std::move(compiled);
    return out;
}

// Returns the category of the first rule with an "or" group whose relations all hold. With "one: i
// in 1..1 and v in 0..0", i = 1 and v = 0 give one, while v = 1 gives other. An object without
// loaded rules also gives other.
PluralCategory PluralRules::category(const PluralOperands& operands) const {
    if (!rules_) return PluralCategory::other;
    for (const PluralRule& rule : *rules_) {
        for (const std::vector<Relation>& all_of : rule.any_of) {
            bool ok = true;
            for (const Relation& r : all_of) {
                if (!holds(r, operands)) {
                    ok = false;
                    break;
                }
            }
            if (ok) return rule.category;
        }
    }
    return PluralCategory::other;
}

PluralCategory PluralRules::category(const Decimal& value) const { return category(value.plural_operands()); }

// Loads and compiles the rules anew on each call; for many values of one locale, keep a
// PluralRules and call its category.
zelto::expected<PluralCategory, PluralError> plural_category(const Locale& locale, PluralRuleType type,
                                                            const Decimal& value) {
    auto rules = PluralRules::load(locale, type);
    if (!rules) return zelto::unexpected(rules.error());
    return rules->category(value);
}

}  // namespace zelto::platform::cldr
