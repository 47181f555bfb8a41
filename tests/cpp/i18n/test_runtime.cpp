// The compiled catalog runtime: construction checks and their order, the
// bundle functions, message resolution, rich splitting, browser artifacts and
// formatting from several threads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <cstring>

#include "i18n/common.hpp"
#include "i18n/runtime/browser_artifact.hpp"
#include "i18n/runtime/catalog_runtime.hpp"
#include "i18n/runtime/rich.hpp"
#include "runtime_fixture.hpp"

using namespace zelto::i18n;
namespace fluent = zelto::platform::fluent;
namespace cldr = zelto::platform::cldr;

namespace {

// The code is followed by one space, which the tamper table relies on when it cuts an outcome back
// to its bare code.
std::string outcome_of(const zelto::expected<CatalogRuntime, I18nError>& r) {
    return r ? "ok" : r.error().code + " " + r.error().message;
}

// Built once and then only read through a const reference. Tests that need a changed catalog build
// their own runtime instead of touching this one.
const CatalogRuntime& shared_runtime() {
    static const CatalogRuntime rt = *CatalogRuntime::from_artifact_json(fixture::to_text(fixture::result()));
    return rt;
}

}  // namespace

TEST(CatalogRuntime, BuildsFromAResult) {
    auto rt = CatalogRuntime::from_artifact_json(" \n" + fixture::to_text(fixture::result()) + "\t\r\n");
    ASSERT_TRUE(rt) << rt.error().message;
    EXPECT_EQ(rt->bundles().size(), 2u);
    EXPECT_EQ(rt->bundles().at("de").bundle->locale(), "de");
    EXPECT_EQ(rt->artifacts(), fixture::result().artifacts);
    EXPECT_EQ(rt->revision(), fixture::result().revision);

    CompileResult empty;
    // The runtime accepts only its own compiler version, so even an empty result has to name it.
    // Signing then brings the revisions in line with the contents; without that the revision check
    // would refuse the result.
    empty.compiler_version = "0.1.0";
    fixture::sign(empty);
    auto e = CatalogRuntime::from_artifact_json(fixture::to_text(empty));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->bundles().empty());
    EXPECT_TRUE(e->artifacts().empty());

    // a bundle that no entry selects still gets built; an extension is kept
    // for the locale data and dropped from the Fluent locale
    CompileResult ext = fixture::result();
    ext.artifacts["en-US-u-ca-buddhist"] = "zelto-1 = x\n";
    fixture::sign(ext);
    auto x = CatalogRuntime::from_artifact_json(fixture::to_text(ext));
    ASSERT_TRUE(x) << x.error().message;
    EXPECT_EQ(x->bundles().at("en-US-u-ca-buddhist").bundle->locale(), "en-US");
}

// A donor is an earlier runtime whose bundles may be taken over when a new result is loaded.
// Comparing the bundle handles tells the two cases apart: equal handles mean the bundle is shared,
// different ones mean it was built again. Sharing is decided per locale, so an edit to the English
// text leaves the German bundle shared.
TEST(CatalogRuntime, SharesTheUnchangedBundlesOfADonor) {
    auto donor = CatalogRuntime::from_compile_result(fixture::result());
    ASSERT_TRUE(donor);
    CompileResult edited = fixture::result();
    // Only the first "Hello" is replaced, the one in the text of the hello message. The manifest
    // stays as it was, so the same output now has to give the new text.
    edited.artifacts["en"].replace(edited.artifacts["en"].find("Hello"), 5, "Howdy");
    fixture::sign(edited);
    auto rt = CatalogRuntime::from_compile_result(edited, &*donor);
    ASSERT_TRUE(rt) << rt.error().message;
    EXPECT_EQ(rt->bundles().at("de").bundle, donor->bundles().at("de").bundle);
    EXPECT_NE(rt->bundles().at("en").bundle, donor->bundles().at("en").bundle);
    const std::string name = R"({"name":["str","Ann"]})";
    EXPECT_EQ(*rt->resolve_text("de", "hello", name), *donor->resolve_text("de", "hello", name));
    std::string before = *donor->resolve_text("en", "hello", name);
    // The old English text starts with "Hello", so replacing its first five characters gives the
    // expected new one.
    EXPECT_EQ(*rt->resolve_text("en", "hello", name), before.replace(0, 5, "Howdy"));
    // In shared bundles, an entry changed under its key is checked and bound
    // afresh; the others keep the donor's binding.
    for (const char* id : {"zelto-1", "zelto-99"}) {
        // Only the manifest changes here, so the English artifact still equals the donor's and its
        // bundle can be shared. Normally ref selects zelto-4, which wraps zelto-1 in "See".
        // Pointed straight at zelto-1, it must give the same text as hello, which shows that the
        // donor's old binding was not reused. The id zelto-99 exists nowhere, so the missing
        // message must be found even though the bundle is shared.
        CompileResult moved = fixture::result();
        moved.manifest["en"]["ref"].edit().internal_id = id;
        fixture::sign(moved);
        auto again = CatalogRuntime::from_compile_result(moved, &*donor);
        if (std::string(id) == "zelto-99") {
            EXPECT_EQ(outcome_of(again), R"(I18N_ARTIFACT_MANIFEST manifest output "ref" for "en" selects missing )"
                                         R"(internal message "zelto-99")");
            continue;
        }
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_EQ(again->bundles().at("en").bundle, donor->bundles().at("en").bundle);
        EXPECT_EQ(*again->resolve_text("en", "ref", name), *donor->resolve_text("en", "hello", name));
        EXPECT_EQ(*again->resolve_text("de", "hello", name), *donor->resolve_text("de", "hello", name));
    }
    // Another registry: the functions differ, nothing is shared.
    CompileResult profiles = fixture::result();
    // Inserts a default profile and leaves all artifact texts alone. The German bundle must still
    // be rebuilt, because the formatting functions in a bundle depend on the registry.
    profiles.formats.number["other"];
    fixture::sign(profiles);
    auto fresh = CatalogRuntime::from_compile_result(profiles, &*donor);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->bundles().at("de").bundle, donor->bundles().at("de").bundle);
}

// Each row damages a sound result in one or two places and names the error that must come out.
// Rows with two faults pin the order of the checks: the schema is checked before the compiler
// version, the contract before the ownership data, and the manifest before the bundles are built.
TEST(CatalogRuntime, RefusesTamperedResultsInCheckOrder) {
    using Change = std::function<void(CompileResult&)>;
    struct Row {
        const char* what;
        Change change;
        // Whether to sign again after the change. Unsigned rows test the revision checks
        // themselves; signed rows have matching revisions, so the damage reaches the checks that
        // come later. The stats row passes unsigned because stats are not part of the hashed
        // contents.
        bool resign;
        std::string want;
    };
    // The explicit reference return type matters: a deduced one would return a copy, and the edits
    // made through it would be lost. The rows capture this lambda by reference, so it has to
    // outlive the table.
    auto manifest_entry = [](CompileResult& r) -> ManifestEntry& { return r.manifest["en"]["hello"].edit(); };
    // Altering formats_revision without signing makes the artifact revision stale as well, since
    // that digest covers it; the expected I18N_FORMAT_REVISION shows that the registry's digest is
    // compared first. Digests are compared as exact text, so upper-case hex digits are refused.
    // Adding a message named NUMBER conflicts because a bundle keeps messages and functions under
    // one set of names, and a second zelto-1 conflicts with the first.
    const Row rows[] = {
        {"stats are no contents", [](CompileResult& r) { r.stats.linked_outputs = 99; }, false, "ok"},
        {"schema before compiler", [](CompileResult& r) { r.schema_version = 2; r.compiler_version = "0.1.1"; }, true,
         "I18N_ARTIFACT_VERSION expected compiled schema 1, got 2"},
        {"compiler", [](CompileResult& r) { r.compiler_version = "0.1.1"; }, true,
         R"(I18N_COMPILER_VERSION artifact compiler version "0.1.1" does not match runtime version "0.1.0")"},
        {"registry", [](CompileResult& r) { r.formats.unit["a b"]; }, true,
         R"(I18N_FORMAT_PROFILE_NAME unit format profile name "a b" must use only ASCII letters, digits, '-' and '_')"},
        {"formats revision", [](CompileResult& r) { r.formats_revision[5] = r.formats_revision[5] == '0' ? '1' : '0'; },
         false, "I18N_FORMAT_REVISION compiled format registry revision does not match its contents"},
        {"upper-case revision",
         [](CompileResult& r) { for (char& c : r.revision) c = char(std::toupper(static_cast<unsigned char>(c))); },
         false, "I18N_ARTIFACT_REVISION compiled artifact revision does not match its semantic contents"},
        {"diagnostic", [](CompileResult& r) { r.diagnostics.push_back({"c", "warning", "m", "p", 0, 0, 1, 1, "h"}); },
         false, "I18N_ARTIFACT_REVISION compiled artifact revision does not match its semantic contents"},
        {"source map", [](CompileResult& r) { r.source_maps.emplace_back(); }, false,
         "I18N_ARTIFACT_REVISION compiled artifact revision does not match its semantic contents"},
        {"artifact text", [](CompileResult& r) { r.artifacts["de"] += " "; }, false,
         "I18N_ARTIFACT_REVISION compiled artifact revision does not match its semantic contents"},
        {"manifest field", [&](CompileResult& r) { manifest_entry(r).definition_line = 2; }, false,
         "I18N_ARTIFACT_REVISION compiled artifact revision does not match its semantic contents"},
        {"locale", [](CompileResult& r) { r.manifest["EN-us"] = r.manifest["en"]; }, true,
         R"(I18N_LOCALE_NONCANONICAL artifact manifest locale must use canonical locale "en-US", got "EN-us")"},
        {"invalid locale", [](CompileResult& r) { r.manifest["e"]; }, true,
         R"(I18N_LOCALE_INVALID artifact manifest locale contains invalid locale "e": The given language subtag is invalid)"},
        {"bundle", [&](CompileResult& r) { manifest_entry(r).bundle_locale = "fr"; }, true,
         R"(I18N_ARTIFACT_MANIFEST manifest output "hello" selects missing bundle "fr")"},
        {"contract before ownership",
         [&](CompileResult& r) { manifest_entry(r).contract["name"] = "int"; manifest_entry(r).owner = ""; }, true,
         R"(I18N_ARTIFACT_INTERFACE manifest output "hello" has conflicting contract metadata)"},
        {"contract lists more", [&](CompileResult& r) { manifest_entry(r).contract["other"] = "str"; }, true,
         R"(I18N_ARTIFACT_INTERFACE manifest output "hello" has conflicting contract metadata)"},
        {"empty range", [&](CompileResult& r) { manifest_entry(r).definition_start = 10; }, true,
         R"(I18N_ARTIFACT_MANIFEST manifest output "hello" has incomplete ownership metadata)"},
        {"empty path", [&](CompileResult& r) { manifest_entry(r).selected_path = ""; }, true,
         R"(I18N_ARTIFACT_MANIFEST manifest output "hello" has incomplete ownership metadata)"},
        {"manifest before bundles",
         [&](CompileResult& r) { manifest_entry(r).owner = ""; r.artifacts["en"] += "= junk\n"; }, true,
         R"(I18N_ARTIFACT_MANIFEST manifest output "hello" has incomplete ownership metadata)"},
        {"artifact locale", [](CompileResult& r) { r.artifacts["1"] = ""; }, true,
         R"(I18N_ARTIFACT_LOCALE invalid artifact locale "1": The given language subtag is invalid)"},
        {"syntax", [](CompileResult& r) { r.artifacts["en"] += "= junk\n"; }, true, "I18N_ARTIFACT_SOURCE"},
        {"function name", [](CompileResult& r) { r.artifacts["en"] += "NUMBER = n\n"; }, true,
         "I18N_ARTIFACT_CONFLICT"},
        {"twice", [](CompileResult& r) { r.artifacts["de"] += "zelto-1 = again\n"; }, true, "I18N_ARTIFACT_CONFLICT"},
        {"attributes only", [&](CompileResult& r) { manifest_entry(r).internal_id = "zelto-7"; }, true,
         R"(I18N_ARTIFACT_MANIFEST manifest output "hello" for "en" selects missing internal message "zelto-7")"},
        {"absent message", [&](CompileResult& r) { r.manifest["de"]["hello"].edit().internal_id = "zelto-40"; }, true,
         R"(I18N_ARTIFACT_MANIFEST manifest output "hello" for "de" selects missing internal message "zelto-40")"},
    };
    for (const Row& row : rows) {
        // Every row starts from a fresh fixture, so changes do not add up from row to row.
        CompileResult r = fixture::result();
        row.change(r);
        if (row.resign) fixture::sign(r);
        // The result goes through its JSON text, so the reader takes part in each row. An expected
        // value without a space is a bare code, and the outcome is then cut at its first space.
        // The value "ok" has no space either, but an error cut back to its code still differs from
        // it.
        std::string got = outcome_of(CatalogRuntime::from_artifact_json(fixture::to_text(r)));
        // platform error listings are the resolver's own
        if (row.want.find(' ') == std::string::npos) got = got.substr(0, got.find(' '));
        EXPECT_EQ(got, row.want) << row.what;
    }

    const std::string text = fixture::to_text(fixture::result());
    // These rows damage the JSON text rather than the record, so they are compared by prefix: the
    // line and column that end a parser message depend on the length of the fixture.
    struct TextRow {
        std::string text;
        std::string want_prefix;
    };
    // Dropping the first character removes the opening brace, so a key can be spliced in ahead of
    // the record's own. An unknown key is skipped with its nested value, while a known key that
    // appears twice is refused.
    const TextRow text_rows[] = {
        {text + "x", "I18N_ARTIFACT_JSON invalid compiled artifact: trailing characters at line 1 column"},
        {R"({"revision":"",)" + text.substr(1), "I18N_ARTIFACT_JSON invalid compiled artifact: duplicate field `revision`"},
        {R"({"extra":[1,{"a":null}],)" + text.substr(1), "ok"},
        {R"([1,"0.1.0","",{},{},[],[0,0,0,0,0],{},""])",
         "I18N_ARTIFACT_JSON invalid compiled artifact: invalid length 9, expected struct CompileResult with 10 elements"},
        {"", "I18N_ARTIFACT_JSON invalid compiled artifact: EOF while parsing a value"},
    };
    for (const TextRow& row : text_rows)
        EXPECT_EQ(outcome_of(CatalogRuntime::from_artifact_json(row.text)).substr(0, row.want_prefix.size()),
                  row.want_prefix);

    // the array form of the same record
    CompileResult r = fixture::result();
    // The values must follow the record's field order. The stats can be five zeros whatever the
    // fixture holds, because the revision does not cover them. The two empty lists are covered, so
    // they have to agree with the fixture or the revision check would refuse the text.
    std::string arr = "[1,\"0.1.0\"," + zelto::platform::json::to_json(r.revision) + "," +
                      zelto::platform::json::to_json(r.artifacts) + "," + zelto::platform::json::to_json(r.manifest) +
                      ",[],[0,0,0,0,0]," + zelto::platform::json::to_json(r.formats) + "," +
                      zelto::platform::json::to_json(r.formats_revision) + ",[]]";
    EXPECT_EQ(outcome_of(CatalogRuntime::from_artifact_json(arr)), "ok");
}

// The canonical form drops trailing zeros of the fraction, then a bare point, and the sign of a
// zero: "1.50" gives "1.5", "2.0" gives "2" and "-0.0" gives "0", while the zero in "10" is an
// integer digit and stays. A null second value marks input that must be refused: a leading zero, a
// point without digits on either side, a second point, a plus sign, a space, or no text.
TEST(CanonicalDecimalText, Table) {
    const std::pair<const char*, const char*> rows[] = {
        {"1.50", "1.5"}, {"2.0", "2"}, {"-0.0", "0"}, {"-0.50", "-0.5"}, {"10", "10"}, {"0", "0"},
        {"-0", "0"},     {"01", nullptr}, {"1.", nullptr}, {".5", nullptr}, {"1.2.3", nullptr}, {" 1", nullptr},
        {"+1", nullptr}, {"", nullptr},
    };
    for (const auto& [in, want] : rows) {
        auto got = canonical_decimal_text(in);
        // value_or turns an unexpected refusal into a readable mismatch instead of reading an
        // empty optional.
        if (want) EXPECT_EQ(got.value_or("<none>"), want) << in;
        else EXPECT_FALSE(got) << in;
    }
}

// Calls each catalog function through a pattern of its own. The marks in the expected texts come
// from the functions: ZELTO_TEXT and NUMBER isolate their result, SLOT and ZELTO_PLURAL return it
// bare. This is why a value inside a longer message ends up with two pairs of marks, one from the
// function and one from the resolver, while a slot gets a single pair.
TEST(MessageBundle, Functions) {
    FormatRegistrySpec registry;
    // The one profile NUMBER can find here. A call that names "other" or gives no profile must
    // therefore fail.
    registry.number["plain"];
    auto locale = cldr::parse_locale("en");
    MessageBundle bundle = make_message_bundle("en", *locale, nullptr);
    ASSERT_TRUE(build_message_bundle(bundle, *locale, registry));
    struct Row {
        std::string pattern;  // one placeable, so the resolver adds no marks
        // Passed as $x in every row, also where the pattern does not use it.
        std::string x;
        // For ZELTO_PLURAL, exact is a comma-separated list of number:key pairs, each split at its
        // first colon, and the first match wins: "1:a:b,1:c" gives "a:b" for 1. An item without a
        // colon is an error, also the empty one after a trailing comma, but a key that is not the
        // number sought is passed over. The value is made canonical first, so "1.0" matches 1 and
        // "-0" matches 0.
        std::string want;  // "ERR" when the resolver reports an error
    };
    // An unknown mode fails only when no exact pair matched, as the two "Ordinal" rows show.
    // Without a match the plural category is returned, cardinal unless asked otherwise; "1.0"
    // counts as "one" because its trailing zero is dropped beforehand. NUMBER keeps such zeros, so
    // "1234.50" gives "1,234.50". ZELTO_TEXT lets U+2028 pass but refuses line feeds, U+2029 and
    // U+200E, and SLOT accepts only text with the full marker shape, closing underscores included.
    const Row rows[] = {
        {"{ ZELTO_TEXT($x) }", "a\u2028b", "\u2068a\u2028b\u2069"},
        {"{ ZELTO_TEXT($x) }", "a\nb", "ERR"},
        {"{ ZELTO_TEXT($x) }", "a\u2029b", "ERR"},
        {"{ ZELTO_TEXT($x) }", "a\u200eb", "ERR"},
        {"{ ZELTO_TEXT($x, k: \"v\") }", "a", "ERR"},
        {"{ ZELTO_TEXT() }", "a", "ERR"},
        {"{ ZELTO_TEXT(1.50, $x) }", "a", "\u20681.5\u2069"},
        {"{ SLOT($x) }", "__ZELTO_SLOT_1_2__", "__ZELTO_SLOT_1_2__"},
        {"{ SLOT($x) }", "__ZELTO_SLOT__", "__ZELTO_SLOT__"},
        {"{ SLOT($x) }", "__ZELTO_SLOT_", "ERR"},
        {"{ SLOT($x, a: 1) }", "__ZELTO_SLOT__", "ERR"},
        {"{ NUMBER($x, profile: \"plain\") }", "1234.50", "\u20681,234.50\u2069"},
        {"{ NUMBER($x, profile: \"plain\", style: \"x\") }", "1", "ERR"},
        {"{ NUMBER($x) }", "1", "ERR"},
        {"{ NUMBER($x, profile: \"other\") }", "1", "ERR"},
        {"{ NUMBER($x, profile: \"plain\") }", "1,5", "ERR"},
        {"{ NUMBER(-0, profile: \"plain\") }", "", "\u2068-0\u2069"},
        {"{ ZELTO_PLURAL($x, exact: \"1:exact-1\") }", "1.0", "exact-1"},
        {"{ ZELTO_PLURAL($x, exact: \"x:foo,1:one-exactly\") }", "1", "one-exactly"},
        {"{ ZELTO_PLURAL($x, exact: \"foo,1:bar\") }", "1", "ERR"},
        {"{ ZELTO_PLURAL($x, exact: \"1:a:b,1:c\") }", "1", "a:b"},
        {"{ ZELTO_PLURAL($x, exact: \"2:x,\") }", "1", "ERR"},
        {"{ ZELTO_PLURAL($x, exact: \"\") }", "1", "ERR"},
        {"{ ZELTO_PLURAL($x, mode: \"Ordinal\") }", "2", "ERR"},
        {"{ ZELTO_PLURAL($x, mode: \"Ordinal\", exact: \"2:two-exactly\") }", "2", "two-exactly"},
        {"{ ZELTO_PLURAL($x, exact: \"0:none\") }", "-0", "none"},
        {"{ ZELTO_PLURAL($x, exact: \" 1:x\") }", "1", "one"},
        {"{ ZELTO_PLURAL($x, exact: \"abc:x\") }", "abc", "ERR"},
        {"{ ZELTO_PLURAL($x, other: \"1\") }", "1", "ERR"},
        {"{ ZELTO_PLURAL(5) }", "", "other"},
        {"{ ZELTO_PLURAL($x) }", "1.0", "one"},
        {"{ ZELTO_PLURAL($x) }", "1.5", "other"},
        {"{ ZELTO_PLURAL($x, mode: \"ordinal\") }", "2", "two"},
        {"{ ZELTO_PLURAL($x, mode: \"ordinal\") }", "3", "few"},
        {"{ ZELTO_PLURAL($x, mode: \"cardinal\") }", "1", "one"},
    };
    // Row i becomes message "m" followed by i in a single resource. The counter is set back to
    // zero before the second loop, so names and rows stay paired; adding a row needs no other
    // change.
    int n = 0;
    std::string ftl;
    for (const Row& r : rows) ftl += "m" + std::to_string(n++) + " = " + r.pattern + "\n";
    auto resource = fluent::parse(fluent::Source::from_text(ftl));
    // A syntax error would make a row fail for the wrong reason, so parsing must be clean before
    // "ERR" can stand for a failed call.
    ASSERT_TRUE(resource->errors.empty()) << fluent::debug_list(resource->errors);
    ASSERT_TRUE(bundle.add_resource(resource).empty());
    n = 0;
    for (const Row& r : rows) {
        fluent::Args args;
        // The argument is a string even for the numeric functions, so they have to parse the
        // number from text themselves.
        args.set("x", fluent::Value::string(r.x));
        std::vector<fluent::ResolverError> errors;
        const fluent::Message* m = bundle.get_message("m" + std::to_string(n++));
        std::string text = bundle.format_pattern(*m->value, &args, errors);
        // format_pattern returns text even when it reports errors, so the error list decides and
        // the text is ignored in that case.
        EXPECT_EQ(errors.empty() ? text : "ERR", r.want) << r.pattern << " with " << r.x;
    }
}

// Follows single calls from the raw argument JSON to the text and its origin. A count of "0.0"
// takes the zero branch through the exact pair 0:zero, and "1234.50" falls to the general branch,
// where NUMBER formats it.
TEST(Resolve, ResultsAndCheckOrder) {
    const CatalogRuntime& rt = shared_runtime();
    struct Row {
        const char* locale;
        const char* id;
        std::string args;
        std::optional<std::string_view> attribute;
        std::string want;  // text + "|" + selected locale + fallback flag, or "CODE message"
    };
    // The output is looked up before the arguments are parsed, so a missing output wins over
    // broken JSON. Then come the set of names, the wire tags and the values. The requested locale
    // is matched as written: "en-us" is not mapped to another spelling. An attribute is an output
    // of its own with its own contract, so hello.title takes no arguments although hello needs a
    // name. In the pair row both arguments are bad, and $a is reported first.
    const Row rows[] = {
        {"en", "hello", R"({"name":["str","Ann"]})", {}, "Hello \u2068\u2068Ann\u2069\u2069!|en"},
        {"de", "hello", R"({"name":["str","Ann"]})", {}, "Hallo \u2068\u2068Ann\u2069\u2069!|de"},
        {"de", "items", R"({"count":["decimal","1"]})", {}, "one item|en fallback"},
        {"en", "items", R"({"count":["decimal","0.0"]})", {}, "no items|en"},
        {"en", "items", R"({"count":["decimal","1234.50"]})", {}, "\u2068\u20681,234.50\u2069\u2069 items|en"},
        {"en", "hello", "{}", "title", "Title|en"},
        {"en", "ref", R"({"name":["str","B"]})", {}, "See Hello \u2068\u2068B\u2069\u2069!|en"},
        {"en", "scalar", R"({"v":["int","5"]})", {}, "5|en"},
        {"en", "scalar", R"({"v":["str","x"]})", {}, "x|en"},
        {"en-us", "hello", "{}", {}, R"(I18N_OUTPUT_MISSING no compiled output "hello" for "en-us")"},
        {"en", "cart", "{", "title", R"(I18N_OUTPUT_MISSING no compiled output "cart.title" for "en")"},
        {"en", "hello", "{", {}, "I18N_ARGUMENT_JSON invalid message args: EOF while parsing an object at line 1 column 1"},
        {"en", "hello", R"({"name":["str","a"],"x":["str","b"]})", {},
         R"(I18N_ARGUMENT_SET message "hello" expected args {"name"}, got {"name", "x"})"},
        {"en", "hello", "{}", "title", "Title|en"},
        {"en", "hello", R"({"x":["str","b"]})", "title",
         R"(I18N_ARGUMENT_SET message "hello.title" expected args {}, got {"x"})"},
        {"en", "items", R"({"count":["Decimal","1"]})", {},
         R"(I18N_ARGUMENT_TAG $count expects wire type "decimal", got "Decimal")"},
        {"en", "scalar", R"({"v":["slot","__ZELTO_SLOT__"]})", {},
         R"(I18N_ARGUMENT_TAG $v expects a safe scalar wire type, got "slot")"},
        {"en", "scalar", R"({"v":["int","1.5"]})", {}, "I18N_ARGUMENT_VALUE $v has an invalid scalar wire value"},
        {"en", "pair", R"({"a":["x","1"],"b":["y","2"]})", {},
         R"(I18N_ARGUMENT_TYPE_UNSUPPORTED unsupported source type "float" for $a)"},
        {"en", "hello", R"({"name":["str","a\nb"]})", {}, "I18N_ARGUMENT_PARAGRAPH $name contains a paragraph boundary"},
        {"en", "broken", R"({"n":["int","1"]})", {}, "I18N_FORMAT message format failed: ["},
    };
    for (const Row& r : rows) {
        // The result's texts are the runtime's, not views of the caller's.
        std::string asked = r.locale;
        auto got = rt.resolve(asked, r.id, r.args, r.attribute);
        // Overwrites the buffer at the same length, so a result that still pointed into it would
        // now read as question marks and fail the locale comparison below.
        asked.assign(asked.size(), '?');
        std::string text;
        if (got) {
            text = got->text + "|" + std::string(got->selected_locale) + (got->used_fallback ? " fallback" : "");
            EXPECT_EQ(got->requested_locale, r.locale);
            EXPECT_EQ(got->owner, "shop");
            EXPECT_EQ(got->selected_path, "x/shop.ftl");
        } else {
            text = got.error().code + " " + got.error().message;
            // These errors concern a call, not a place in a source file, so the location fields
            // and the message id must stay unset.
            EXPECT_FALSE(got.error().path || got.error().start || got.error().message_id);
        }
        // A want ending in "[" stops where the resolver's own error listing begins, so only the
        // part before it is compared.
        if (r.want.ends_with("[")) text = text.substr(0, r.want.size());
        EXPECT_EQ(text, r.want) << r.locale << " " << r.id << " " << r.args;
    }
    // The same fallback case again, this time for the written document: both locales appear, and
    // the marks are written as raw UTF-8 rather than as escapes.
    auto hello = rt.resolve("de", "items", R"({"count":["decimal","2"]})");
    ASSERT_TRUE(hello);
    EXPECT_EQ(write_resolved_message_json(*hello),
              "{\"text\":\"\u2068\u20682\u2069\u2069 items\",\"requested_locale\":\"de\",\"selected_locale\":\"en\","
              "\"owner\":\"shop\",\"owner_source_locale\":\"en\",\"selected_layer\":\"app\",\"selected_path\":"
              "\"x/shop.ftl\",\"used_fallback\":true}");
}

// The text is scanned for the leftmost marker again and again; what lies between two markers
// becomes a text segment, unless it is empty. A slot may appear more than once, but each name in
// the map must appear at least once.
TEST(RichResolution, SplitsAtMarkers) {
    using K = RichSegment::Kind;
    const std::map<std::string, std::string> ab = {{"a", "__ZELTO_SLOT_a__"}, {"b", "__ZELTO_SLOT_b__"}};
    struct Row {
        std::string text;
        std::map<std::string, std::string> markers;
        std::string want;  // segments as t(..)/s(..), or the error
    };
    // In the last row both markers match at position 0, and the marker of a is a prefix of the one
    // of b. The smaller name a wins and consumes "__ZELTO_SLOT_x", the remaining "__" is plain
    // text, and b is reported as missing. Markers in real use must therefore not be prefixes of
    // each other.
    const Row rows[] = {
        {"", {}, ""},
        {"", ab, "I18N_REQUIRED_SLOT_MISSING resolved rich message omitted required Slot $a"},
        {"plain", {}, "t(plain)"},
        {"__ZELTO_SLOT_a__x__ZELTO_SLOT_b__", ab, "s(a)t(x)s(b)"},
        {"<__ZELTO_SLOT_a____ZELTO_SLOT_b____ZELTO_SLOT_a__>", ab, "t(<)s(a)s(b)s(a)t(>)"},
        {"x__ZELTO_SLOT_b__", ab, "I18N_REQUIRED_SLOT_MISSING resolved rich message omitted required Slot $a"},
        {"x", ab, "I18N_REQUIRED_SLOT_MISSING resolved rich message omitted required Slot $a"},
        // equal starts go to the smaller name, so b is never seen
        {"__ZELTO_SLOT_x__", {{"b", "__ZELTO_SLOT_x__"}, {"a", "__ZELTO_SLOT_x"}},
         "I18N_REQUIRED_SLOT_MISSING resolved rich message omitted required Slot $b"},
    };
    for (const Row& r : rows) {
        auto got = split_rich_message(r.text, r.markers);
        std::string s;
        if (!got) s = got.error().code + " " + got.error().message;
        else
            for (const RichSegment& seg : *got) s += (seg.kind == K::text ? "t(" : "s(") + seg.value + ")";
        // For a slot segment, value holds the slot's name and not the marker found in the text.
        EXPECT_EQ(s, r.want) << r.text;
    }
    // with the fixture's slot message, through resolution
    const CatalogRuntime& rt = shared_runtime();
    auto resolved = rt.resolve("en", "link", R"({"link":["slot","__ZELTO_SLOT_1__"],"more":["slot","__ZELTO_SLOT_2__"]})");
    ASSERT_TRUE(resolved) << resolved.error().message;
    // The map has to repeat the markers given to resolve() above, since they are the only link
    // between the resolved text and the slot names.
    auto segments = split_rich_message(resolved->text, {{"link", "__ZELTO_SLOT_1__"}, {"more", "__ZELTO_SLOT_2__"}});
    ASSERT_TRUE(segments);
    // Joins the segments with the origin data of the resolved message; the joined text itself does
    // not appear in the document.
    const RichResolution rich = RichResolution::from(*segments, *resolved);
    EXPECT_EQ(write_rich_resolution_json(rich),
              "{\"segments\":[{\"type\":\"text\",\"value\":\"Click \u2068\"},{\"type\":\"slot\",\"name\":\"link\"},"
              "{\"type\":\"text\",\"value\":\"\u2069 or \u2068\"},{\"type\":\"slot\",\"name\":\"more\"},"
              "{\"type\":\"text\",\"value\":\"\u2069.\"}],\"requested_locale\":\"en\",\"selected_locale\":\"en\","
              "\"owner\":\"shop\",\"owner_source_locale\":\"en\",\"selected_layer\":\"app\",\"selected_path\":"
              "\"x/shop.ftl\",\"used_fallback\":false}");
}

TEST(BrowserArtifact, SelectionClosureAndChecks) {
    const CatalogRuntime& rt = shared_runtime();
    // Cuts out the bundles part so the rows need not repeat the whole document. The search
    // includes the comma and the opening quote, so it does not stop at "catalog_revision" or
    // "formats_revision".
    auto bundles_of = [&](std::string_view locale, std::string_view request) -> std::string {
        auto doc = build_browser_artifact(rt, locale, request);
        if (!doc) return doc.error().code + " " + doc.error().message;
        const std::size_t at = doc->find(R"("bundles":)");
        const std::size_t end = doc->find(R"(,"revision":)");
        return doc->substr(at, end - at);
    };
    struct Row {
        std::string locale;
        std::string request;
        std::string want;
    };
    // A request selects outputs, or messages with their attributes, and the bundles then hold just
    // the needed source chunks. Naming hello in both lists is fine and gives each chunk once, but
    // a repeat within one list is refused. Messages are checked before outputs, so "zz" is
    // reported ahead of "nope". A German request can bring in an English bundle, because items
    // falls back to it. Unlike the artifact reader, the request reader refuses unknown keys.
    const Row rows[] = {
        {"en", "{}", R"("bundles":{})"},
        {"en", "[]", R"("bundles":{})"},
        // a reference brings its target along, in artifact order
        {"en", R"({"outputs":["ref"]})", R"("bundles":{"en":"zelto-1 = Hello { ZELTO_TEXT($name) }!\nzelto-4 = See { zelto-1 }\n"})"},
        // chunks run to the next message, blank lines included
        {"en", R"([["items"]])",
         R"("bundles":{"en":"zelto-2 = { ZELTO_PLURAL($count, exact: \"0:zero\") ->\n    [zero] no items\n    [one] one item\n   *[other] { NUMBER($count, profile: \"plain\") } items\n}\n\n"})"},
        {"de", R"({"messages":["items","hello"]})",
         R"("bundles":{"de":"zelto-1 = Hallo { ZELTO_TEXT($name) }!\n","en":"zelto-2 = { ZELTO_PLURAL($count, exact: \"0:zero\") ->\n    [zero] no items\n    [one] one item\n   *[other] { NUMBER($count, profile: \"plain\") } items\n}\n\n"})"},
        {"en", R"({"outputs":["hello"],"messages":["hello"]})",
         R"("bundles":{"en":"zelto-1 = Hello { ZELTO_TEXT($name) }!\nzelto-6 = Title\n"})"},
        {"en-US", "{}", R"(I18N_BROWSER_LOCALE browser artifact locale "en-US" is not compiled)"},
        {"en", R"({"outputs":["hello","hello"]})", R"(I18N_BROWSER_OUTPUT browser output "hello" is empty or repeated)"},
        {"en", R"({"messages":[""]})", R"(I18N_BROWSER_MESSAGE browser message "" is empty or repeated)"},
        {"en", R"({"outputs":["nope"],"messages":["zz"]})",
         R"(I18N_BROWSER_MESSAGE unknown browser message "zz" for locale "en")"},
        {"en", R"({"outputs":["nope"]})", R"(I18N_BROWSER_OUTPUT unknown browser output "nope" for locale "en")"},
        {"en", R"({"output":[]})",
         "I18N_BROWSER_REQUEST_JSON invalid browser artifact request: unknown field `output`, expected `outputs` or "
         "`messages` at line 1 column 9"},
        {"en", "[[],[],[]]", "I18N_BROWSER_REQUEST_JSON invalid browser artifact request: trailing characters at line 1 column 8"},
    };
    // Errors go through the same comparison, since bundles_of returns the code and message in
    // place of the cut.
    for (const Row& r : rows) EXPECT_EQ(bundles_of(r.locale, r.request), r.want) << r.request;

    auto doc = build_browser_artifact(rt, "en", R"({"messages":["hello"]})");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->substr(0, doc->find(R"(,"catalog_revision")")), R"({"schema_version":1,"runtime":"@fluent/bundle@0.19.1")");
    // Asking for the message hello also lists hello.title, with its own internal id and an empty
    // contract.
    EXPECT_NE(doc->find(R"("messages":{"hello":{"bundle_locale":"en","internal_id":"zelto-1","contract":{"name":"str"}},"hello.title":{"bundle_locale":"en","internal_id":"zelto-6","contract":{}}})"),
              std::string::npos);
    const std::size_t rev_at = doc->find(R"(,"revision":")");
    // Rebuilds the hashed text: "[1" stands for the opening bracket and the schema version, and
    // the rest is taken from the runtime key up to the revision. The revision is left out, since a
    // digest cannot cover itself.
    std::string semantic = "[1" + doc->substr(doc->find(R"(,"runtime":)"), rev_at - doc->find(R"(,"runtime":)")) + "]";
    // the semantic array is the document's values without their keys
    for (const char* key : {"\"runtime\":", "\"catalog_revision\":", "\"formats_revision\":", "\"requested_locale\":",
                            "\"messages\":", "\"bundles\":"})
        semantic.erase(semantic.find(key), std::strlen(key));
    // The search text is 13 characters long up to and including the opening quote, so the 64 hex
    // digits of the SHA-256 digest start right after it.
    EXPECT_EQ(doc->substr(rev_at + 13, 64), sha256_hex(semantic));
    // A second build must give the same bytes, so the document cannot depend on anything that
    // varies between calls.
    EXPECT_EQ(*build_browser_artifact(rt, "en", R"({"messages":["hello"]})"), *doc);
}

TEST(CatalogRuntime, FormatsFromEightThreadsAsFromOne) {
    const CatalogRuntime& rt = shared_runtime();
    const std::pair<const char*, std::string> calls[] = {
        {"items", R"({"count":["decimal","1234.5"]})"}, {"items", R"({"count":["decimal","1"]})"},
        {"items", R"({"count":["decimal","0.125"]})"},  {"ref", R"({"name":["str","x"]})"},
        {"hello", R"({"name":["str","Zoë"]})"},
    };
    // Even calls ask for de and odd ones for en, so both bundles are in use at once; the first
    // call, items in de, goes through the fallback.
    auto locale_of = [](std::size_t i) { return i % 2 ? "en" : "de"; };
    std::vector<std::string> want;
    // The expected texts are made on one thread before the others start, so a difference found
    // later is due to running in parallel.
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        auto r = rt.resolve(locale_of(i), calls[i].first, calls[i].second);
        ASSERT_TRUE(r) << r.error().message;
        want.push_back(r->text);
    }
    // One counter per thread, each written by its own thread only, so no lock is needed.
    std::vector<int> bad(8, 0);
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing it. Everything else
    // is captured by reference and stays alive until the joins.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // 100 rounds of five calls make 500 per thread and 4000 in all, which gives the calls
            // many chances to overlap.
            for (int round = 0; round < 100; ++round)
                for (std::size_t i = 0; i < std::size(calls); ++i) {
                    auto r = rt.resolve(locale_of(i), calls[i].first, calls[i].second);
                    if (!r || r->text != want[i]) ++bad[std::size_t(t)];
                }
        });
    // The counters may be read only after every thread has been joined; before that, the reads
    // would race with the writes.
    for (auto& th : threads) th.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}
