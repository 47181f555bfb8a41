// CLDR data behind locale identifiers: alias canonicalisation through ICU, and
// the likely-subtags lookups. Tables read from ICU are built once and read-only.
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/ures.h>

#include <algorithm>
#include <cctype>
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

// Subtags that some CLDR alias rule can match. A locale that has none of them,
// no variants and no extensions is unchanged by canonicalisation except for
// casing and order, which our own parser already normalises; that spares the
// ICU round trip for the common identifiers.
struct AliasKeys {
    std::vector<std::string> languages;  // lower case
    std::vector<std::string> scripts;    // title case
    std::vector<std::string> regions;    // upper case
    bool loaded = false;

    static bool contains(const std::vector<std::string>& v, std::string_view s) {
        return std::binary_search(v.begin(), v.end(), s, std::less<>());
    }
};

void add_subtag(AliasKeys& keys, std::string_view part, bool first) {
    if (part.empty()) return;
    std::string s(part);
    if (first) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        keys.languages.push_back(std::move(s));
    } else if (s.size() == 4 && std::isalpha(static_cast<unsigned char>(s[0]))) {
        s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
        for (std::size_t k = 1; k < s.size(); ++k) s[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[k])));
        keys.scripts.push_back(std::move(s));
    } else {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        keys.regions.push_back(std::move(s));  // regions, and variants which never matter here
    }
}

AliasKeys load_alias_keys() {
    AliasKeys keys;
    UErrorCode status = U_ZERO_ERROR;
    Bundle metadata(ures_openDirect(nullptr, "metadata", &status));
    if (U_FAILURE(status)) return keys;
    Bundle alias = open_child(metadata.get(), "alias");
    if (!alias) return keys;
    struct Table {
        const char* name;
        int kind;  // 0 language rule keys, 1 script, 2 region
    };
    for (Table t : {Table{"language", 0}, Table{"script", 1}, Table{"territory", 2}}) {
        Bundle table = open_child(alias.get(), t.name);
        if (!table) return keys;
        int32_t n = ures_getSize(table.get());
        for (int32_t k = 0; k < n; ++k) {
            UErrorCode st = U_ZERO_ERROR;
            Bundle entry(ures_getByIndex(table.get(), k, nullptr, &st));
            if (U_FAILURE(st)) return keys;
            std::string_view key = ures_getKey(entry.get());
            if (t.kind == 0) {
                auto parts = split_underscore(key);
                for (std::size_t p = 0; p < parts.size(); ++p) add_subtag(keys, parts[p], p == 0);
            } else if (t.kind == 1) {
                add_subtag(keys, key, false);
            } else {
                std::string s(key);
                for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                keys.regions.push_back(std::move(s));
            }
        }
    }
    for (auto* v : {&keys.languages, &keys.scripts, &keys.regions}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    keys.loaded = true;
    return keys;
}

const AliasKeys& alias_keys() {
    static const AliasKeys keys = load_alias_keys();
    return keys;
}

bool may_have_alias(const Locale& l) {
    const AliasKeys& keys = alias_keys();
    if (!keys.loaded || l.has_extensions() || !l.variants.empty()) return true;
    return AliasKeys::contains(keys.languages, l.language) ||
           (!l.script.empty() && AliasKeys::contains(keys.scripts, l.script)) ||
           (!l.region.empty() && AliasKeys::contains(keys.regions, l.region));
}

// Likely subtags: key ("ar", "und_EG", "pa_PK") -> script of its likely locale.
struct LikelyTable {
    std::vector<std::pair<std::string, std::string>> entries;  // sorted by key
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
        if (!script.empty()) t.entries.emplace_back(ures_getKey(entry.get()), std::move(script));
    }
    std::sort(t.entries.begin(), t.entries.end());
    t.loaded = !t.entries.empty();
    return t;
}

const LikelyTable& likely_table() {
    static const LikelyTable table = load_likely_table();
    return table;
}

std::optional<std::string> table_lookup(const LikelyTable& t, std::string_view key) {
    auto it = std::lower_bound(t.entries.begin(), t.entries.end(), key,
                               [](const auto& e, std::string_view k) { return e.first < k; });
    if (it == t.entries.end() || it->first != key) return std::nullopt;
    return it->second;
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
    if (!may_have_alias(locale)) return;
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

std::optional<std::string> likely_script_for_language_region(std::string_view language, std::string_view region) {
    const LikelyTable& t = likely_table();
    if (t.loaded) {
        std::string key(language);
        key.push_back('_');
        key.append(region);
        return table_lookup(t, key);
    }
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

std::optional<std::string> likely_script_for_language(std::string_view language) {
    const LikelyTable& t = likely_table();
    if (t.loaded) return table_lookup(t, language);
    return maximized_script(language, language, "");
}

std::optional<std::string> likely_script_for_region(std::string_view region) {
    const LikelyTable& t = likely_table();
    if (t.loaded) {
        std::string key = "und_";
        key.append(region);
        return table_lookup(t, key);
    }
    std::string tag = "und-";
    tag.append(region);
    return maximized_script(tag, "", region);
}

}  // namespace zelto::platform::cldr
