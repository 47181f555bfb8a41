// CLDR data behind locale identifiers: alias canonicalisation through ICU, and
// the likely-subtags lookups. Tables read from ICU are built once and read-only.
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/ures.h>

#include <algorithm>
#include <cctype>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cldr/locale.hpp"

namespace zelto::platform::cldr {

namespace {

struct BundleCloser {
    void operator()(UResourceBundle* b) const {
        if (b) ures_close(b);
    }
};
using Bundle = std::unique_ptr<UResourceBundle, BundleCloser>;

Bundle open_child(UResourceBundle* parent, const char* key) {
    UErrorCode status = U_ZERO_ERROR;
    Bundle child(ures_getByKey(parent, key, nullptr, &status));
    if (U_FAILURE(status)) return nullptr;
    return child;
}

std::string narrow(const UChar* s, int32_t len) {
    std::string out;
    out.reserve(static_cast<std::size_t>(len));
    for (int32_t k = 0; k < len; ++k) out.push_back(static_cast<char>(s[k] < 0x80 ? s[k] : '?'));
    return out;
}

std::vector<std::string_view> split_underscore(std::string_view s) {
    std::vector<std::string_view> parts;
    while (true) {
        std::size_t u = s.find('_');
        parts.push_back(s.substr(0, u));
        if (u == std::string_view::npos) break;
        s.remove_prefix(u + 1);
    }
    return parts;
}

// Subtags of at most eight characters packed into an integer, so the tables
// below are searched by integer comparison.
constexpr std::uint64_t pack(std::string_view s) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < 8; ++k) v = (v << 8) | (k < s.size() ? static_cast<unsigned char>(s[k]) : 0u);
    return v;
}

std::string unpack(std::uint64_t v) {
    std::string s;
    for (int k = 0; k < 8; ++k) {
        char c = static_cast<char>(v >> (56 - 8 * k));
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

struct RuleKey {
    std::uint64_t language;
    std::uint64_t script_region;  // script in the high half, region in the low half
    friend auto operator<=>(const RuleKey&, const RuleKey&) = default;
};

RuleKey rule_key(std::string_view language, std::string_view script, std::string_view region) {
    return RuleKey{pack(language), (pack(script) & 0xFFFFFFFF00000000ull) | (pack(region) >> 32)};
}

template <class T>
bool contains(const std::vector<T>& v, const T& x) {
    return std::binary_search(v.begin(), v.end(), x);
}

template <class T>
void sort_unique(std::vector<T>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Likely subtags: (language or "und", region or nothing) -> script of the
// likely locale, packed.
struct LikelyEntry {
    std::uint64_t language;
    std::uint64_t region;
    std::uint64_t script;
    friend auto operator<=>(const LikelyEntry&, const LikelyEntry&) = default;
};

struct LikelyTable {
    std::vector<LikelyEntry> entries;  // sorted
    bool loaded = false;
};

std::string script_of(std::string_view likely) {
    auto parts = split_underscore(likely);
    if (parts.size() >= 2 && parts[1].size() == 4) return std::string(parts[1]);
    return {};
}

LikelyTable load_likely_table() {
    LikelyTable t;
    UErrorCode status = U_ZERO_ERROR;
    Bundle table(ures_openDirect(nullptr, "likelySubtags", &status));
    if (U_FAILURE(status)) return t;
    int32_t n = ures_getSize(table.get());
    t.entries.reserve(static_cast<std::size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        UErrorCode st = U_ZERO_ERROR;
        Bundle entry(ures_getByIndex(table.get(), k, nullptr, &st));
        if (U_FAILURE(st)) return LikelyTable{};
        int32_t len = 0;
        const UChar* value = ures_getString(entry.get(), &len, &st);
        if (U_FAILURE(st)) return LikelyTable{};
        std::string script = script_of(narrow(value, len));
        // Keys of a language, a language and region, or und and a region; keys
        // with a script serve other lookups than ours.
        auto parts = split_underscore(ures_getKey(entry.get()));
        if (script.empty() || parts.size() > 2 || parts[0].size() > 8) continue;
        std::string_view region = parts.size() == 2 ? parts[1] : std::string_view();
        if (region.size() == 4) continue;
        t.entries.push_back(LikelyEntry{pack(parts[0]), pack(region), pack(script)});
    }
    std::sort(t.entries.begin(), t.entries.end());
    t.loaded = !t.entries.empty();
    return t;
}

const LikelyTable& likely_table() {
    static const LikelyTable table = load_likely_table();
    return table;
}

std::optional<std::string> table_lookup(const LikelyTable& t, std::string_view language, std::string_view region) {
    LikelyEntry key{pack(language), pack(region), 0};
    auto it = std::lower_bound(t.entries.begin(), t.entries.end(), key);
    if (it == t.entries.end() || it->language != key.language || it->region != key.region) return std::nullopt;
    return unpack(it->script);
}

// What a CLDR alias rule can match. A locale that matches none, and has no
// variants and no extensions, is unchanged by canonicalisation except for
// casing and order, which our own parser already normalises; that spares the
// ICU round trip for the common identifiers. Rules that name a variant are
// left out: every locale with variants takes the ICU road.
struct AliasKeys {
    std::vector<std::uint64_t> safe_languages;  // languages ICU leaves as they are
    std::vector<std::uint64_t> safe_regions;    // regions ICU leaves as they are
    std::vector<std::uint64_t> rule_languages;  // first subtag of a language rule ("und" matches any)
    std::vector<RuleKey> rules;                 // variant-free language rules
    std::vector<std::uint64_t> scripts;
    std::vector<std::uint64_t> regions;
    bool loaded = false;
};

std::string cased(std::string_view s, bool title, bool up) {
    std::string r(s);
    for (std::size_t k = 0; k < r.size(); ++k) {
        unsigned char c = static_cast<unsigned char>(r[k]);
        r[k] = static_cast<char>((up || (title && k == 0)) ? std::toupper(c) : std::tolower(c));
    }
    return r;
}

void add_language_rule(AliasKeys& keys, std::string_view key) {
    auto parts = split_underscore(key);
    std::string language = cased(parts[0], false, false), script, region;
    if (language.size() > 8) return;
    for (std::size_t p = 1; p < parts.size(); ++p) {
        std::string_view part = parts[p];
        if (part.size() == 4 && std::isalpha(static_cast<unsigned char>(part[0])) && script.empty() && region.empty()) {
            script = cased(part, true, false);
        } else if ((part.size() == 2 || (part.size() == 3 && std::isdigit(static_cast<unsigned char>(part[0])))) &&
                   region.empty()) {
            region = cased(part, false, true);
        } else {
            return;  // names a variant
        }
    }
    keys.rule_languages.push_back(pack(language));
    keys.rules.push_back(rule_key(language, script, region));
}

AliasKeys load_alias_keys() {
    AliasKeys keys;
    UErrorCode status = U_ZERO_ERROR;
    Bundle metadata(ures_openDirect(nullptr, "metadata", &status));
    if (U_FAILURE(status)) return keys;
    Bundle alias = open_child(metadata.get(), "alias");
    if (!alias) return keys;
    for (int kind = 0; kind < 3; ++kind) {
        Bundle table = open_child(alias.get(), kind == 0 ? "language" : kind == 1 ? "script" : "territory");
        if (!table) return keys;
        int32_t n = ures_getSize(table.get());
        for (int32_t k = 0; k < n; ++k) {
            UErrorCode st = U_ZERO_ERROR;
            Bundle entry(ures_getByIndex(table.get(), k, nullptr, &st));
            if (U_FAILURE(st)) return keys;
            std::string_view key = ures_getKey(entry.get());
            if (kind == 0) add_language_rule(keys, key);
            else if (key.size() <= 8) (kind == 1 ? keys.scripts : keys.regions).push_back(pack(cased(key, kind == 1, kind == 2)));
        }
    }
    sort_unique(keys.rule_languages);
    sort_unique(keys.rules);
    sort_unique(keys.scripts);
    sort_unique(keys.regions);
    // ICU applies replacements of its own beyond the alias tables (old
    // three-letter codes among them), so the shortcut only admits languages
    // and regions of the likely-subtags data that ICU is seen to leave alone.
    for (const LikelyEntry& e : likely_table().entries) {
        keys.safe_languages.push_back(e.language);
        keys.safe_regions.push_back(e.region);
    }
    sort_unique(keys.safe_languages);
    sort_unique(keys.safe_regions);
    auto unchanged = [](std::string tag) {
        UErrorCode st = U_ZERO_ERROR;
        icu::Locale l = icu::Locale::forLanguageTag(tag, st);
        icu::Locale before = l;
        l.canonicalize(st);
        return U_SUCCESS(st) && l == before;
    };
    std::erase_if(keys.safe_languages, [&](std::uint64_t lang) {
        std::string s = unpack(lang);
        return s.empty() || contains(keys.rule_languages, lang) || !unchanged(s);
    });
    std::erase_if(keys.safe_regions, [&](std::uint64_t region) {
        std::string s = unpack(region);
        return s.empty() || contains(keys.regions, region) || !unchanged("und-" + s);
    });
    keys.loaded = true;
    return keys;
}

const AliasKeys& alias_keys() {
    static const AliasKeys keys = load_alias_keys();
    return keys;
}

bool language_rule_matches(const AliasKeys& keys, std::string_view language, const Locale& l) {
    if (!contains(keys.rule_languages, pack(language))) return false;
    const std::string_view none;
    for (std::string_view script : {none, std::string_view(l.script)}) {
        for (std::string_view region : {none, std::string_view(l.region)}) {
            if (contains(keys.rules, rule_key(language, script, region))) return true;
        }
    }
    return false;
}

bool may_have_alias(const Locale& l) {
    const AliasKeys& keys = alias_keys();
    if (!keys.loaded || l.has_extensions() || !l.variants.empty()) return true;
    if (!contains(keys.safe_languages, pack(l.language))) return true;
    if (!l.region.empty() && !contains(keys.safe_regions, pack(l.region))) return true;
    return language_rule_matches(keys, l.language, l) || language_rule_matches(keys, "und", l) ||
           (!l.script.empty() && contains(keys.scripts, pack(l.script))) ||
           (!l.region.empty() && contains(keys.regions, pack(l.region)));
}

// Without the plain table (newer locale data may drop it) the lookups go
// through ICU's maximisation, refusing answers that came from a fallback.
std::optional<std::string> maximized_script(std::string_view tag, std::string_view expect_language,
                                            std::string_view expect_region) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale l = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::Locale before = l;
    l.addLikelySubtags(status);
    if (U_FAILURE(status) || l == before) return std::nullopt;
    std::string_view script = l.getScript();
    if (script.size() != 4) return std::nullopt;
    if (!expect_language.empty() && expect_language != l.getLanguage()) return std::nullopt;
    if (!expect_region.empty() && expect_region != l.getCountry()) return std::nullopt;
    return std::string(script);
}

}  // namespace

void canonicalize(Locale& locale) {
    if (may_have_alias(locale)) detail::canonicalize_through_icu(locale);
}

void detail::canonicalize_through_icu(Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::string tag = write_locale(locale);
    icu::Locale icu_locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || icu_locale.isBogus()) return;
    icu_locale.canonicalize(status);
    if (U_FAILURE(status) || icu_locale.isBogus()) return;
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    icu_locale.toLanguageTag(sink, status);
    if (U_FAILURE(status)) return;
    auto parsed = parse_locale(out);
    if (parsed) locale = std::move(*parsed);
}

std::optional<std::string> detail::maximized_script_for_language_region(std::string_view language,
                                                                       std::string_view region) {
    std::string tag(language);
    tag.push_back('-');
    tag.append(region);
    // Only an entry for the pair itself counts; a language-only answer is the
    // next lookup's.
    auto pair = maximized_script(tag, language, "");
    if (!pair) return std::nullopt;
    auto alone = maximized_script(language, language, "");
    if (alone && *alone == *pair) return std::nullopt;
    return pair;
}

std::optional<std::string> detail::maximized_script_for_language(std::string_view language) {
    return maximized_script(language, language, "");
}

std::optional<std::string> detail::maximized_script_for_region(std::string_view region) {
    std::string tag = "und-";
    tag.append(region);
    return maximized_script(tag, "", region);
}

std::optional<std::string> likely_script_for_language_region(std::string_view language, std::string_view region) {
    const LikelyTable& t = likely_table();
    if (t.loaded) return table_lookup(t, language, region);
    return detail::maximized_script_for_language_region(language, region);
}

std::optional<std::string> likely_script_for_language(std::string_view language) {
    const LikelyTable& t = likely_table();
    if (t.loaded) return table_lookup(t, language, "");
    return detail::maximized_script_for_language(language);
}

std::optional<std::string> likely_script_for_region(std::string_view region) {
    const LikelyTable& t = likely_table();
    if (t.loaded) return table_lookup(t, "und", region);
    return detail::maximized_script_for_region(region);
}

}  // namespace zelto::platform::cldr
