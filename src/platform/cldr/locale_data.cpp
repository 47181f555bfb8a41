// CLDR data behind locale identifiers: alias canonicalisation through ICU, and
// the likely-subtags lookups. Tables read from ICU are built once and read-only.
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/region.h>
#include <unicode/strenum.h>
#include <unicode/uloc.h>
#include <unicode/ures.h>

#include <algorithm>
#include <cctype>
#include <compare>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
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

std::string unpack_subtag(std::uint64_t v) {
    std::string out;
    for (int shift = 56; shift >= 0 && ((v >> shift) & 0xFF) != 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    return out;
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
    PackedSet rule_variants;     // every variant that some rule names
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

void add_language_rule(std::vector<std::uint64_t>& languages, std::vector<RuleKey>& rules,
                       std::vector<std::uint64_t>& variants, std::string_view key) {
    auto parts = split_underscore(key);
    std::string language = cased(parts[0], false, false), script, region;
    if (language.size() > 8) return;
    bool names_variant = false;
    for (std::size_t p = 1; p < parts.size(); ++p) {
        std::string_view part = parts[p];
        bool script_like = part.size() == 4 && std::isalpha(static_cast<unsigned char>(part[0]));
        bool region_like = part.size() == 2 || (part.size() == 3 && std::isdigit(static_cast<unsigned char>(part[0])));
        if (!script_like && !region_like) {
            variants.push_back(pack(cased(part, false, false)));
            names_variant = true;
        }
    }
    if (names_variant) return;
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
    std::vector<std::uint64_t> languages, regions, scripts, variants;
    for (int kind = 0; kind < 4; ++kind) {
        Bundle table = open_child(alias.get(), kind == 0   ? "language"
                                               : kind == 1 ? "script"
                                               : kind == 2 ? "territory"
                                                           : "variant");
        if (!table) {
            if (kind == 3) break;
            return keys;
        }
        int32_t n = ures_getSize(table.get());
        for (int32_t k = 0; k < n; ++k) {
            UErrorCode st = U_ZERO_ERROR;
            Bundle entry(ures_getByIndex(table.get(), k, nullptr, &st));
            if (U_FAILURE(st)) return keys;
            std::string_view key = ures_getKey(entry.get());
            if (kind == 0) add_language_rule(languages, keys.rules, variants, key);
            else if (kind == 3) variants.push_back(pack(cased(key, false, false)));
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
    keys.rule_variants = PackedSet(variants);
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

// The likely-subtags lookups go through ICU's maximisation, the one interface
// every supported ICU has (newer data no longer ship a plain table). An answer
// that maximisation filled in from a fallback rather than from an entry of the
// asked key is refused by the lookups below.
struct Maximized {
    std::string language, script, region;
};

// `language` lower case (or "und"), `region` upper case or empty.
std::optional<Maximized> maximize(std::string_view language, std::string_view region) {
    if (language.empty() || language.size() > 8 || region.size() > 3) return std::nullopt;
    std::string id(language);
    if (!region.empty()) {
        id.push_back('_');
        id.append(region);
    }
    char out[64];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = uloc_addLikelySubtags(id.c_str(), out, sizeof out, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || n <= 0) return std::nullopt;
    std::string_view full(out, static_cast<std::size_t>(n));
    if (full == id) return std::nullopt;
    auto parts = split_underscore(full);
    Maximized m;
    m.language = parts[0];
    std::size_t k = 1;
    if (k < parts.size() && parts[k].size() == 4) m.script = parts[k++];
    if (k < parts.size()) m.region = parts[k];
    return m;
}

// ICU's language-tag conversions are slow for languages its data does not
// know (tens of microseconds each), so a locale without extensions goes in and
// out through the plain ICU identifier ("lang_Script_REGION_VARIANT") and its
// getters. Anything the plain form cannot carry takes the language-tag road.
std::string icu_plain_id(const Locale& locale) {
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
    return id;
}

bool canonicalize_plain(Locale& locale) {
    if (locale.has_extensions()) return false;
    std::string id = icu_plain_id(locale);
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
    // A sole POSIX variant becomes the keyword va in language-tag form; beside
    // other variants it stays one. Settling it here keeps long identifiers off
    // the language-tag road, which drops every variant past ICU's full-name
    // capacity.
    if (variants == "POSIX") {
        tag += "-u-va-posix";
        variants = {};
    }
    while (!variants.empty()) {
        std::size_t u = variants.find('_');
        tag.push_back('-');
        tag.append(variants.substr(0, u));
        variants = u == std::string_view::npos ? std::string_view() : variants.substr(u + 1);
    }
    Locale out;
    if (parse_locale_into(tag, out)) return false;
    locale = std::move(out);
    return true;
}

// Variants that no rule names pass through unchanged, and ICU's work grows
// with the square of the variant count: only the named ones go to ICU, and
// the others join its answer in order. False when no variant is set aside.
bool canonicalize_setting_inert_aside(Locale& locale) {
    const AliasKeys& keys = alias_keys();
    if (!keys.loaded || locale.variants.size() < 2) return false;
    std::vector<std::string> named, inert;
    bool posix = false;
    for (const std::string& v : locale.variants) {
        if (v == "posix") posix = true;
        else (keys.rule_variants.contains(pack(v)) ? named : inert).push_back(v);
    }
    if (inert.empty()) return false;
    // POSIX turns into a keyword when it ends up the sole variant, which
    // inert company rules out.
    if (posix) inert.insert(std::lower_bound(inert.begin(), inert.end(), std::string_view("posix")), "posix");
    // Both lists stay sorted: the parser sorts, and so does ICU.
    for (;;) {
        Locale part = locale;
        part.variants = named;
        detail::canonicalize_through_icu(part);
        // A rule that produced a variant also given in the input: ICU decides
        // how the two meet, so that variant goes to ICU as well (and POSIX
        // with the last inert one).
        bool met = false;
        for (const std::string& v : part.variants) {
            auto at = std::lower_bound(inert.begin(), inert.end(), v);
            if (at == inert.end() || *at != v) continue;
            named.insert(std::lower_bound(named.begin(), named.end(), v), v);
            inert.erase(at);
            met = true;
        }
        if (met && inert.size() == 1 && inert[0] == "posix") {
            named.insert(std::lower_bound(named.begin(), named.end(), std::string_view("posix")), "posix");
            inert.clear();
        }
        if (met) continue;
        std::size_t produced = part.variants.size();
        part.variants.insert(part.variants.end(), inert.begin(), inert.end());
        std::inplace_merge(part.variants.begin(), part.variants.begin() + static_cast<std::ptrdiff_t>(produced),
                           part.variants.end());
        locale = std::move(part);
        return true;
    }
}

// A language identifier (no extensions) through ICU whole, where ICU can hold
// it: past its full-name capacity ICU refuses the plain identifier (ICU 76)
// and its language-tag road drops every variant.
void canonicalize_language_identifier(Locale& locale) {
    bool too_long = icu_plain_id(locale).size() >= ULOC_FULLNAME_CAPACITY;
    if (too_long && canonicalize_setting_inert_aside(locale)) return;
    if (canonicalize_plain(locale)) return;
    // Variants that rules name, too many for ICU: rather than lose them on
    // the language-tag road, the identifier stays as parsed.
    if (!too_long) detail::canonicalize_through_language_tags(locale);
}

}  // namespace

void canonicalize(Locale& locale) {
    if (!may_have_alias(locale)) return;
    if (!canonicalize_setting_inert_aside(locale)) detail::canonicalize_through_icu(locale);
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
    if (!locale.has_extensions()) {
        canonicalize_language_identifier(locale);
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
    canonicalize_language_identifier(base);

    std::optional<std::string> tlang;
    if (!locale.transformed_lang.empty()) {
        Locale source;
        if (!parse_locale_into(locale.transformed_lang, source)) {
            canonicalize(source);
            // A source language carries no keywords: a sole POSIX variant,
            // which the road above turns into one, stays a variant here.
            if (source.unicode_keyword("va")) source.variants.push_back("posix");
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

namespace {

bool is_territory(std::string_view region) {
    char code[4] = {};
    if (region.size() > 3) return false;
    std::memcpy(code, region.data(), region.size());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Region* r = icu::Region::getInstance(code, status);
    return U_SUCCESS(status) && r && r->getType() == URGN_TERRITORY;
}

// The script maximisation gives a language alone, and whether the language
// has an entry of its own: some ICU versions fill an unknown language from
// und (Latn, US). A known language keeps its own script next to a region whose
// und entry is Arabic; an unknown one takes that region's.
struct LanguageScript {
    std::string script;  // empty: maximisation gives none
    bool known = false;
};

LanguageScript compute_language_script(std::string_view language) {
    auto m = maximize(language, "");
    if (!m || m->script.size() != 4 || m->language != language) return {};
    LanguageScript out{m->script, true};
    if (m->script == "Latn" && m->region == "US") {
        auto probe = maximize(language, "EG");
        if (probe && probe->language == language && probe->script == "Arab") out.known = false;
    }
    return out;
}

std::optional<std::string> compute_region_script(std::string_view region) {
    auto m = maximize("und", region);
    if (!m || m->script.size() != 4) return std::nullopt;
    static const std::optional<Maximized> und = maximize("und", "");
    if (!und) return std::nullopt;
    // An entry of its own answers with another language or script, or moves
    // the region (und-003 is en-Latn-US). "ZZ" is the unknown region, which
    // maximisation reads as no region at all.
    bool from_fallback = m->language == und->language && m->script == und->script && m->region == region;
    if (!from_fallback && region != "ZZ") return std::move(m->script);
    // A territory without an entry has the likely subtags of und with its own
    // region (und-GB is en-Latn-GB), so und's script. Groupings, the world
    // and codes that name no territory have no likely script.
    if (is_territory(region)) return und->script;
    return std::nullopt;
}

std::optional<std::size_t> region_slot(std::string_view region) {
    if (region.size() == 2 && region[0] >= 'A' && region[0] <= 'Z' && region[1] >= 'A' && region[1] <= 'Z')
        return static_cast<std::size_t>((region[0] - 'A') * 26 + (region[1] - 'A'));
    if (region.size() == 3 && std::isdigit(static_cast<unsigned char>(region[0])) &&
        std::isdigit(static_cast<unsigned char>(region[1])) && std::isdigit(static_cast<unsigned char>(region[2])))
        return static_cast<std::size_t>(26 * 26 + (region[0] - '0') * 100 + (region[1] - '0') * 10 + (region[2] - '0'));
    return std::nullopt;
}

constexpr std::size_t region_slot_count = 26 * 26 + 1000;

std::string region_of_slot(std::size_t slot) {
    if (slot < 26 * 26) return {static_cast<char>('A' + slot / 26), static_cast<char>('A' + slot % 26)};
    std::size_t n = slot - 26 * 26;
    return {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

std::optional<std::string> pair_script(std::string_view language, std::string_view region,
                                       std::string_view language_alone) {
    auto pair = maximize(language, region);
    if (!pair || pair->script.size() != 4 || pair->language != language) return std::nullopt;
    if (pair->script == language_alone) return std::nullopt;
    return std::move(pair->script);
}

// A language ICU lists, with the regions whose pair with it has a script of
// its own, found on first use of the language (maximisation costs about a
// microsecond a call) and read-only after.
struct LanguageEntry {
    std::uint64_t key = 0;
    LanguageScript alone;
    mutable std::once_flag pairs_once;
    mutable std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;  // (region, script), sorted
};

// Answers for every region code and for the languages ICU lists, computed
// once.
struct LikelyTables {
    std::vector<std::uint64_t> region_scripts;  // by region_slot; 0: none
    std::vector<std::string> regions;           // the codes ICU knows as regions
    std::vector<bool> known_region;             // by region_slot
    std::vector<LanguageEntry> languages;        // sorted by key
};

LikelyTables build_likely_tables() {
    LikelyTables t;
    t.region_scripts.assign(region_slot_count, 0);
    t.known_region.assign(region_slot_count, false);
    for (std::size_t slot = 0; slot < region_slot_count; ++slot) {
        std::string code = region_of_slot(slot);
        if (auto script = compute_region_script(code)) t.region_scripts[slot] = pack(*script);
        UErrorCode status = U_ZERO_ERROR;
        if (icu::Region::getInstance(code.c_str(), status) && U_SUCCESS(status)) {
            t.regions.push_back(code);
            t.known_region[slot] = true;
        }
    }
    std::vector<std::uint64_t> keys;
    for (const char* const* l = uloc_getISOLanguages(); l && *l; ++l)
        if (std::strlen(*l) <= 8) keys.push_back(pack(*l));
    sort_unique(keys);
    t.languages = std::vector<LanguageEntry>(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        t.languages[k].key = keys[k];
        t.languages[k].alone = compute_language_script(unpack_subtag(keys[k]));
    }
    return t;
}

const LikelyTables& likely_tables() {
    static const LikelyTables tables = build_likely_tables();
    return tables;
}

// Languages ICU does not list (CLDR knows many more) are slow to maximise,
// tens of microseconds a call: each is entered here on first use, up to a
// bound, and its entry never changes after.
class LanguageMemo {
public:
    const LanguageEntry* find_or_add(std::uint64_t key, std::string_view language) {
        {
            std::shared_lock lock(mutex_);
            auto it = entries_.find(key);
            if (it != entries_.end()) return it->second.get();
            if (entries_.size() >= limit) return nullptr;
        }
        auto entry = std::make_unique<LanguageEntry>();
        entry->key = key;
        entry->alone = compute_language_script(language);
        std::unique_lock lock(mutex_);
        auto [it, added] = entries_.emplace(key, std::move(entry));
        return it->second.get();
    }

private:
    static constexpr std::size_t limit = 4096;
    std::shared_mutex mutex_;
    std::unordered_map<std::uint64_t, std::unique_ptr<LanguageEntry>> entries_;
};

// The entry of a language: from the table of listed languages, else from the
// memo; null when the memo is full (the caller then computes each time).
const LanguageEntry* language_entry(std::string_view language) {
    if (language.size() > 8) return nullptr;
    const auto& languages = likely_tables().languages;
    std::uint64_t key = pack(language);
    auto it = std::lower_bound(languages.begin(), languages.end(), key,
                               [](const LanguageEntry& entry, std::uint64_t k) { return entry.key < k; });
    if (it != languages.end() && it->key == key) return &*it;
    static LanguageMemo memo;
    return memo.find_or_add(key, language);
}

LanguageScript language_script(std::string_view language) {
    if (const LanguageEntry* entry = language_entry(language)) return entry->alone;
    return compute_language_script(language);
}

std::uint64_t region_script(std::string_view region) {
    auto slot = region_slot(region);
    if (slot) return likely_tables().region_scripts[*slot];
    auto script = compute_region_script(region);
    return script ? pack(*script) : 0;
}

std::string script_text(std::uint64_t packed) {
    std::string out(4, '\0');
    for (std::size_t k = 0; k < 4; ++k) out[k] = static_cast<char>(packed >> (56 - 8 * k));
    return out;
}

}  // namespace

std::optional<std::string> detail::likely_script_for_language_region_uncached(std::string_view language,
                                                                             std::string_view region) {
    return pair_script(language, region, language_script(language).script);
}

std::optional<std::string> likely_script_for_language_region(std::string_view language, std::string_view region) {
    // Only an entry for the pair itself counts; a language-only answer is the
    // next lookup's.
    const LanguageEntry* entry = language_entry(language);
    if (!entry) return detail::likely_script_for_language_region_uncached(language, region);
    const LikelyTables& tables = likely_tables();
    std::call_once(entry->pairs_once, [&] {
        for (const std::string& r : tables.regions)
            if (auto script = pair_script(language, r, entry->alone.script))
                entry->pairs.emplace_back(pack(r), pack(*script));
        std::sort(entry->pairs.begin(), entry->pairs.end());
    });
    auto slot = region_slot(region);
    if (!slot || !tables.known_region[*slot])
        return detail::likely_script_for_language_region_uncached(language, region);
    std::uint64_t key = pack(region);
    auto it = std::lower_bound(entry->pairs.begin(), entry->pairs.end(), std::pair{key, std::uint64_t{0}});
    if (it == entry->pairs.end() || it->first != key) return std::nullopt;
    return script_text(it->second);
}

std::optional<std::string> likely_script_for_language(std::string_view language) {
    LanguageScript l = language_script(language);
    if (!l.known) return std::nullopt;
    return l.script;
}

std::optional<std::string> likely_script_for_region(std::string_view region) {
    std::uint64_t script = region_script(region);
    if (script == 0) return std::nullopt;
    return script_text(script);
}

}  // namespace zelto::platform::cldr
