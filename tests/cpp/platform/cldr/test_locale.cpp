// Locale identifiers: strict parsing with its error texts and offsets, the
// standard form, CLDR canonicalisation (and its shortcut) and likely scripts.
#include <gtest/gtest.h>
#include <unicode/ures.h>

#include <unicode/region.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/cldr/locale.hpp"

using namespace zelto::platform::cldr;

namespace {

std::string standard(std::string_view text) {
    auto l = parse_locale(text);
    return l ? write_locale(*l) : "error: " + std::string(describe(l.error()));
}

std::string canonical(std::string_view text) {
    auto l = parse_locale(text);
    if (!l) return "error: " + std::string(describe(l.error()));
    canonicalize(*l);
    return write_locale(*l);
}

}  // namespace

TEST(LocaleParse, WellFormedInStandardForm) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"en", "en"},
        {"EN-us", "en-US"},
        {"und", "und"},
        {"abcdefgh", "abcdefgh"},
        {"sr-cyrl-rs", "sr-Cyrl-RS"},
        {"es-419", "es-419"},
        {"de-DE-1996", "de-DE-1996"},
        {"sl-rozaj-biske-1994", "sl-1994-biske-rozaj"},  // variants sorted
        {"en-U-CA-Gregory-NU-latn", "en-u-ca-gregory-nu-latn"},
        {"en-u-nu-arab-ca-buddhist", "en-u-ca-buddhist-nu-arab"},  // keywords by key
        {"en-u-ca-gregory-ca-buddhist", "en-u-ca-gregory"},        // first key wins
        {"en-u-kn-true", "en-u-kn"},
        {"en-u-foo-bar-foo-ca", "en-u-bar-foo-ca"},  // attributes sorted and deduplicated
        {"en-u-co-phonebk-ka", "en-u-co-phonebk-ka"},
        {"en-u-ca-islamic-civil", "en-u-ca-islamic-civil"},
        {"en-t-es-AR-h0-hybrid", "en-t-es-ar-h0-hybrid"},
        {"und-t-m0-ungegn-d0-fwidth", "und-t-d0-fwidth-m0-ungegn"},
        {"en-z-zz-a-aa-u-ca-x-y-0", "en-a-aa-u-ca-z-zz-x-y-0"},  // singletons sorted, y and z before x
        {"en-0-abc-9-xyz", "en-0-abc-9-xyz"},
        {"en-x-u-ca-a", "en-x-u-ca-a"},  // everything after x is private
        {"de-1901-u-ca-gregory-t-en", "de-1901-t-en-u-ca-gregory"},
    };
    for (const Case& c : cases) EXPECT_EQ(standard(c.in), c.out) << c.in;
}

TEST(LocaleParse, IllFormedWithErrorTextAndOffset) {
    struct Case {
        const char* in;
        LocaleErrorKind kind;
        std::size_t offset;
    };
    using K = LocaleErrorKind;
    const Case cases[] = {
        {"", K::invalid_language, 0},
        {"e", K::invalid_language, 0},
        {"engl", K::invalid_language, 0},     // four letters is a script
        {"root", K::invalid_language, 0},
        {"abcdefghi", K::invalid_language, 0},
        {"e1", K::invalid_language, 0},
        {"en_US", K::invalid_language, 0},    // only "-" separates
        {"-en", K::invalid_language, 0},
        {"Latn-DE", K::invalid_language, 0},  // the language comes first
        {"x-private", K::invalid_language, 0},
        {"\xc3\xa9n", K::invalid_language, 0},
        {"en-", K::invalid_subtag, 3},
        {"en--US", K::invalid_subtag, 3},
        {"en-US-Latn", K::invalid_subtag, 6},
        {"en-GB-oed", K::invalid_subtag, 6},
        {"en-abcdefghi", K::invalid_subtag, 3},
        {"en-1994-1994", K::invalid_subtag, 8},  // a repeated variant
        {"en-u", K::invalid_extension, 3},
        {"en-u-", K::invalid_extension, 5},
        {"en-u-ca-", K::invalid_extension, 8},
        {"en-u-c", K::invalid_extension, 3},  // "c" is the next singleton: the -u- is empty
        {"en-u-ca-x", K::invalid_extension, 8},  // so is "x", which then holds nothing
        {"en-u-ca-abcdefghi", K::invalid_extension, 8},
        {"en-t", K::invalid_extension, 3},
        {"en-t-h0", K::invalid_extension, 5},   // a field needs a value
        {"en-a-b", K::invalid_extension, 3},
        {"en-x", K::invalid_extension, 3},
        {"en-x-abcdefghi", K::invalid_extension, 5},
        {"en-u-ca-gregory-u-nu-arab", K::duplicated_extension, 16},
        {"en-a-bc-A-de", K::duplicated_extension, 8},
        {"en-x-a-x-b", K::invalid_extension, 0},  // placeholder, replaced below
    };
    for (const Case& c : cases) {
        if (std::string_view(c.in) == "en-x-a-x-b") continue;
        auto r = parse_locale(c.in);
        ASSERT_FALSE(r) << c.in;
        EXPECT_EQ(r.error().kind, c.kind) << c.in;
        EXPECT_EQ(r.error().offset, c.offset) << c.in;
    }
    // After "x" every subtag is private use, a second "x" included.
    EXPECT_EQ(standard("en-x-a-x-b"), "en-x-a-x-b");
    EXPECT_EQ(describe(LocaleErrorKind::invalid_language), "The given language subtag is invalid");
    EXPECT_EQ(describe(LocaleErrorKind::invalid_subtag), "Invalid subtag");
    EXPECT_EQ(describe(LocaleErrorKind::invalid_extension), "Invalid extension");
    EXPECT_EQ(describe(LocaleErrorKind::duplicated_extension), "Duplicated extension");
}

TEST(LocaleParse, ParsedFieldsAndKeywords) {
    auto l = parse_locale("th-TH-u-ca-buddhist-hc-h23-nu-thai-kn");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->language, "th");
    EXPECT_EQ(l->region, "TH");
    EXPECT_EQ(l->unicode_keyword("ca"), "buddhist");
    EXPECT_EQ(l->unicode_keyword("hc"), "h23");
    EXPECT_EQ(l->unicode_keyword("nu"), "thai");
    EXPECT_EQ(l->unicode_keyword("kn"), "");
    EXPECT_EQ(l->unicode_keyword("co"), std::nullopt);
    EXPECT_EQ(write_language_identifier(*l), "th-TH");
    auto v = parse_locale("sl-Latn-IT-rozaj-nedis-x-a");
    ASSERT_TRUE(v);
    EXPECT_EQ(write_language_identifier(*v), "sl-Latn-IT-nedis-rozaj");
}

TEST(LocaleCanonicalize, AliasesAndIdempotence) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Cases whose CLDR data has long been stable.
    const Case cases[] = {
        {"iw", "he"},
        {"in-ID", "id-ID"},
        {"ji", "yi"},
        {"mo", "ro"},
        {"sh", "sr-Latn"},
        {"eng", "en"},
        {"cmn", "zh"},
        {"zh-guoyu", "zh"},
        {"art-lojban", "jbo"},
        {"de-DD", "de-DE"},
        {"en-BU", "en-MM"},
        {"ru-SU", "ru-RU"},
        {"und-Qaai", "und-Zinh"},
        {"hy-arevela", "hy"},
        {"ja-Latn-hepburn-heploc", "ja-Latn-alalc97"},
        {"und-aaland", "und-AX"},
        {"en-u-ca-islamicc", "en-u-ca-islamic-civil"},
        {"en-u-ms-imperial", "en-u-ms-uksystem"},
        {"en-t-iw", "en-t-he"},
        {"en-t-iw-m0-names", "en-t-he-m0-prprname"},
        {"en-t-sh-BU", "en-t-sr-latn-mm"},
        {"en-US", "en-US"},
        {"zh-Hant-TW", "zh-Hant-TW"},
        {"sr-Latn-RS", "sr-Latn-RS"},
        {"en-US-u-ca-buddhist", "en-US-u-ca-buddhist"},
        {"en-x-iw", "en-x-iw"},  // private use is left alone
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canonical(c.in), c.out) << c.in;
        EXPECT_EQ(canonical(c.out), c.out) << c.out;
    }
}

// ICU's language-tag road mangles some -t- source languages; ours
// canonicalises the source language on its own and keeps its subtags.
TEST(LocaleCanonicalize, TransformedSourceKeepsItsVariants) {
    std::string tag = "en-t-en";
    for (int k = 0; k < 40; ++k) tag += "-v" + std::to_string(1000 + k);
    EXPECT_EQ(canonical(tag), tag);
    EXPECT_EQ(canonical(tag + "-m0-names"), tag + "-m0-prprname");
    EXPECT_EQ(canonical("ud-t-iw-nwmm8"), "ud-t-he-nwmm8");  // ICU's own road cuts the variant to "nwmm"
}

// ICU's language-tag road drops every variant of an identifier past about 150
// characters and skips aliases next to some extensions; ours does neither.
TEST(LocaleCanonicalize, LongIdentifierKeepsItsVariants) {
    std::string base = "tg";
    for (int k = 0; k < 30; ++k) base += "-v" + std::to_string(1000 + k);
    EXPECT_EQ(canonical(base), base);
    EXPECT_EQ(canonical(base + "-u-ca-islamicc"), base + "-u-ca-islamic-civil");
    EXPECT_EQ(canonical("iw" + base.substr(2) + "-t-iw-x-a"), "he" + base.substr(2) + "-t-he-x-a");
    EXPECT_EQ(canonical("en-US-posix-u-ca-gregory"), "en-US-u-ca-gregory-va-posix");
    // ICU's own road leaves the alias "kzt" in place when 100 characters follow.
    std::string tail = "-t-a0-0zw-a2-0ziw-a6-wiukrw-i5-tud-k4-bwgiw-m0-1uz-m1-01a-m2-bjw7-m3-uzw-m4-bzw-m5-b00-p4-bjw";
    EXPECT_EQ(canonical("kzt" + tail), "dtp" + tail);
    EXPECT_EQ(canonical("iw-m-yes"), "he-m-yes");  // ICU's own road leaves "iw" here
}

// POSIX among many variants: ICU's language-tag road, which a POSIX variant
// used to take, drops every variant past its full-name capacity. Each long
// identifier must give ICU's answer for its short form (the variants that
// rules name, POSIX and one inert variant), with the other inert variants
// kept in order, on both roads.
TEST(LocaleCanonicalize, PosixAmongManyVariantsKeepsThem) {
    std::string inert;
    for (int k = 0; k < 25; ++k) inert += "-abcdf" + std::to_string(100 + k);
    const char* shorts[] = {
        "ee-abcde-posix",
        "ja-Latn-abcde-hepburn-heploc-posix",
        "hy-abcde-arevela-posix-u-ca-gregory",
        "und-abcde-aaland-posix-t-en",
        // A rule's product also given: ICU decides how the two meet.
        "ja-abcde-alalc97-hepburn-heploc",
        "ja-abcde-alalc97-hepburn-heploc-posix",
        // Every variant some rule names, with POSIX, after the longest
        // language, a script and a region.
        "abcdefgh-Latn-419-abcde-saaho-lojban-gaulish-arevmda-enochian-klingon-mingo-navajo-bokmal-nynorsk-"
        "aaland-arevela-hakka-hepburn-heploc-xiang-guoyu-polytoni-posix",
    };
    for (const char* s : shorts) {
        std::string text = s;
        auto parsed = parse_locale(text);
        ASSERT_TRUE(parsed) << text;
        Locale expected = *parsed;
        detail::canonicalize_through_language_tags(expected);
        std::string answer = write_locale(expected);
        ASSERT_NE(answer.find("-abcde"), std::string::npos) << answer;
        // The added variants sort right after "abcde".
        answer.insert(answer.find("-abcde") + 6, inert);
        std::size_t cut = text.find("-abcde") + 6;
        std::string long_text = text.substr(0, cut) + inert + text.substr(cut);
        auto l = parse_locale(long_text);
        ASSERT_TRUE(l) << long_text;
        Locale fast = *l, whole = *l;
        canonicalize(fast);
        detail::canonicalize_through_icu(whole);
        EXPECT_EQ(write_locale(fast), answer) << long_text;
        EXPECT_EQ(write_locale(whole), answer) << long_text;
    }
    // Found by the fuzzer: the whole road kept only "ee" and the extensions.
    const std::string found =
        "ee-uarl2-gregn-hrlzjo-eguUSeC-hapbuh-epleploc-hepburn-greoc-epbuz-qh9DC-posgreg-arljo-eguaUSnc-arljh-"
        "Laton-heoObl-ehehpn-heoObun-taloir-j0eunawr-xpawar-0uaUeN-posix-q-en-u-DC-ca-ga-gv-09DC-rlS-xpUAEN-gjixa";
    auto l = parse_locale(found);
    ASSERT_TRUE(l);
    Locale whole = *l;
    detail::canonicalize_through_icu(whole);
    EXPECT_EQ(write_locale(whole),
              "ee-0uauen-arljh-arljo-eguausnc-eguusec-ehehpn-epbuz-epleploc-gregn-greoc-hapbuh-heoobl-heoobun-"
              "hepburn-hrlzjo-j0eunawr-laton-posgreg-posix-qh9dc-taloir-uarl2-xpawar-q-en-u-ca-dc-ga-gv-09dc-rls-"
              "xpuaen-gjixa");
    EXPECT_EQ(canonical(found), write_locale(whole));
}

// A source language of -t- holds no keywords, so a sole POSIX variant stays a
// variant there (ICU's own road drops the whole source language).
TEST(LocaleCanonicalize, TransformedSourceKeepsPosix) {
    const char* cases[][2] = {
        {"und-t-en-posix", "und-t-en-posix"},
        {"und-t-en-aaland-posix", "und-t-en-ax-posix"},
        {"und-t-hy-arevela-posix", "und-t-hy-posix"},
        {"en-posix-t-en-posix", "en-t-en-posix-u-va-posix"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonical(c[0]), c[1]) << c[0];
}

// The shortcut and the plain ICU road must agree with ICU's language-tag road
// for every language and region of the likely-subtags data, alone and combined
// with common regions.
TEST(LocaleCanonicalize, ShortcutAgreesWithIcu) {
    std::vector<std::string> tags = {"en", "de", "fr", "es", "pt", "ru", "zh", "ja", "ko", "ar", "he", "fa", "hi",
                                     "sr", "tl", "fil", "nb", "no", "yue", "haw", "kxv", "und"};
    UErrorCode st = U_ZERO_ERROR;
    UResourceBundle* table = ures_openDirect(nullptr, "likelySubtags", &st);
    for (int32_t k = 0; U_SUCCESS(st) && k < ures_getSize(table); ++k) {
        UErrorCode s2 = U_ZERO_ERROR;
        UResourceBundle* e = ures_getByIndex(table, k, nullptr, &s2);
        std::string key = ures_getKey(e);
        ures_close(e);
        for (char& c : key)
            if (c == '_') c = '-';
        tags.push_back(key);
        std::string lang = key.substr(0, key.find('-'));
        for (const char* region : {"-US", "-BR", "-CN", "-DE", "-IN", "-SU", "-001"}) tags.push_back(lang + region);
    }
    if (U_SUCCESS(st)) ures_close(table);
    for (std::size_t k = 0, n = tags.size(); k < n && k < 22; ++k)
        for (const char* region : {"-US", "-BR", "-CN", "-TW", "-SU", "-419"}) tags.push_back(tags[k] + region);
    for (const char* extra : {"jaw", "aar", "tl", "sgn-BR", "sgn-US", "cel-gaulish", "und-aaland", "en-US-posix",
                              "hy-arevela", "ja-Latn-hepburn-heploc", "de-1901-1996", "und-Qaai-SU", "kxv-Orya-IN"})
        tags.push_back(extra);
    int checked = 0;
    for (const std::string& t : tags) {
        auto l = parse_locale(t);
        if (!l) continue;
        Locale fast = *l, plain = *l, reference = *l;
        canonicalize(fast);
        detail::canonicalize_through_icu(plain);
        detail::canonicalize_through_language_tags(reference);
        EXPECT_EQ(write_locale(fast), write_locale(reference)) << t;
        EXPECT_EQ(write_locale(plain), write_locale(reference)) << t;
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

// Variants that no alias rule names stay out of ICU's way; the result must be
// the whole identifier's, whichever variants the rules name beside them.
TEST(LocaleCanonicalize, InertVariantsAsTheWholeRoad) {
    const char* languages[] = {"en", "hy", "aa", "art", "zh", "sgn", "und", "no", "ja-Latn", "de", "cel", "sv"};
    const char* pool[] = {"heploc", "polytoni", "aaland", "arevela", "arevmda", "lojban", "posix", "fonipa",
                          "1996", "1901", "alalc97", "polyton", "saaho", "guoyu", "hakka", "gaulish",
                          "bokmal", "nynorsk", "hepburn", "vaaaa", "abcde", "zz999", "valencia", "posix"};
    unsigned seed = 12345;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    int checked = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string tag = languages[next() % std::size(languages)];
        int count = 2 + static_cast<int>(next() % 5);
        std::vector<std::string> picked;
        for (int k = 0; k < count; ++k) {
            std::string v = pool[next() % std::size(pool)];
            if (std::find(picked.begin(), picked.end(), v) == picked.end()) picked.push_back(v);
        }
        for (const std::string& v : picked) tag += "-" + v;
        if (next() % 4 == 0) tag += "-u-ca-islamicc";
        auto l = parse_locale(tag);
        ASSERT_TRUE(l) << tag;
        Locale fast = *l, whole = *l;
        canonicalize(fast);
        detail::canonicalize_through_icu(whole);
        EXPECT_EQ(write_locale(fast), write_locale(whole)) << tag;
        ++checked;
    }
    EXPECT_EQ(checked, 3000);
}

TEST(LocaleParse, ManyVariantsFirstRepeatReported) {
    std::string tag = "en";
    for (int k = 0; k < 5000; ++k) tag += "-v" + std::to_string(10000 + k);
    std::size_t repeat = tag.size() + 1;
    tag += "-v10042-v10007";
    auto l = parse_locale(tag);
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error().kind, LocaleErrorKind::invalid_subtag);
    EXPECT_EQ(l.error().offset, repeat);
    auto t = parse_locale("en-t-de-v10001-v10002-v10001");
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().offset, 22u);
}

// Cases whose answers are the same in the CLDR data of every supported ICU.
TEST(LocaleLikely, Lookups) {
    EXPECT_EQ(likely_script_for_language("ar"), "Arab");
    EXPECT_EQ(likely_script_for_language("he"), "Hebr");
    EXPECT_EQ(likely_script_for_language("en"), "Latn");
    EXPECT_EQ(likely_script_for_language("ru"), "Cyrl");
    EXPECT_EQ(likely_script_for_language("haw"), "Latn");  // a real entry that looks like und's
    EXPECT_EQ(likely_script_for_language("qaa"), std::nullopt);
    EXPECT_EQ(likely_script_for_language("xyz"), std::nullopt);
    EXPECT_EQ(likely_script_for_language_region("pa", "PK"), "Arab");
    EXPECT_EQ(likely_script_for_language_region("zh", "TW"), "Hant");
    EXPECT_EQ(likely_script_for_language_region("en", "US"), std::nullopt);  // no pair entry
    EXPECT_EQ(likely_script_for_region("EG"), "Arab");
    EXPECT_EQ(likely_script_for_region("IL"), "Hebr");
    EXPECT_EQ(likely_script_for_region("RU"), "Cyrl");
    // Territories without an entry of their own take und's script.
    EXPECT_EQ(likely_script_for_region("US"), "Latn");
    EXPECT_EQ(likely_script_for_region("GB"), "Latn");
    // The unknown and the world region, unassigned, private-use and grouping
    // codes without an entry have no likely script.
    for (const char* region : {"ZZ", "001", "AB", "XA", "999"})
        EXPECT_EQ(likely_script_for_region(region), std::nullopt) << region;
}

namespace {

// The plain likely-subtags table, where the ICU data still carry it: the
// oracle for the lookups through maximisation. Keys: "lang", "lang_REGION",
// "und_REGION"; values: the script of the likely locale.
std::map<std::string, std::string> plain_likely_table() {
    std::map<std::string, std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    UResourceBundle* table = ures_openDirect(nullptr, "likelySubtags", &status);
    if (U_FAILURE(status)) return out;
    for (int32_t k = 0; k < ures_getSize(table); ++k) {
        UErrorCode st = U_ZERO_ERROR;
        UResourceBundle* entry = ures_getByIndex(table, k, nullptr, &st);
        int32_t len = 0;
        const UChar* value = ures_getString(entry, &len, &st);
        std::string key = ures_getKey(entry), v;
        for (int32_t i = 0; i < len; ++i) v.push_back(static_cast<char>(value[i]));
        ures_close(entry);
        std::size_t u1 = v.find('_'), u2 = v.find('_', u1 + 1);
        if (u1 == std::string::npos || u2 - u1 != 5) continue;
        out[key] = v.substr(u1 + 1, 4);
    }
    ures_close(table);
    return out;
}

std::vector<std::string> all_region_codes() {
    std::vector<std::string> out;
    for (char a = 'A'; a <= 'Z'; ++a)
        for (char b = 'A'; b <= 'Z'; ++b) out.push_back({a, b});
    for (int n = 0; n < 1000; ++n) {
        char code[4];
        std::snprintf(code, sizeof code, "%03d", n);
        out.push_back(code);
    }
    return out;
}

}  // namespace

// Where the plain table exists, every answer of the maximisation road equals
// the table's: every region code, every language of the table, and every pair
// of the table (the direction asks pair, then language, then region).
TEST(LocaleLikely, AgreesWithPlainTableWhereDataHaveIt) {
    auto table = plain_likely_table();
    if (table.empty()) GTEST_SKIP() << "these ICU data carry no plain likely-subtags table";
    auto find = [&](const std::string& key) -> std::optional<std::string> {
        auto it = table.find(key);
        if (it == table.end()) return std::nullopt;
        return it->second;
    };
    std::set<std::string> territories;
    for (const std::string& region : all_region_codes()) {
        auto expected = find("und_" + region);
        if (!expected && region != "ZZ") {
            UErrorCode st = U_ZERO_ERROR;
            const icu::Region* r = icu::Region::getInstance(region.c_str(), st);
            if (U_SUCCESS(st) && r && r->getType() == URGN_TERRITORY) expected = find("und");
        }
        EXPECT_EQ(likely_script_for_region(region), expected) << region;
    }
    for (const auto& [key, script] : table) {
        std::size_t u = key.find('_');
        std::string language = key.substr(0, u);
        if (language == "und" || language.size() > 8) continue;
        if (u == std::string::npos) {
            EXPECT_EQ(likely_script_for_language(language), script) << key;
            continue;
        }
        std::string region = key.substr(u + 1);
        if (region.size() == 4) continue;  // keys with a script serve other lookups
        auto pair = likely_script_for_language_region(language, region);
        auto alone = likely_script_for_language(language);
        EXPECT_EQ(pair ? pair : alone, script) << key;
    }
}

// The pair lookup answers from a table of each language's pairs built on its
// first use; it must give what maximisation gives for every region code,
// known or not (every thirteenth language ICU lists, and those with pairs).
TEST(LocaleLikely, PairTableAgreesWithMaximisation) {
    std::vector<std::string> languages = {"ha", "kk", "man", "ms", "sr", "pa", "zh", "az", "uz", "yue", "qaa", "xyz"};
    int k = 0;
    for (const char* const* l = uloc_getISOLanguages(); *l; ++l)
        if (k++ % 13 == 0) languages.push_back(*l);
    for (const std::string& language : languages)
        for (const std::string& region : all_region_codes())
            EXPECT_EQ(likely_script_for_language_region(language, region),
                      detail::likely_script_for_language_region_uncached(language, region))
                << language << "-" << region;
    EXPECT_EQ(likely_script_for_language_region("pa", "PK"), "Arab");
    EXPECT_EQ(likely_script_for_language_region("pa", "IN"), std::nullopt);
}

TEST(LocaleBasic, ShortcutMatchesFullRoadOrDeclines) {
    struct Case {
        const char* in;
        const char* out;  // nullptr: the shortcut declines
    };
    const Case cases[] = {
        {"en", "en"},           {"EN-us", "en-US"},      {"zh-hant-tw", "zh-Hant-TW"}, {"es-419", "es-419"},
        {"abcdefgh-Latn-DE", "abcdefgh-Latn-DE"},        {"und", "und"},
        {"iw", nullptr},        {"en-SU", nullptr},      {"und-Qaai", nullptr},     {"jaw", nullptr},
        {"en-u-ca-buddhist", nullptr},                   {"de-1996", nullptr},      {"en_US", nullptr},
        {"", nullptr},          {"en-", nullptr},        {"en--US", nullptr},       {"en-US-Latn", nullptr},
        {"e", nullptr},         {"engl", nullptr},       {"en-Lat1", nullptr},      {"en-U1", nullptr},
    };
    for (const Case& c : cases) {
        auto basic = parse_basic_canonical(c.in);
        if (!c.out) {
            EXPECT_FALSE(basic) << c.in;
            continue;
        }
        ASSERT_TRUE(basic) << c.in;
        EXPECT_EQ(basic->view(), c.out);
        EXPECT_EQ(canonical(c.in), c.out);
        auto full = parse_locale(c.in);
        EXPECT_EQ(basic->language(), full->language) << c.in;
        EXPECT_EQ(basic->script(), full->script) << c.in;
        EXPECT_EQ(basic->region(), full->region) << c.in;
    }
}
