// Parse-and-canonicalise of locale texts and the writing direction of a locale.
#include "i18n/locale_direction.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/format.hpp"
#include "base/utf8.hpp"
#include "base/escape.hpp"

namespace zelto::i18n {

namespace {

using platform::cldr::Locale;

// The system's own direction tables, sorted so they can be bisected.
constexpr std::array<std::string_view, 37> rtl_scripts = {
    "Adlm", "Arab", "Armi", "Avst", "Chrs", "Cprt", "Elym", "Gara", "Hatr", "Hebr", "Hung", "Khar", "Lydi", "Mand",
    "Mani", "Mend", "Merc", "Mero", "Narb", "Nbat", "Nkoo", "Orkh", "Ougr", "Palm", "Phli", "Phlp", "Phnx", "Prti",
    "Rohg", "Samr", "Sarb", "Sidt", "Sogd", "Sogo", "Syrc", "Thaa", "Yezi",
};
// Keep the codes in strictly ascending byte order. script_direction asks this table first, so a
// code listed in both tables would count as left to right.
constexpr std::array<std::string_view, 140> ltr_scripts = {
    "Aghb", "Ahom", "Armn", "Bali", "Bamu", "Bass", "Batk", "Beng", "Berf", "Bhks", "Bopo", "Brah", "Bugi", "Buhd",
    "Cakm", "Cans", "Cari", "Cham", "Cher", "Copt", "Cpmn", "Cyrl", "Deva", "Diak", "Dogr", "Dsrt", "Dupl", "Egyp",
    "Elba", "Ethi", "Geor", "Glag", "Gong", "Gonm", "Goth", "Gran", "Grek", "Gujr", "Gukh", "Guru", "Hanb", "Hang",
    "Hani", "Hano", "Hans", "Hant", "Hira", "Hluw", "Hmng", "Hmnp", "Ital", "Jamo", "Java", "Jpan", "Kali", "Kana",
    "Kawi", "Khmr", "Khoj", "Kits", "Knda", "Kore", "Krai", "Kthi", "Lana", "Laoo", "Latn", "Lepc", "Limb", "Lina",
    "Linb", "Lisu", "Lyci", "Mahj", "Maka", "Marc", "Medf", "Mlym", "Modi", "Mong", "Mroo", "Mtei", "Mult", "Mymr",
    "Nagm", "Nand", "Newa", "Nshu", "Ogam", "Olck", "Onao", "Orya", "Osge", "Osma", "Pauc", "Perm", "Phag", "Plrd",
    "Rjng", "Runr", "Saur", "Sgnw", "Shaw", "Shrd", "Sidd", "Sind", "Sinh", "Sora", "Soyo", "Sund", "Sunu", "Sylo",
    "Tagb", "Takr", "Tale", "Talu", "Taml", "Tang", "Tavt", "Tayo", "Telu", "Tfng", "Tglg", "Thai", "Tibt", "Tirh",
    "Tnsa", "Todr", "Tols", "Toto", "Tutg", "Ugar", "Vaii", "Vith", "Wara", "Wcho", "Xpeo", "Xsux", "Yiii", "Zanb",
};

// Requires four bytes per code and strict order, which also rules out duplicates.
template <std::size_t N>
constexpr bool sorted_codes(const std::array<std::string_view, N>& a) {
    for (std::size_t k = 0; k < N; ++k)
        if (a[k].size() != 4 || (k > 0 && !(a[k - 1] < a[k]))) return false;
    return true;
}
// A misplaced code stops the build; without this the bisection could silently miss entries.
static_assert(sorted_codes(rtl_scripts) && sorted_codes(ltr_scripts));

// Four-byte codes as big-endian integers: integer order is byte order, so the
// bisection compares the codes as four bytes in one step.
constexpr std::uint32_t code_of(std::string_view s) {
    // Arab becomes 0x41726162. Shorter texts are padded with zero bytes and anything after the
    // fourth byte is ignored, so callers must check the length themselves.
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | (k < s.size() ? static_cast<unsigned char>(s[k]) : 0u);
    return v;
}

template <std::size_t N>
constexpr std::array<std::uint32_t, N> codes_of(const std::array<std::string_view, N>& a) {
    std::array<std::uint32_t, N> out{};
    for (std::size_t k = 0; k < N; ++k) out[k] = code_of(a[k]);
    return out;
}

constexpr auto rtl_codes = codes_of(rtl_scripts);
constexpr auto ltr_codes = codes_of(ltr_scripts);

template <std::size_t N>
bool contains(const std::array<std::uint32_t, N>& a, std::string_view script) {
    // Without the length test, Arabic would be cut to Arab and match. The comparison is
    // case-sensitive, so arab is not found.
    return script.size() == 4 && std::binary_search(a.begin(), a.end(), code_of(script));
}

}  // namespace

std::string describe(const LocaleTextError& error, std::string_view value) {
    // An empty text was never parsed, so there is no parse error to describe.
    if (error.is_empty) return "locale must not be empty";
    return base::format("invalid Unicode locale identifier {}: {}", quoted_form(value),
                        platform::cldr::describe(error.parse));
}

zelto::expected<Locale, LocaleTextError> parse_canonical_locale(std::string_view value) {
    // One result object built in place: this runs on every call of the locale
    // functions, and a Locale is not cheap to move.
    zelto::expected<Locale, LocaleTextError> result;
    // The result starts out holding a default Locale, which the parser fills directly. On an error
    // the assignment replaces that partly filled value, so a caller never sees it.
    if (value.empty()) {
        result = zelto::unexpected(LocaleTextError{true});
    } else if (auto error = platform::cldr::parse_locale_into(value, *result)) {
        result = zelto::unexpected(LocaleTextError{false, *error});
    } else {
        // Runs only after a successful parse and rewrites the locale in place.
        platform::cldr::canonicalize(*result);
    }
    return result;
}

std::string_view name(TextDirection direction) { return direction == TextDirection::rtl ? "rtl" : "ltr"; }

// A script found in neither table gives no value instead of a default direction.
std::optional<TextDirection> script_direction(std::string_view script) {
    if (contains(ltr_codes, script)) return TextDirection::ltr;
    if (contains(rtl_codes, script)) return TextDirection::rtl;
    return std::nullopt;
}

// Only language, script and region matter here; other parts of the locale are not consulted.
std::optional<TextDirection> locale_direction(const Locale& locale) {
    return locale_direction(locale.language, locale.script, locale.region);
}

std::optional<TextDirection> locale_direction(std::string_view language, std::string_view script,
                                              std::string_view region) {
    using namespace platform::cldr;
    // An explicit script settles the matter alone: if it is unknown, the result is empty, with no
    // fallback to language or region.
    if (!script.empty()) return script_direction(script);
    const bool known_language = language != "und";
    std::optional<std::string> likely;
    // The lookups go from the most specific to the least, each one running only if no script was
    // found before. For und with region EG both language lookups are skipped and the region
    // decides; for a known language the region alone is the last resort.
    if (known_language && !region.empty()) likely = likely_script_for_language_region(language, region);
    if (!likely && known_language) likely = likely_script_for_language(language);
    if (!likely && !region.empty()) likely = likely_script_for_region(region);
    if (!likely) return std::nullopt;
    // The likely script may itself be in neither table, so the result can still be empty.
    return script_direction(*likely);
}

}  // namespace zelto::i18n
