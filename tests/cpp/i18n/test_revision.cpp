// Revisions and canonical locales: the semantic contents agree with Python's
// compact json.dumps + sha256 (make_revision_fixture.py), and the compile
// result round-trips byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "i18n/common.hpp"
#include "i18n/records/compile_result.hpp"
#include "i18n/records/revision.hpp"

namespace json = zelto::platform::json;
using namespace zelto::i18n;

namespace {

// Puts an entry in each of the nine format kinds, mixing set and unset optional parts, so that the
// pinned digest depends on how every kind is written.
FormatRegistrySpec fixture_formats() {
    FormatRegistrySpec f;
    f.number["n"].input.notation = NumberNotation::decimal_or_scientific;
    f.percent["p"].input.affix = PercentAffix::omit;
    // Indexing alone inserts a default-valued entry; the statement is not a no-op, and dropping it
    // would change the registry's digest.
    f.currency["EUR"];
    f.date["d"] = {TemporalLength::medium, DateInputProfile{TemporalInputMode::segments, 1950}};
    f.time["t"] = {TemporalLength::short_, std::nullopt};
    f.datetime["dt"] = {TemporalLength::long_, TimeZoneNameStyle::short_,
                        DateTimeInputProfile{TemporalInputMode::strict_text, std::nullopt}};
    f.relative_time["r"];
    f.list["l"] = {ListKind::or_, ListLength::narrow};
    f.unit["u"] = {UnitWidth::short_};
    return f;
}

// A result whose strings are chosen for their JSON escapes: quotes, backslashes, line breaks,
// control characters, U+2028 and plain non-ASCII text. It leaves revision and formats_revision
// unset, so a test that needs them fills them in, formats_revision first.
CompileResult fixture_result() {
    CompileResult c;
    c.compiler_version = "0.1.0";
    c.artifacts["de"] = "hello = Hallo\n";
    c.artifacts["en"] = "a = \u2068{ $x }\u2069 \"q\" \\ \t\x01\x7f/";
    ManifestEntry& e = c.manifest["en"]["m\"x"].edit();
    // UINT64_MAX checks that integers keep all 64 bits; a detour through a double would round it.
    e = {"pkg", "en", "a\nb.ftl", 0, UINT64_MAX, 1, 1, "en", "zelto-1", {{"n\\", "str"}}, {}, "app", "a\nb.ftl"};
    e.interface["n\\"] = {"str",
                          true,
                          {{"a\nb.ftl", 0, 3, 1, 1, std::nullopt, false},
                           {"a\nb.ftl", 4, 9, 2, 1, "\u00e9\u2028\x1f", true}}};
    // One record is pushed twice, since push_back copies it: first as a scalar without a detail,
    // then as a number with one, which covers both the null and the string form.
    SourceMapEntry s{"m\"x", "zelto-1", "a\nb.ftl", 1, 2, 1, 2, "en", 4, 8, 1, 5, "scalar", std::nullopt};
    c.source_maps.push_back(s);
    s.kind = "number";
    s.detail = "x\b\f";
    c.source_maps.push_back(s);
    c.diagnostics.push_back({"zelto.i18n.missing-param-type", "warning", "m\r", "a\nb.ftl", 1, 2, 1, 2, "m\"x"});
    c.formats = fixture_formats();
    c.stats = {1, 2, 3, 4, 5};
    return c;
}

}  // namespace

TEST(Revision, AgreesWithPythonJsonAndSha256) {
    auto checked = check_format_registry(fixture_formats());
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->formats_revision, "c3c466b594605f0369f04ceed69fd1050347b747fa2d1c6acdd627e5f88d343d");
    CompileResult c = fixture_result();
    // The formats revision is itself part of the hashed contents, so it must be set before
    // semantic_revision runs; otherwise the digest below would not match.
    c.formats_revision = checked->formats_revision;
    EXPECT_EQ(semantic_revision(c), "410d371f027759eff6684897c5d778040161c935ce044c5bdbf677f41f531f79");
}

TEST(Revision, SemanticContentsCoverWhatTheRevisionGuards) {
    CompileResult c = fixture_result();
    c.formats_revision = check_format_registry(c.formats)->formats_revision;
    const std::string base = semantic_revision(c);

    CompileResult other = c;
    other.stats = {9, 9, 9, 9, 9};
    other.revision = "x";
    other.schema_version = 7;
    EXPECT_EQ(semantic_revision(other), base) << "stats, revision and schema are not contents";

    // The unary plus turns each lambda into a plain function pointer. The closures have distinct
    // types, and without it the type of the braced list could not be deduced. Each change must
    // really alter its field: the formats digest starts with 'c', so writing 'd' there is a
    // difference.
    const auto changes = {
        +[](CompileResult& r) { r.diagnostics[0].message += "!"; },
        +[](CompileResult& r) { r.source_maps[1].generated_end += 1; },
        +[](CompileResult& r) { r.artifacts["en"].back() = '.'; },
        +[](CompileResult& r) { r.manifest["en"]["m\"x"].edit().selected_layer = "lib"; },
        +[](CompileResult& r) { r.formats_revision[0] = 'd'; },
        +[](CompileResult& r) { r.compiler_version = "0.1.1"; },
    };
    for (auto change : changes) {
        // A fresh copy per round keeps the changes apart, so each one alone has to move the
        // revision.
        CompileResult changed = c;
        change(changed);
        EXPECT_NE(semantic_revision(changed), base);
    }

    CompileResult empty;
    empty.compiler_version = "0.1.0";
    // The contents are a JSON array without keys, so position gives each value its meaning. An
    // empty registry still lists its nine kinds.
    const std::string text = write_semantic_contents_json("0.1.0", {}, {}, {}, {}, {}, "r");
    EXPECT_EQ(text,
              R"(["0.1.0",{},{},[],[],{"number":{},"percent":{},"currency":{},"date":{},"time":{},"datetime":{},)"
              R"("relative_time":{},"list":{},"unit":{}},"r"])");
    // The prefix is 20 bytes long: the line break is escaped to two characters, while U+2068 stays
    // as its three UTF-8 bytes.
    EXPECT_EQ(write_semantic_contents_json("v", {{"en", "a\n\u2068"}}, {}, {}, {}, {}, "").substr(0, 20),
              "[\"v\",{\"en\":\"a\\n\u2068\"}");
}

TEST(Revision, CompileResultRoundTripsByteForByte) {
    CompileResult c = fixture_result();
    c.formats_revision = check_format_registry(c.formats)->formats_revision;
    c.revision = semantic_revision(c);
    std::string once;
    write_compile_result_json(c, once);
    EXPECT_EQ(once.rfind(R"({"schema_version":1,"compiler_version":"0.1.0","revision":")", 0), 0u);
    // JSON whitespace before and after the document is accepted, whereas other trailing text is
    // refused further down.
    auto back = read_compile_result_json("\n " + once + "\t\r\n");
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, c);
    std::string twice;
    write_compile_result_json(*back, twice);
    EXPECT_EQ(twice, once);

    // top level: extra keys skipped, repeated and missing keys refused, array form
    auto extra = read_compile_result_json(R"({"zzz":[{"a":1}],)" + once.substr(1));
    ASSERT_TRUE(extra);
    EXPECT_EQ(*extra, c);
    // substr(1) drops the opening brace, so the spliced key comes first and the record's own
    // `revision` is the one reported as the duplicate.
    auto dup = read_compile_result_json(R"({"revision":"",)" + once.substr(1));
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().message, "duplicate field `revision`");
    auto trailing = read_compile_result_json(once + "x");
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error().message, "trailing characters");
    // Only the last of the ten positions is left out here; the array form has no optional tail.
    auto short_array = read_compile_result_json(R"([1,"0.1.0","",{},{},[],[0,0,0,0,0],{},""])");
    ASSERT_FALSE(short_array);
    EXPECT_EQ(short_array.error().message, "invalid length 9, expected struct CompileResult with 10 elements");
    // Empty revisions pass, so reading checks the shape of the record and not whether its digests
    // match the contents.
    auto full_array = read_compile_result_json(R"([1,"0.1.0","",{},{},[],[0,0,0,0,0],{},"",[]])");
    ASSERT_TRUE(full_array) << full_array.error().display();
}

// Two failures are told apart. Text that does not parse gives I18N_LOCALE_INVALID with the
// parser's reason; text that parses but is spelled differently from its canonical form gives
// I18N_LOCALE_NONCANONICAL and names that form. The second covers letter case, also inside
// extensions, and replaced language codes such as "iw" for "he".
TEST(CanonicalLocale, AcceptsOnlyTheCanonicalText) {
    struct Row {
        std::string locale;
        std::string want;  // "ok" or "CODE message"
    };
    const Row rows[] = {
        {"en-US", "ok"},
        {"sr-Latn-RS", "ok"},
        {"en-US-u-ca-buddhist", "ok"},
        {"en-us", R"(I18N_LOCALE_NONCANONICAL L must use canonical locale "en-US", got "en-us")"},
        {"en-US-u-CA-buddhist",
         R"(I18N_LOCALE_NONCANONICAL L must use canonical locale "en-US-u-ca-buddhist", got "en-US-u-CA-buddhist")"},
        {"iw", R"(I18N_LOCALE_NONCANONICAL L must use canonical locale "he", got "iw")"},
        {"", R"(I18N_LOCALE_INVALID L contains invalid locale "": The given language subtag is invalid)"},
        {"en_US", R"(I18N_LOCALE_INVALID L contains invalid locale "en_US": The given language subtag is invalid)"},
        {"en-US-US", R"(I18N_LOCALE_INVALID L contains invalid locale "en-US-US": Invalid subtag)"},
        {"en-US-u-ca-x-", R"(I18N_LOCALE_INVALID L contains invalid locale "en-US-u-ca-x-": Invalid extension)"},
        {"en-a-bb-a-cc", R"(I18N_LOCALE_INVALID L contains invalid locale "en-a-bb-a-cc": Duplicated extension)"},
    };
    for (const auto& r : rows) {
        auto got = check_canonical_locale(r.locale, "L");
        EXPECT_EQ(got ? "ok" : got.error().code + " " + got.error().message, r.want) << r.locale;
    }
    // The second argument is the label that opens the message, so a caller can say which locale
    // was wrong.
    auto labelled = check_canonical_locale("EN-us", "artifact manifest locale");
    ASSERT_FALSE(labelled);
    EXPECT_EQ(labelled.error().message, R"(artifact manifest locale must use canonical locale "en-US", got "EN-us")");
}
