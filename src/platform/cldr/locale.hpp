// Unicode BCP 47 locale identifiers: a strict parser of our own (with fixed
// error texts), the standard-form writer, CLDR alias canonicalisation and the
// likely-script lookups. The CLDR data come from ICU, whose headers stay in the
// .cpp files. Plural rules are in plural.hpp, exact decimals in decimal.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zelto::platform::cldr {

enum class LocaleErrorKind : std::uint8_t {
    invalid_language,      // first subtag is not 2-3 or 5-8 letters
    invalid_subtag,        // a base subtag fits no slot, is empty or repeats a variant
    invalid_extension,     // malformed extension body
    duplicated_extension,  // a singleton given twice
};

struct LocaleError {
    LocaleErrorKind kind;
    std::size_t offset;  // byte offset of the offending subtag
};

// The parser's error text: "The given language subtag is invalid", "Invalid
// subtag", "Invalid extension" or "Duplicated extension".
[[nodiscard]] std::string_view describe(LocaleErrorKind kind);
[[nodiscard]] inline std::string_view describe(const LocaleError& e) { return describe(e.kind); }

struct UnicodeKeyword {
    std::string key;    // two characters, lower case
    std::string value;  // subtags joined by "-", lower case; empty means "true"
    friend bool operator==(const UnicodeKeyword&, const UnicodeKeyword&) = default;
};

struct TransformedField {
    std::string key;    // letter + digit, lower case
    std::string value;  // subtags joined by "-", lower case
    friend bool operator==(const TransformedField&, const TransformedField&) = default;
};

struct OtherExtension {
    char singleton;     // lower case, not 't', 'u' or 'x'
    std::string value;  // subtags joined by "-", lower case
    friend bool operator==(const OtherExtension&, const OtherExtension&) = default;
};

// A parsed identifier, held in the standard form: casing normalised, variants
// sorted, -u- attributes sorted without duplicates, keywords and -t- fields
// sorted by key (the first of a repeated key wins), other extensions sorted by
// singleton. Writing it gives the standard text.
struct Locale {
    std::string language;  // lower case; "und" for the undetermined language
    std::string script;    // title case, or empty
    std::string region;    // upper case (or three digits), or empty
    std::vector<std::string> variants;

    std::vector<std::string> unicode_attributes;
    std::vector<UnicodeKeyword> unicode_keywords;

    std::string transformed_lang;  // the tlang, lower case, or empty
    std::vector<TransformedField> transformed_fields;

    std::vector<OtherExtension> other_extensions;
    std::vector<std::string> private_use;  // subtags after "x", lower case

    [[nodiscard]] bool has_extensions() const {
        return !unicode_attributes.empty() || !unicode_keywords.empty() || !transformed_lang.empty() ||
               !transformed_fields.empty() || !other_extensions.empty() || !private_use.empty();
    }
    // Value of a -u- keyword ("ca", "hc", "nu", ...): empty view for "true",
    // nothing when the keyword is absent.
    [[nodiscard]] std::optional<std::string_view> unicode_keyword(std::string_view key) const;

    friend bool operator==(const Locale&, const Locale&) = default;
};

// Strict parser of a Unicode BCP 47 locale identifier ("-" separates subtags;
// the language comes first; no "root", no "_"). The empty text is refused as an
// invalid language.
[[nodiscard]] zelto::expected<Locale, LocaleError> parse_locale(std::string_view text);
// The same into an empty Locale, for callers that build their own result in
// place; `out` is unspecified after an error.
[[nodiscard]] std::optional<LocaleError> parse_locale_into(std::string_view text, Locale& out);

// The standard text: subtags joined by "-", extensions by singleton, "x" last.
[[nodiscard]] std::string write_locale(const Locale& locale);
void write_locale_to(std::string& out, const Locale& locale);

// The language identifier: language, script, region and variants (no extensions).
[[nodiscard]] std::string write_language_identifier(const Locale& locale);

// Applies the CLDR alias data (deprecated and aliased languages, scripts,
// regions, variants and -u-/-t- values) in place. The likely script or region
// is neither added nor removed. Never fails: should the locale data refuse an
// identifier that our parser accepts, the locale is left in its parsed form.
void canonicalize(Locale& locale);

// The common identifier (a language with an optional script and region, no
// variants, no extensions) in its canonical text, held inline.
struct BasicLocaleId {
    char text[17] = {};  // "lang-Scrp-RG": at most 8 + 5 + 4 characters
    std::uint8_t size = 0;
    std::uint8_t language_size = 0;
    std::uint8_t script_size = 0;  // 0 or 4
    std::uint8_t region_size = 0;  // 0, 2 or 3

    [[nodiscard]] std::string_view view() const { return {text, size}; }
    [[nodiscard]] std::string_view language() const { return {text, language_size}; }
    [[nodiscard]] std::string_view script() const {
        return script_size ? std::string_view(text + language_size + 1, 4) : std::string_view();
    }
    [[nodiscard]] std::string_view region() const {
        return region_size ? std::string_view(text + size - region_size, region_size) : std::string_view();
    }
};

// The per-call shortcut of parse_locale + canonicalize + write_locale: the
// canonical identifier when `text` is a basic identifier that no alias rule
// can change, nothing otherwise (the caller then takes the full road, which
// also finds every error).
[[nodiscard]] std::optional<BasicLocaleId> parse_basic_canonical(std::string_view text);

namespace detail {
// canonicalize() without the shortcut for identifiers that no alias rule can
// match; tests and the fuzz target compare the two.
void canonicalize_through_icu(Locale& locale);
// The reference road: ICU's language-tag parser and writer around its
// canonicaliser (slow for languages ICU does not know).
void canonicalize_through_language_tags(Locale& locale);
// The pair lookup without its shortcut; a test compares the two.
std::optional<std::string> likely_script_for_language_region_uncached(std::string_view language,
                                                                      std::string_view region);
}  // namespace detail

// Lookups in the CLDR likely-subtags data, each answering with a script or
// nothing: a script only where the data hold an entry for the key itself
// (a territory without one takes und's script). `language` is a lower-case language subtag other than "und"; `region`
// an upper-case region subtag.
[[nodiscard]] std::optional<std::string> likely_script_for_language_region(std::string_view language,
                                                                           std::string_view region);
[[nodiscard]] std::optional<std::string> likely_script_for_language(std::string_view language);
[[nodiscard]] std::optional<std::string> likely_script_for_region(std::string_view region);

}  // namespace zelto::platform::cldr
