// CLDR data behind locale identifiers: alias canonicalisation through ICU, and
// the likely-subtags lookups. Tables read from ICU are built once and read-only.
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/region.h>
#include <unicode/strenum.h>
#include <unicode/ures.h>

#include <algorithm>
#include <cctype>
#include <compare>
#include <cstdint>
#include <cstring>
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
inline std::uint64_t pack(std::string_view s) {
    unsigned char bytes[8] = {};
    if (!s.empty()) std::memcpy(bytes, s.data(), std::min<std::size_t>(s.size(), 8));
    std::uint64_t v;
    std::memcpy(&v, bytes, 8);
    return __builtin_bswap64(v);  // first character in the high byte, as a big-endian load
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

// Open-addressing set of packed subtags (0 never occurs: subtags are not
// empty), built once; a lookup is one multiply and a probe or two, which
// matters on the per-call road of every locale function.
class PackedSet {
public:
    PackedSet() = default;
    explicit PackedSet(const std::vector<std::uint64_t>& values) {
        std::size_t size = 16;
        while (size < values.size() * 2) size <<= 1;
        slots_.assign(size, 0);
        mask_ = size - 1;
        for (std::uint64_t v : values) {
            if (v == 0) continue;
            std::size_t k = index(v);
            while (slots_[k] != 0 && slots_[k] != v) k = (k + 1) & mask_;
            slots_[k] = v;
        }
    }
    [[nodiscard]] bool contains(std::uint64_t v) const {
        if (slots_.empty() || v == 0) return false;
        for (std::size_t k = index(v);; k = (k + 1) & mask_) {
            if (slots_[k] == v) return true;
            if (slots_[k] == 0) return false;
        }
    }

private:
    [[nodiscard]] std::size_t index(std::uint64_t v) const {
        // Short subtags leave the low bytes zero: mix every bit into the index.
        v ^= v >> 33;
        v *= 0xFF51AFD7ED558CCDull;
        v ^= v >> 33;
        return static_cast<std::size_t>(v) & mask_;
    }
    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;
};

// Likely subtags: (language or "und", region or nothing) -> script of the
// likely locale, packed.
struct LikelyEntry {
    std::uint64_t language;
    std::uint64_t region;
    std::uint64_t script;
    friend auto operator<=>(const LikelyEntry&, const LikelyEntry&) = default;
};

// The table's entries hashed by (language, region) for the per-call lookups.
class LikelyIndex {
public:
    explicit LikelyIndex(const std::vector<LikelyEntry>& entries) {
        std::size_t size = 16;
        while (size < entries.size() * 2) size <<= 1;
        slots_.assign(size, LikelyEntry{0, 0, 0});
        mask_ = size - 1;
        for (const LikelyEntry& e : entries) {
            std::size_t k = index(e.language, e.region);
            while (slots_[k].language != 0 && !(slots_[k].language == e.language && slots_[k].region == e.region))
                k = (k + 1) & mask_;
            slots_[k] = e;
        }
    }
    [[nodiscard]] std::uint64_t find(std::uint64_t language, std::uint64_t region) const {
        for (std::size_t k = index(language, region);; k = (k + 1) & mask_) {
            const LikelyEntry& e = slots_[k];
            if (e.language == 0) return 0;
            if (e.language == language && e.region == region) return e.script;
        }
    }

private:
    [[nodiscard]] std::size_t index(std::uint64_t language, std::uint64_t region) const {
        std::uint64_t v = language ^ (region >> 7) ^ (region << 29);
        v ^= v >> 33;
        v *= 0xFF51AFD7ED558CCDull;
        v ^= v >> 33;
        return static_cast<std::size_t>(v) & mask_;
    }
    std::vector<LikelyEntry> slots_;
    std::size_t mask_ = 0;
};

struct LikelyTable {
    std::vector<LikelyEntry> entries;  // sorted
    std::optional<LikelyIndex> index;  // the same, for lookups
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
    if (t.loaded) t.index.emplace(t.entries);
    return t;
}

const LikelyTable& likely_table() {
    static const LikelyTable table = load_likely_table();
    return table;
}

std::optional<std::string> table_lookup(const LikelyTable& t, std::string_view language, std::string_view region) {
    std::uint64_t script = t.index->find(pack(language), pack(region));
    if (script == 0) return std::nullopt;
    return unpack(script);
}

// What a CLDR alias rule can match. A locale that matches none, and has no
// variants and no extensions, is unchanged by canonicalisation except for
// casing and order, which our own parser already normalises; that spares the
// ICU round trip for the common identifiers (and ICU is slow on languages its
// data does not know). Rules that name a variant are left out: every locale
// with variants takes the ICU road.
struct AliasKeys {
    PackedSet unsafe_languages;  // may be replaced: rule languages, and what ICU is seen to change
    PackedSet unsafe_regions;    // territory rules, and what ICU is seen to change
    PackedSet alias_scripts;
    bool und_has_rules = false;  // some variant-free rule starts with und
    std::vector<RuleKey> rules;  // variant-free language rules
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

void add_language_rule(std::vector<std::uint64_t>& languages, std::vector<RuleKey>& rules, std::string_view key) {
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
    languages.push_back(pack(language));
    rules.push_back(rule_key(language, script, region));
}

AliasKeys load_alias_keys() {
    AliasKeys keys;
    UErrorCode status = U_ZERO_ERROR;
    Bundle metadata(ures_openDirect(nullptr, "metadata", &status));
    if (U_FAILURE(status)) return keys;
    Bundle alias = open_child(metadata.get(), "alias");
    if (!alias) return keys;
    std::vector<std::uint64_t> languages, regions, scripts;
    for (int kind = 0; kind < 3; ++kind) {
        Bundle table = open_child(alias.get(), kind == 0 ? "language" : kind == 1 ? "script" : "territory");
        if (!table) return keys;
        int32_t n = ures_getSize(table.get());
        for (int32_t k = 0; k < n; ++k) {
            UErrorCode st = U_ZERO_ERROR;
            Bundle entry(ures_getByIndex(table.get(), k, nullptr, &st));
            if (U_FAILURE(st)) return keys;
            std::string_view key = ures_getKey(entry.get());
            if (kind == 0) add_language_rule(languages, keys.rules, key);
            else if (key.size() <= 8) (kind == 1 ? scripts : regions).push_back(pack(cased(key, kind == 1, kind == 2)));
        }
    }
    sort_unique(keys.rules);
    keys.und_has_rules = std::find(languages.begin(), languages.end(), pack("und")) != languages.end();
    // ICU also replaces the old three-letter forms of two-letter languages,
    // beyond the alias tables ("jaw" becomes "jv"); its own table of them is
    // reached through the three-letter form of each two-letter language.
    for (char a = 'a'; a <= 'z'; ++a) {
        for (char b = 'a'; b <= 'z'; ++b) {
            const char two[3] = {a, b, 0};
            std::string_view three = icu::Locale(two).getISO3Language();
            if (three.size() == 3) languages.push_back(pack(three));
        }
    }
    keys.unsafe_languages = PackedSet(languages);
    keys.unsafe_regions = PackedSet(regions);
    keys.alias_scripts = PackedSet(scripts);
    keys.loaded = true;
    return keys;
}

const AliasKeys& alias_keys() {
    static const AliasKeys keys = load_alias_keys();
    return keys;
}

bool und_rule_matches(const AliasKeys& keys, std::string_view script, std::string_view region) {
    const std::string_view none;
    for (std::string_view s : {none, script})
        for (std::string_view r : {none, region})
            if (contains(keys.rules, rule_key("und", s, r))) return true;
    return false;
}

// Whether an alias rule may apply to language, script and region (both
// optional, in standard casing), without variants or extensions.
bool base_may_have_alias(std::string_view language, std::string_view script, std::string_view region) {
    const AliasKeys& keys = alias_keys();
    if (!keys.loaded) return true;
    // Rules of a language other than und make that language unsafe, so only
    // rules of und remain to be matched with script and region.
    if (keys.unsafe_languages.contains(pack(language))) return true;
    if (!region.empty() && keys.unsafe_regions.contains(pack(region))) return true;
    if (!script.empty() && keys.alias_scripts.contains(pack(script))) return true;
    return keys.und_has_rules && und_rule_matches(keys, script, region);
}

bool may_have_alias(const Locale& l) {
    if (l.has_extensions() || !l.variants.empty()) return true;
    return base_may_have_alias(l.language, l.script, l.region);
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


// ICU's language-tag conversions are slow for languages its data does not
// know (tens of microseconds each), so a locale without extensions goes in and
// out through the plain ICU identifier ("lang_Script_REGION_VARIANT") and its
// getters. Anything the plain form cannot carry takes the language-tag road.
bool canonicalize_plain(Locale& locale) {
    if (locale.has_extensions()) return false;
    std::string id = locale.language == "und" ? std::string() : locale.language;
    if (!locale.script.empty()) {
        id.push_back('_');
        id += locale.script;
    }
    if (!locale.region.empty() || !locale.variants.empty()) {
        id.push_back('_');
        id += locale.region;
    }
    for (const std::string& v : locale.variants) {
        id.push_back('_');
        for (char c : v) id.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    icu::Locale l(id.c_str());
    if (l.isBogus()) return false;
    UErrorCode status = U_ZERO_ERROR;
    l.canonicalize(status);
    if (U_FAILURE(status) || l.isBogus()) return false;
    {
        std::unique_ptr<icu::StringEnumeration> keywords(l.createKeywords(status));
        if (U_FAILURE(status) || (keywords && keywords->count(status) != 0)) return false;
    }
    std::string tag = *l.getLanguage() ? l.getLanguage() : "und";
    if (*l.getScript()) {
        tag.push_back('-');
        tag += l.getScript();
    }
    if (*l.getCountry()) {
        tag.push_back('-');
        tag += l.getCountry();
    }
    std::string_view variants = l.getVariant();
    while (!variants.empty()) {
        std::size_t u = variants.find('_');
        std::string_view v = variants.substr(0, u);
        // The POSIX variant becomes a -u-va- keyword in language-tag form.
        if (v == "POSIX") return false;
        tag.push_back('-');
        tag.append(v);
        variants = u == std::string_view::npos ? std::string_view() : variants.substr(u + 1);
    }
    Locale out;
    if (parse_locale_into(tag, out)) return false;
    locale = std::move(out);
    return true;
}

}  // namespace

void canonicalize(Locale& locale) {
    if (may_have_alias(locale)) detail::canonicalize_through_icu(locale);
}

std::optional<BasicLocaleId> parse_basic_canonical(std::string_view text) {
    // Subtag boundaries: at most three subtags, each at most eight characters.
    std::size_t starts[3], sizes[3];
    std::size_t count = 0, start = 0;
    for (std::size_t k = 0; k <= text.size(); ++k) {
        if (k == text.size() || text[k] == '-') {
            if (count == 3 || k - start > 8) return std::nullopt;
            starts[count] = start;
            sizes[count] = k - start;
            ++count;
            start = k + 1;
        }
    }
    auto sub = [&](std::size_t i) { return text.substr(starts[i], sizes[i]); };
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };

    BasicLocaleId id;
    std::string_view lang = sub(0);
    if (!((lang.size() >= 2 && lang.size() <= 3) || lang.size() >= 5)) return std::nullopt;
    for (std::size_t k = 0; k < lang.size(); ++k) {
        if (!alpha(lang[k])) return std::nullopt;
        id.text[k] = lower(lang[k]);
    }
    id.language_size = static_cast<std::uint8_t>(lang.size());
    std::size_t pos = lang.size();
    std::size_t next = 1;
    if (next < count && sizes[next] == 4) {
        std::string_view s = sub(next);
        if (!alpha(s[0]) || !alpha(s[1]) || !alpha(s[2]) || !alpha(s[3])) return std::nullopt;
        id.text[pos] = '-';
        id.text[pos + 1] = upper(s[0]);
        for (std::size_t k = 1; k < 4; ++k) id.text[pos + 1 + k] = lower(s[k]);
        id.script_size = 4;
        pos += 5;
        ++next;
    }
    if (next < count) {
        std::string_view r = sub(next);
        bool ok = (r.size() == 2 && alpha(r[0]) && alpha(r[1])) ||
                  (r.size() == 3 && digit(r[0]) && digit(r[1]) && digit(r[2]));
        if (!ok) return std::nullopt;
        id.text[pos] = '-';
        for (std::size_t k = 0; k < r.size(); ++k) id.text[pos + 1 + k] = upper(r[k]);
        id.region_size = static_cast<std::uint8_t>(r.size());
        pos += 1 + r.size();
        ++next;
    }
    if (next != count) return std::nullopt;
    id.size = static_cast<std::uint8_t>(pos);
    if (base_may_have_alias(id.language(), id.script(), id.region())) return std::nullopt;
    return id;
}

void detail::canonicalize_through_icu(Locale& locale) {
    if (canonicalize_plain(locale)) return;
    if (!locale.has_extensions()) {
        canonicalize_through_language_tags(locale);
        return;
    }
    // ICU's language-tag road loses subtags of long identifiers (all the
    // variants past about 150 characters, and the variants of a long -t-
    // source language; it even cuts "ud-t-iw-nwmm8" to "ud-t-he-nwmm"). The
    // language identifier, the -t- source language and the other extensions
    // are independent under the alias rules, so each goes through ICU alone.
    Locale base;
    base.language = std::move(locale.language);
    base.script = std::move(locale.script);
    base.region = std::move(locale.region);
    base.variants = std::move(locale.variants);
    canonicalize_through_icu(base);

    std::optional<std::string> tlang;
    if (!locale.transformed_lang.empty()) {
        Locale source;
        if (!parse_locale_into(locale.transformed_lang, source)) {
            canonicalize(source);
            tlang = write_language_identifier(source);
            for (char& c : *tlang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            locale.transformed_lang.clear();
        }
    }
    locale.language = "und";
    locale.script.clear();
    locale.region.clear();
    locale.variants.clear();
    canonicalize_through_language_tags(locale);
    if (tlang) locale.transformed_lang = std::move(*tlang);

    // A -u- keyword the language identifier turned into (POSIX gives va)
    // joins the extension's own, which win.
    for (UnicodeKeyword& kw : base.unicode_keywords) {
        if (!locale.unicode_keyword(kw.key)) locale.unicode_keywords.push_back(std::move(kw));
    }
    std::sort(locale.unicode_keywords.begin(), locale.unicode_keywords.end(),
              [](const UnicodeKeyword& a, const UnicodeKeyword& b) { return a.key < b.key; });
    locale.language = std::move(base.language);
    locale.script = std::move(base.script);
    locale.region = std::move(base.region);
    locale.variants = std::move(base.variants);
}

void detail::canonicalize_through_language_tags(Locale& locale) {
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
    auto script = maximized_script(language, language, "");
    if (!script) return std::nullopt;
    // Some ICU versions fill an unknown language from und (Latn, US). A known
    // language keeps its own script next to a region whose und entry is
    // Arabic; an unknown one takes that region's.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale alone = icu::Locale::forLanguageTag(language, status);
    alone.addLikelySubtags(status);
    if (U_SUCCESS(status) && *script == "Latn" && std::string_view(alone.getCountry()) == "US") {
        std::string probe(language);
        probe += "-EG";
        auto with_region = maximized_script(probe, language, "");
        if (with_region && *with_region == "Arab") return std::nullopt;
    }
    return script;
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

namespace {

bool is_territory(std::string_view region) {
    char code[4] = {};
    if (region.size() > 3) return false;
    std::memcpy(code, region.data(), region.size());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Region* r = icu::Region::getInstance(code, status);
    return U_SUCCESS(status) && r && r->getType() == URGN_TERRITORY;
}

}  // namespace

std::optional<std::string> likely_script_for_region(std::string_view region) {
    const LikelyTable& t = likely_table();
    if (!t.loaded) return detail::maximized_script_for_region(region);
    if (auto script = table_lookup(t, "und", region)) return script;
    // The data leave out a territory whose likely subtags follow from the
    // "und" entry (und-GB is en-Latn-GB): its script is that entry's. Groupings,
    // the world and the unknown region stay without one.
    if (is_territory(region)) return table_lookup(t, "und", "");
    return std::nullopt;
}

}  // namespace zelto::platform::cldr
