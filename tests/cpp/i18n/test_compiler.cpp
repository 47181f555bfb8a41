// The compile driver: request reading, phase order, the catalog cache and its
// counters, and the outputs (artifacts, manifest, source maps, revision), read
// back through the runtime.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "error_dump.hpp"
#include "i18n/compiler/compiler_state.hpp"
#include "i18n/lower/lower.hpp"
#include "i18n/runtime/catalog_runtime.hpp"

using namespace zelto::i18n;

namespace {

CatalogSpec catalog(std::string path, std::string locale, std::string source, std::int32_t precedence = 0,
                    std::string package = "app", std::string layer = "base") {
    return CatalogSpec{std::move(path), std::move(package), std::move(layer), precedence, std::move(locale),
                       std::move(source), MissingParamTypePolicy::warning};
}

// Builds a request with the single package "app", whose source locale is "en". With the default
// empty export list, the messages of the source locale become outputs, which is what the output
// counts in the tests below rely on.
CompileRequest request(std::vector<std::string> locales, std::vector<CatalogSpec> catalogs,
                       std::vector<std::string> exports = {}) {
    CompileRequest r;
    r.schema_version = 1;
    r.active_locales = std::move(locales);
    r.packages.push_back(PackageSpec{"app", "en", std::move(exports)});
    r.catalogs = std::move(catalogs);
    return r;
}

// Flattens a result to "code|message", so a table row can pin the code alone by prefix or the
// message as well.
std::string failure(const zelto::expected<CompileResult, I18nError>& r) {
    return r ? std::string("ok") : r.error().code + "|" + r.error().message;
}

// Besides returning the message, this checks for every failing text that the code is the
// request-reading one and that no catalog path is set. The checks are non-fatal, so the message
// still reaches the caller's comparison.
std::string read_failure(std::string_view text) {
    auto r = read_compile_request(text);
    if (r) return "ok";
    EXPECT_EQ(r.error().code, "I18N_REQUEST_JSON");
    EXPECT_FALSE(r.error().path);
    return r.error().message;
}

// The order is parsed, reused, invalidated, evicted, linked; the literals in the cache tests such
// as "1 2 1 0 3" are read that way.
std::string stats(const CompileStats& s) {
    return std::to_string(s.parsed_catalogs) + " " + std::to_string(s.reused_catalogs) + " " +
           std::to_string(s.invalidated_catalogs) + " " + std::to_string(s.evicted_catalogs) + " " +
           std::to_string(s.linked_outputs);
}

}  // namespace

// Reading settles the shape, field names and number ranges of a request. What the values mean is
// left to compile: an empty locale list and a link unit holding "not json" both read without error
// here.
TEST(CompileRequestReading, MessagesAndPositions) {
    const std::string p = "invalid compile request: ";
    const std::string cat = R"({"path":"a","package":"p","layer":"l","precedence":0,"locale":"en","source":""})";
    // This prefix is 70 columns long, which the expected columns build on: after it, "]} x" puts
    // the stray x at column 74. Any change to its length shifts the column in each row that starts
    // with it.
    const std::string head = R"({"schema_version":1,"active_locales":["en"],"packages":[],"catalogs":[)";
    // Structs may also be given as arrays in field order. The reported length is the index of the
    // first required field that is absent, not the element count: [1, ["en"]] has two elements,
    // the third field, fallbacks, has a default, and packages at index 3 is required, so the
    // message says 3. For the same reason a catalog of six elements reads, its last field being
    // optional, while five fail. Leaving an optional field out selects its default, but writing
    // null for it is an error.
    const std::pair<std::string, std::string> rows[] = {
        {"", p + "EOF while parsing a value at line 1 column 0"},
        {"{}", p + "missing field `schema_version` at line 1 column 2"},
        {"[1]", p + "invalid length 1, expected struct CompileRequest with 7 elements at line 1 column 3"},
        {"[1, [\"en\"]]", p + "invalid length 3, expected struct CompileRequest with 7 elements at line 1 column 11"},
        {R"({"schema_version":1,"active_locales":[],"packages":[],"catalogs":[]})", "ok"},
        {R"({"schema_version":-1})", p + "invalid value: integer `-1`, expected u32 at line 1 column 20"},
        {R"({"schema_version":"1"})", p + "invalid type: string \"1\", expected u32 at line 1 column 21"},
        {R"({"schema_version":1.0})", p + "invalid type: floating point `1.0`, expected u32 at line 1 column 21"},
        {R"({"schema_version":1,"x":1,"catalogs":[]})",
         p + "unknown field `x`, expected one of `schema_version`, `active_locales`, `fallbacks`, `packages`, "
             "`catalogs`, `link_units`, `formats` at line 1 column 23"},
        {R"({"catalogs":[],"catalogs":[]})", p + "duplicate field `catalogs` at line 1 column 25"},
        {head + R"({"path":"a","package":"p","layer":"l","precedence":2147483648,"locale":"en","source":""}]})",
         p + "invalid value: integer `2147483648`, expected i32 at line 1 column 131"},
        {head + R"({"path":"a","package":"p","layer":"l","precedence":-2147483648,"locale":"en","source":""}]})",
         "ok"},
        {head + R"(["a","p","l",0,"en",""]]})", "ok"},
        {head + R"(["a","p","l",0,"en"]]})",
         p + "invalid length 5, expected struct CatalogSpec with 7 elements at line 1 column 90"},
        {head + R"({"\u0070ath":"a","package":"p","layer":"l","precedence":0,"locale":"en","source":"",)"
                R"("missing_param_type":{"error":null}}]})",
         "ok"},
        {head + R"({"path":"a","package":"p","layer":"l","precedence":0,"locale":"en","source":"",)"
                R"("missing_param_type":"Error"}]})",
         p + "unknown variant `Error`, expected one of `ignore`, `warning`, `error` at line 1 column 177"},
        {head + R"({"path":"a","package":"p","layer":"l","precedence":0,"locale":"en","source":"",)"
                R"("missing_param_type":null}]})",
         p + "expected value at line 1 column 171"},
        {head + cat + R"(],"formats":null})",
         p + "invalid type: null, expected struct FormatRegistrySpec at line 1 column 165"},
        {head + cat + R"(],"link_units":[{"artifact_json":"not json","layer":"l","precedence":1}]})", "ok"},
        {head + R"(]} x)", p + "trailing characters at line 1 column 74"},
        {R"({"schema_version":1,"active_locales":["en"],"packages":[{"name":"a","source_locale":"en","y":1}],)"
         R"("catalogs":[]})",
         p + "unknown field `y`, expected one of `name`, `source_locale`, `exports` at line 1 column 92"},
    };
    for (const auto& [text, expected] : rows) EXPECT_EQ(read_failure(text), expected) << text;
}

TEST(CompileRequestReading, DefaultsAndMaps) {
    // Repeated keys inside a map are allowed and the last one wins, so "de" ends up with "fr"
    // only; a repeated struct field, by contrast, is refused in the test above. The repeated
    // active locale is kept as written, and version 2 is accepted, because both are judged by
    // compile and not by the reader.
    auto r = read_compile_request(
        R"({"schema_version":2,"active_locales":["en","en"],"packages":[["app","en"]],)"
        R"("catalogs":[{"path":"a","package":"app","layer":"l","precedence":3,"locale":"en","source":"x = y"}],)"
        R"("fallbacks":{"de":["en"],"de":["fr"],"ca":[]},"formats":{}})");
    ASSERT_TRUE(r) << error_dump(r.error());
    EXPECT_EQ(r->schema_version, 2u);
    EXPECT_EQ(r->active_locales, (std::vector<std::string>{"en", "en"}));
    EXPECT_EQ(r->fallbacks, (FallbackMap{{"ca", {}}, {"de", {"fr"}}}));
    EXPECT_EQ(r->packages.at(0).exports.size(), 0u);
    EXPECT_EQ(r->catalogs.at(0).missing_param_type, MissingParamTypePolicy::warning);
    EXPECT_EQ(r->catalogs.at(0).precedence, 3);
    EXPECT_TRUE(r->link_units.empty());
    EXPECT_EQ(r->formats, FormatRegistrySpec{});
}

TEST(CatalogKey, BytesAndOrder) {
    CatalogHead h{"app/en-US/main.ftl", "app", "base", "en-US", 10, MissingParamTypePolicy::warning};
    // The length 39 has to be given because the key holds NUL separators, at which a plain C
    // string would end. The literal is split before "10" because "\010" would be read as one octal
    // escape. The 39 bytes leave no room for the missing-parameter policy, so two heads that
    // differ only in it share a key.
    EXPECT_EQ(catalog_key(h), std::string("v1\0app\0base\0" "10\0en-US\0app/en-US/main.ftl", 39));
    h.precedence = -12;
    // Offset 11 is the NUL after "base": 3 bytes for "v1", 4 for "app" and 4 letters come before
    // it. The sign is written as part of the decimal text.
    EXPECT_EQ(catalog_key(h).substr(11, 4), std::string("\0-12", 4));
    // Key order: -1 before 0, 10 before 9; compile order is numeric.
    CatalogHead a = h, b = h;
    a.precedence = 10;
    b.precedence = 9;
    EXPECT_LT(catalog_key(a), catalog_key(b));
    CatalogSpec s9 = catalog("p", "en", "", 9), s10 = catalog("p", "en", "", 10), sm = catalog("p", "en", "", -1);
    // This has the lowest precedence of the four and still sorts last, which shows that the locale
    // is compared before the precedence.
    CatalogSpec en_us = catalog("p", "en-US", "", -5);
    std::vector<const CatalogSpec*> order{&en_us, &s10, &s9, &sm};
    sort_catalog_compile_order(order);
    EXPECT_EQ(order, (std::vector<const CatalogSpec*>{&sm, &s9, &s10, &en_us}));
}

// Each row makes one or two edits to a request that compiles. Where two faults are present, the
// expected code belongs to the phase that runs first, so the table fixes the order of the phases.
// Moving a check in the driver changes which error a caller sees.
TEST(CompileDriver, PhaseOrderFirstErrorWins) {
    // The base must itself compile, otherwise a row could pass or fail for a reason its edit did
    // not cause.
    auto base = [] { return request({"en"}, {catalog("en.ftl", "en", "hello = Hi\n")}); };
    struct Row {
        const char* name;
        std::function<void(CompileRequest&)> edit;
        std::string expected;
    };
    // Expectations are prefixes: some rows give only a code, others also pin the message. In the
    // row with an undeclared fallback key, "fr" and "xx" are both undeclared and "fr" is named, so
    // the key is checked before its list.
    const Row rows[] = {
        {"schema before locales", [](CompileRequest& r) { r.schema_version = 2; r.active_locales.clear(); },
         "I18N_SCHEMA_VERSION|expected schema_version 1, got 2"},
        {"no locales", [](CompileRequest& r) { r.active_locales.clear(); },
         "I18N_NO_ACTIVE_LOCALES|active_locales must not be empty"},
        {"link units before locales",
         [](CompileRequest& r) {
             // "en_US" would be refused as an invalid locale on its own, as a later row shows. The
             // unreadable link unit must be reported instead.
             r.active_locales = {"en_US"};
             r.link_units.push_back({"{}", "l", 0});
         },
         "I18N_LINK_UNIT_JSON"},
        {"duplicate active", [](CompileRequest& r) { r.active_locales = {"en-US", "fr", "en-US"}; },
         "I18N_ACTIVE_LOCALE_DUPLICATE|active locale en-US is declared more than once"},
        {"canonical before duplicate", [](CompileRequest& r) { r.active_locales = {"en-US", "en_US"}; },
         "I18N_LOCALE_INVALID|active_locales"},
        {"package locale", [](CompileRequest& r) { r.packages[0].source_locale = "EN"; }, "I18N_LOCALE_NONCANONICAL|package app source_locale"},
        {"catalog locale", [](CompileRequest& r) { r.catalogs[0].locale = "e"; }, "I18N_LOCALE_INVALID"},
        {"fallback repeated",
         [](CompileRequest& r) {
             r.active_locales = {"de-CH", "de"};
             r.fallbacks = {{"de-CH", {"de", "de"}}};
         },
         "I18N_FALLBACK_DUPLICATE|fallback de is repeated for de-CH"},
        {"fallback undeclared",
         [](CompileRequest& r) {
             r.active_locales = {"de-CH"};
             r.fallbacks = {{"de-CH", {"xx"}}};
         },
         "I18N_FALLBACK_UNKNOWN_LOCALE|fallback graph names undeclared locale xx"},
        {"fallback key undeclared", [](CompileRequest& r) { r.fallbacks = {{"fr", {"xx"}}}; },
         "I18N_FALLBACK_UNKNOWN_LOCALE|fallback graph names undeclared locale fr"},
        {"registry before catalogs",
         [](CompileRequest& r) {
             // The space makes the profile name invalid, and the catalog source is broken too.
             // Seeing the registry's code proves that the formats are checked before a catalog is
             // parsed.
             r.formats.number["bad name"] = NumberProfile{};
             r.catalogs[0].source = "broken";
         },
         "I18N_FORMAT_PROFILE_NAME"},
        {"catalog syntax", [](CompileRequest& r) { r.catalogs[0].source = "= broken"; }, "I18N_FTL_"},
        {"unknown package", [](CompileRequest& r) { r.catalogs[0].package = "other"; }, "I18N_UNKNOWN_PACKAGE"},
        {"param missing",
         [](CompileRequest& r) {
             r.catalogs[0].source = "hello = Hi { $name }\n";
             r.catalogs[0].missing_param_type = MissingParamTypePolicy::error;
         },
         "I18N_PARAM_MISSING|"},
    };
    for (const Row& row : rows) {
        CompileRequest r = base();
        row.edit(r);
        // A new state for each row keeps catalogs cached by an earlier row from influencing this
        // one.
        CompilerState state;
        const std::string got = failure(state.compile(std::move(r)));
        EXPECT_EQ(got.substr(0, row.expected.size()), row.expected) << row.name << ": " << got;
    }
    // A fallback may name a declared source locale that is not active, and a
    // list may be empty or name its own key.
    CompileRequest ok = base();
    // Only "de" is active and it has no catalog, while "en" counts as declared because it is the
    // package's source locale. That is enough for it to be a fallback target and also a key with
    // an empty list.
    ok.active_locales = {"de"};
    ok.fallbacks = {{"de", {"en"}}, {"en", {}}};
    CompilerState state;
    EXPECT_EQ(failure(state.compile(std::move(ok))), "ok");
}

// The variable $name has no @param line. Under ignore and warning the compile succeeds and only
// the number of diagnostics differs; the error policy, which makes the compile fail, is covered by
// the phase table above.
TEST(CompileDriver, MissingParamTypePolicies) {
    const std::pair<MissingParamTypePolicy, std::size_t> rows[] = {{MissingParamTypePolicy::ignore, 0},
                                                                   {MissingParamTypePolicy::warning, 1}};
    for (const auto& [policy, count] : rows) {
        CompileRequest r = request({"en"}, {catalog("en.ftl", "en", "hello = Hi { $name }\n")});
        r.catalogs[0].missing_param_type = policy;
        CompilerState state;
        auto result = state.compile(std::move(r));
        ASSERT_TRUE(result) << error_dump(result.error());
        // This has to be fatal, since the checks below index the first diagnostic.
        ASSERT_EQ(result->diagnostics.size(), count);
        if (count) {
            EXPECT_EQ(result->diagnostics[0].code, "zelto.i18n.missing-param-type");
            EXPECT_EQ(result->diagnostics[0].severity, "warning");
        }
    }
}

// A catalog is looked up by its key and then compared by source. The same key with a new source
// counts as invalidated and parsed; a key that is no longer requested counts as evicted. The
// linked count stays at 3 throughout because it counts outputs, whether or not their catalogs were
// parsed again.
TEST(CompilerCache, CountersAcrossCompiles) {
    const std::vector<CatalogSpec> three{catalog("a.ftl", "en", "a = A\n"), catalog("b.ftl", "en", "b = B\n"),
                                         catalog("c.ftl", "en", "c = C\n")};
    CompilerState state;
    // On failure the error dump is returned in place of the counters, so a mismatch prints the
    // cause.
    auto run = [&](std::vector<CatalogSpec> cats) {
        auto r = state.compile(request({"en"}, std::move(cats)));
        return r ? stats(r->stats) : error_dump(r.error());
    };
    EXPECT_EQ(run(three), "3 0 0 0 3");
    EXPECT_EQ(state.cache().size(), 3u);
    EXPECT_EQ(run(three), "0 3 0 0 3");
    auto edited = three;
    // The key is unchanged and the source is not: one parse, one invalidation, and the other two
    // catalogs are reused.
    edited[1].source = "b = Bee\n";
    EXPECT_EQ(run(edited), "1 2 1 0 3");
    auto renamed = edited;
    // The path is part of the key, so a rename looks like a new catalog plus one that has gone:
    // one parse and one eviction, with no invalidation. The layer edit below behaves the same way.
    renamed[2].path = "c2.ftl";
    EXPECT_EQ(run(renamed), "1 2 0 1 3");
    auto relayered = renamed;
    relayered[0].layer = "top";
    EXPECT_EQ(run(relayered), "1 2 0 1 3");
    // Two catalogs under one key: equal sources parse once and reuse once;
    // different ones parse twice and the second one's form stays cached.
    CompilerState dup;
    CompileRequest same = request({"en"}, {catalog("a.ftl", "en", "a = A\n"), catalog("a.ftl", "en", "a = A\n")});
    same.packages[0].exports = {"zz"};  // nothing exported: duplicate messages do not matter to the cache
    // Running the cache phase alone keeps linking out of the picture, which is why the last
    // counter is 0 in these expectations.
    auto cache_only = [&](const std::vector<CatalogSpec>& cats) {
        auto phase = dup.run_cache_phase(cats, {});
        return phase ? stats(phase->stats) : error_dump(phase.error());
    };
    EXPECT_EQ(cache_only(same.catalogs), "1 1 0 0 0");
    // Without this, the first catalog below would be found in the cache and the counters would be
    // "1 1 1 0 0" instead of "2 0 1 0 0".
    dup.clear();
    auto different = same.catalogs;
    different[1].source = "a = Other\n";
    // The first catalog is parsed and stored; the second finds that entry under its own key with
    // another source, so it counts as an invalidation and replaces it.
    EXPECT_EQ(cache_only(different), "2 0 1 0 0");
    ASSERT_EQ(dup.cache().size(), 1u);
    EXPECT_EQ(dup.cache().begin()->second->source(), "a = Other\n");
    // No catalogs evicts everything.
    EXPECT_EQ(cache_only({}), "0 0 0 1 0");
    EXPECT_TRUE(dup.cache().empty());
}

TEST(CompilerCache, FailuresLeaveTheCacheAsFarAsTheyGot) {
    CompilerState state;
    // Fills the cache with the two entries whose fate is followed below: "old.ftl", which the
    // later requests drop, and "z.ftl", which stays requested but gets a source that cannot be
    // parsed.
    ASSERT_TRUE(state.compile(request({"en"}, {catalog("old.ftl", "en", "o = O\n"), catalog("z.ftl", "en", "z = Z\n")})));
    // A registry failure comes before the cache phase: nothing changes.
    CompileRequest bad_registry = request({"en"}, {catalog("new.ftl", "en", "n = N\n")});
    bad_registry.formats.number["bad name"] = NumberProfile{};
    EXPECT_FALSE(state.compile(std::move(bad_registry)));
    // The failed request did not list "old.ftl", so an eviction pass would have removed it. Its
    // presence shows that the cache phase was not reached.
    EXPECT_TRUE(state.find(catalog_key(catalog("old.ftl", "en", "").head())));
    // A parse failure: evictions done, earlier catalogs stored, the failing
    // key's old entry kept.
    auto z_key = catalog_key(catalog("z.ftl", "en", "").head());
    // Taken before the failing compile, so that the last check can tell the kept entry from one
    // that was removed or replaced.
    auto old_z = state.find(z_key);
    // "a.ftl" comes before "z.ftl" in compile order, so it is parsed and stored before the failure
    // stops the phase.
    auto r = state.compile(request({"en"}, {catalog("a.ftl", "en", "a = A\n"), catalog("z.ftl", "en", "= bad\n")}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().path.value_or(""), "z.ftl");
    EXPECT_FALSE(state.find(catalog_key(catalog("old.ftl", "en", "").head())));
    EXPECT_TRUE(state.find(catalog_key(catalog("a.ftl", "en", "").head())));
    EXPECT_EQ(state.find(z_key), old_z);
}

namespace {

// Two locales, a term, an attribute, a public reference and a select.
CompileRequest project() {
    // Several tests rest on the exact content: three public outputs and one term per locale give
    // the counts, and the position of ".title" in the English source gives the expected line and
    // column. The accented letters take more than one byte in UTF-8, so offsets and character
    // counts differ.
    return request({"fr", "en"},
                   {catalog("app/en.ftl", "en",
                            "-brand = Zelto\n"
                            "# @param {str} $name - who\n"
                            "hello = Hello { $name } from { -brand }\n"
                            "    .title = Hi { -brand }\n"
                            "bye = Bye é, { hello.title }\n"),
                    catalog("app/fr.ftl", "fr",
                            "-brand = Zeltö\n"
                            "hello = Bonjour { $name } de { -brand }\n"
                            "    .title = Salut { -brand }\n"
                            "bye = Au revoir, { hello.title }\n")});
}

// Every entry's generated range lies on the line of its internal id.
void expect_placed(const CompileResult& r) {
    for (const SourceMapEntry& e : r.source_maps) {
        const std::string& text = r.artifacts.at(e.generated_locale);
        // Searching from one before the start finds the line feed that ends the previous line,
        // even when the range begins right at its own line's start. On the first line there is
        // none, and the line starts at 0.
        std::size_t line_start = text.rfind('\n', e.generated_start == 0 ? 0 : e.generated_start - 1);
        line_start = line_start == std::string::npos ? 0 : line_start + 1;
        // Three more characters than the id are compared, for the " = " after it. This tells the
        // definition line from a line that merely mentions the id.
        EXPECT_EQ(text.substr(line_start, e.internal_id.size() + 3), e.internal_id + " = ") << e.internal_id;
        EXPECT_LE(e.generated_end, text.size());
    }
}

}  // namespace

TEST(CompileOutputs, ArtifactsManifestAndSourceMaps) {
    CompilerState state;
    auto r = state.compile(project());
    ASSERT_TRUE(r) << error_dump(r.error());
    EXPECT_EQ(r->stats.linked_outputs, 6u);  // 2 locales x (hello, hello.title, bye)
    ASSERT_EQ(r->artifacts.size(), 2u);
    // Message lines first, then term lines, each group in id order.
    for (const auto& [locale, text] : r->artifacts) {
        std::vector<std::string> ids;
        // The text up to the first space of each line is its id. The loop needs a line feed at the
        // end of the text: without one, find would return npos, npos + 1 wraps to 0, and the scan
        // would start over. It also needs each entry to take a single line, which holds for this
        // project.
        for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) ids.push_back(text.substr(at, text.find(' ', at) - at));
        // One check over the whole list suffices, because the term prefix also sorts after the
        // message ids here.
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << text;
        EXPECT_EQ(ids.back().rfind("zelto-term-", 0), 0u) << text;
        EXPECT_EQ(ids.size(), 4u) << text;  // hello, hello.title, bye, -brand
    }
    // The entry joins two places: the definition fields point into the English source that owns
    // the message, while the bundle locale and selected path name the French catalog that supplies
    // the text.
    const ManifestEntry& title = r->manifest.at("fr").at("hello.title");
    EXPECT_EQ(title.owner, "app");
    EXPECT_EQ(title.owner_source_locale, "en");
    EXPECT_EQ(title.definition_path, "app/en.ftl");
    EXPECT_EQ(title.definition_line, 4u);
    // Four spaces and the dot fill columns 1 to 5, so the name starts at column 6. The range is 5
    // bytes long, the length of "title" without its dot.
    EXPECT_EQ(title.definition_column, 6u);
    EXPECT_EQ(title.definition_end - title.definition_start, 5u);
    EXPECT_EQ(title.bundle_locale, "fr");
    EXPECT_EQ(title.selected_path, "app/fr.ftl");
    // The id depends on the locale, the output and the catalog head, but not on the catalog's
    // text, so a head made from an empty source gives the same id.
    EXPECT_EQ(title.internal_id, internal_message_id("fr", OutputId{"hello", "title"}, catalog("app/fr.ftl", "fr", "").head()));
    const ManifestEntry& hello = r->manifest.at("en").at("hello");
    EXPECT_EQ(hello.contract, (Contract{{"name", "str"}}));
    ASSERT_EQ(hello.interface.at("name").declarations.size(), 1u);
    EXPECT_EQ(hello.interface.at("name").declarations[0].description.value_or(""), "who");
    // bye reaches hello.title in a public reference: hello.title is lowered
    // for two outputs, kept once, its term entries carry the first output.
    expect_placed(*r);
    // A message lowered for several outputs must not leave repeated entries behind; emplace
    // reports false for a combination it has already seen.
    std::set<std::tuple<std::string, std::uint64_t, std::uint64_t>> seen;
    for (const SourceMapEntry& e : r->source_maps)
        EXPECT_TRUE(seen.emplace(e.internal_id, e.authored_start, e.generated_start).second) << e.internal_id;
    EXPECT_TRUE(std::is_sorted(r->source_maps.begin(), r->source_maps.end(),
                               [](const SourceMapEntry& a, const SourceMapEntry& b) {
                                   return std::tie(a.generated_locale, a.internal_id, a.authored_path,
                                                   a.authored_start, a.generated_start) <
                                          std::tie(b.generated_locale, b.internal_id, b.authored_path,
                                                   b.authored_start, b.generated_start);
                               }));
    // Without this flag the loop would also pass if there were no term entry at all.
    bool term_entry = false;
    for (const SourceMapEntry& e : r->source_maps)
        if (e.kind == "private-term" && e.generated_locale == "fr") {
            term_entry = true;
            EXPECT_EQ(e.authored_path, "app/fr.ftl");
        }
    EXPECT_TRUE(term_entry);
    // The project has one variable, $name, so that is the detail a scalar entry must carry.
    for (const SourceMapEntry& e : r->source_maps)
        if (e.kind == "scalar") { EXPECT_EQ(e.detail.value_or(""), "name"); }

    // The written document reads back and resolves.
    std::string text;
    write_compile_result_json(*r, text);
    EXPECT_EQ(text.rfind("{\"schema_version\":1,\"compiler_version\":\"0.1.0\",\"revision\":", 0), 0u);
    auto runtime = CatalogRuntime::from_artifact_json(text);
    ASSERT_TRUE(runtime) << error_dump(runtime.error());
    // No arguments are needed: bye reaches hello.title, which uses the term but not $name. The
    // pieces are "Au revoir, ", "Salut " and "Zeltö", all from the French catalog.
    auto fr = runtime->resolve("fr", "bye", "{}");
    ASSERT_TRUE(fr) << error_dump(fr.error());
    EXPECT_EQ(fr->text, "Au revoir, Salut Zeltö");
}

TEST(CompileOutputs, NoPublicOutputs) {
    // A term is private, so there is nothing to link. The manifest still lists both active locales
    // with empty maps, while no artifact text is made, and the runtime must accept such a
    // document.
    CompileRequest r = request({"fr", "en"}, {catalog("app/en.ftl", "en", "-t = T\n")});
    CompilerState state;
    auto result = state.compile(std::move(r));
    ASSERT_TRUE(result) << error_dump(result.error());
    EXPECT_TRUE(result->artifacts.empty());
    EXPECT_TRUE(result->source_maps.empty());
    ASSERT_EQ(result->manifest.size(), 2u);
    EXPECT_TRUE(result->manifest.at("fr").empty());
    EXPECT_EQ(result->stats.linked_outputs, 0u);
    std::string text;
    write_compile_result_json(*result, text);
    EXPECT_TRUE(CatalogRuntime::from_artifact_json(text)) << text;
}

TEST(CompileOutputs, FallbackIsServedFromItsOwnLocale) {
    // "de" is neither active nor a source locale; it has a catalog and is named as the fallback of
    // "de-CH", which has no catalog of its own.
    CompileRequest r = request({"de-CH", "en"}, {catalog("en.ftl", "en", "hello = Hello\n"),
                                                 catalog("de.ftl", "de", "hello = Hallo\n")});
    r.fallbacks = {{"de-CH", {"de"}}};
    CompilerState state;
    auto result = state.compile(std::move(r));
    ASSERT_TRUE(result) << error_dump(result.error());
    const ManifestEntry& e = result->manifest.at("de-CH").at("hello");
    EXPECT_EQ(e.bundle_locale, "de");
    EXPECT_EQ(e.selected_path, "de.ftl");
    EXPECT_EQ(e.internal_id, internal_message_id("de", OutputId{"hello", {}}, catalog("de.ftl", "de", "").head()));
    // The text is stored once, under the locale that supplies it. The manifest entry of "de-CH"
    // leads there through its bundle locale and internal id.
    EXPECT_TRUE(result->artifacts.contains("de"));
    EXPECT_FALSE(result->artifacts.contains("de-CH"));
    std::string text;
    write_compile_result_json(*result, text);
    auto runtime = CatalogRuntime::from_artifact_json(text);
    ASSERT_TRUE(runtime) << error_dump(runtime.error());
    auto m = runtime->resolve("de-CH", "hello", "{}");
    ASSERT_TRUE(m) << error_dump(m.error());
    EXPECT_EQ(m->text, "Hallo");
    EXPECT_EQ(m->selected_locale, "de");
    EXPECT_TRUE(m->used_fallback);
}

TEST(CompileOutputs, PlacementIgnoresIdsInsideAuthoredText) {
    // Message a's text holds "<id of b> =": placement must still use b's own
    // line, not the first occurrence of the id.
    const CatalogHead head = catalog("en.ftl", "en", "").head();
    std::string b_name;
    std::string b_id;
    // Artifact lines are in id order, so b's name is varied until its id sorts after a's. Only
    // then does the copy of b's id inside a's text come before b's own line, and a plain search
    // for the id would hit the wrong place.
    for (int i = 0;; ++i) {
        b_name = "b" + std::to_string(i);
        b_id = internal_message_id("en", OutputId{b_name, {}}, head);
        if (internal_message_id("en", OutputId{"a", {}}, head) < b_id) break;
    }
    CompilerState state;
    auto r = state.compile(request({"en"}, {catalog("en.ftl", "en",
                                                    "a = x " + b_id + " = { $v }\n" + b_name + " = y { $w }\n")}));
    ASSERT_TRUE(r) << error_dump(r.error());
    expect_placed(*r);
}

TEST(CompileDriver, GroupedLoweringWritesTheOneRunResult) {
    // Three groups: a chain of references with terms over two locales, a
    // select over several lines, and a fallback; edited one catalog at a time
    // on one state, each compile against a state that lowers in one run.
    auto groups = [](std::string chain_fr, std::string select_en) {
        // The chain catalogs tie a, b, c and the term together, the select catalog ties items to
        // other, and hello stands alone with its German fallback. An edit to one catalog therefore
        // touches one group and leaves the others open to reuse.
        CompileRequest r = request({"de-CH", "en", "fr"},
                                   {catalog("chain/en.ftl", "en",
                                            "-t = T\na = A { b } { -t }\nb = B { c }\n    .x = X { -t }\nc = C\n"),
                                    catalog("chain/fr.ftl", "fr", std::move(chain_fr)),
                                    catalog("select/en.ftl", "en", std::move(select_en)),
                                    catalog("hello/en.ftl", "en", "hello = Hello\n"),
                                    catalog("hello/de.ftl", "de", "hello = Hallo\n")});
        r.fallbacks = {{"de-CH", {"de"}}};
        return r;
    };
    const std::string fr = "-t = Té\na = Â { b } { -t }\nb = Bé { c }\n    .x = X { -t }\nc = Cé\n";
    const std::string select =
        "# @param {int} $n - N\nitems = { $n ->\n    [one] one { other }\n   *[other] many\n}\nother = é\n";
    // The second step reorders the select catalog and moves its reference to the other variant, so
    // positions change along with text. The third drops term uses from the French chain. The
    // fourth goes back to the first, which would show anything left over from the edits, and the
    // last replaces the whole project.
    const std::vector<CompileRequest> steps = {
        groups(fr, select),
        groups(fr, "other = é\n# @param {int} $n - N\nitems = { $n ->\n    [one] one\n   *[other] { other }\n}\n"),
        groups("-t = Té\na = Â { b }\nb = Bé { c }\n    .x = Xé\nc = Cé\n", select),
        groups(fr, select),
        project(),
    };
    // This state is kept over all the steps so that it carries earlier work forward; its
    // counterpart in the loop is built anew each time.
    CompilerState grouped;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        auto a = grouped.compile(steps[k]);
        auto b = CompilerState(false).compile(steps[k]);
        ASSERT_TRUE(a && b) << k;
        // The counters are cleared because they differ by design: the kept state reuses catalogs
        // that the new one has to parse.
        a->stats = b->stats = CompileStats{};
        std::string ta, tb;
        write_compile_result_json(*a, ta);
        write_compile_result_json(*b, tb);
        EXPECT_EQ(ta, tb) << k;
        EXPECT_EQ(a->revision, semantic_revision(*a)) << k;
    }
}

TEST(CompileDriver, LinkedAgainAsANewCompilerLinks) {
    // Edits on one state against a new state each time: the owner source's
    // @param declarations changed so that an unchanged override no longer
    // matches, a translation that starts to declare, the way back, a new id,
    // and a new attribute and a variable without a type (outputs, warnings).
    auto project = [](std::string source, std::string de, std::string extra = "") {
        // Both English catalogs define items in the same locale. The site catalog has precedence 1
        // and acts as the owner, so when it declares $m, the unchanged "app/en.ftl" that still
        // declares $n is the one reported.
        return request({"de", "en"}, {catalog("app/en.ftl", "en", "# @param {str} $n\nitems = { $n }\n" + extra),
                                      catalog("app/en-site.ftl", "en", std::move(source), 1),
                                      catalog("app/de.ftl", "de", std::move(de)),
                                      catalog("other/en.ftl", "en", "hello = Hello\n")});
    };
    const std::string source = "# @param {str} $n\nitems = { $n } !\n";
    const std::string de = "items = { $n } de\n";
    // Failing steps alternate with good ones. After each failure the next compile must give what a
    // new state gives, so nothing half-linked may survive. The later steps add a message, change
    // only a translation, then add an attribute and an untyped variable, and finally take those
    // two away.
    const std::vector<CompileRequest> steps = {
        project(source, de),
        project("# @param {str} $m\nitems = { $m } !\n", de),
        project(source, de),
        project(source, "# @param {str} $n\nitems = { $n } de\n"),
        project(source, de),
        project(source, de, "more = More\n"),
        project(source, "items = { $n } nun\n", "more = More\n"),
        project("# @param {str} $n\nitems = { $n } { $k }\n    .title = T\n", de, "more = More\n"),
        project(source, de, "more = More\n"),
    };
    // Turns either outcome into one comparable string: an error becomes its fields joined by bars,
    // a success the written document, which starts with a brace.
    auto outcome = [](const zelto::expected<CompileResult, I18nError>& r) {
        if (!r) {
            const I18nError& e = r.error();
            return e.code + "|" + e.message + "|" + e.path.value_or("") + "|" + std::to_string(e.start.value_or(0)) +
                   "|" + e.message_id.value_or("");
        }
        // A copy, because the argument is const and the counters, which depend on what was cached,
        // have to be cleared before writing.
        CompileResult c = *r;
        c.stats = CompileStats{};
        std::string text;
        write_compile_result_json(c, text);
        return text;
    };
    CompilerState state;
    for (std::size_t k = 0; k < steps.size(); ++k)
        EXPECT_EQ(outcome(state.compile(steps[k])), outcome(CompilerState().compile(steps[k]))) << k;
    // The checks from here on pin what some steps produce. The loop above compares two compilers
    // with each other and would also pass if both were wrong in the same way. The code is 34
    // characters long.
    EXPECT_EQ(outcome(CompilerState().compile(steps[1])).substr(0, 34), "I18N_TRANSLATION_PARAM_DECLARATION");
    EXPECT_NE(outcome(CompilerState().compile(steps[1])).find("|app/en.ftl|"), std::string::npos);
    EXPECT_NE(outcome(CompilerState().compile(steps[3])).find("|app/de.ftl|"), std::string::npos);
    EXPECT_EQ(outcome(CompilerState().compile(steps[6])).substr(0, 1), "{");
    const std::string more = outcome(CompilerState().compile(steps[7]));
    EXPECT_NE(more.find("zelto.i18n.missing-param-type"), std::string::npos);
    EXPECT_NE(more.find("\"items.title\""), std::string::npos);
}

TEST(CompileOutputs, RevisionStableAndSensitive) {
    CompilerState one, two;
    auto a = one.compile(project());
    auto b = two.compile(project());
    // The second compile on the same state reuses its catalogs, which gives different counters for
    // the same result.
    auto again = one.compile(project());
    ASSERT_TRUE(a && b && again);
    EXPECT_EQ(a->revision, b->revision);
    EXPECT_EQ(a->revision, again->revision);  // stats differ, revision does not
    EXPECT_NE(stats(a->stats), stats(again->stats));
    EXPECT_EQ(a->revision, semantic_revision(*a));
    CompileRequest edited = project();
    // The message is added to the French catalog only. The source locale does not define it, so it
    // becomes no output.
    edited.catalogs[1].source += "extra = E\n";
    auto c = one.compile(std::move(edited));
    ASSERT_TRUE(c);
    EXPECT_EQ(a->revision, c->revision);  // a private message changes nothing public
    CompileRequest profile = project();
    // No message uses this profile, yet the revision must change: the format registry is part of
    // what it covers.
    profile.formats.number["count"] = NumberProfile{};
    auto d = one.compile(std::move(profile));
    ASSERT_TRUE(d);
    EXPECT_NE(a->revision, d->revision);
}

TEST(CompileOutputs, DocumentWrittenWithTheSemanticContents) {
    CompilerState state;
    WrittenResult around;
    // With a second argument, compile also writes the document while it works out the revision.
    // That must match, byte for byte, the document written from the finished result.
    auto r = state.compile(project(), &around);
    ASSERT_TRUE(r) << error_dump(r.error());
    // The revision taken in pieces is the digest of the whole semantic text.
    EXPECT_EQ(r->revision, semantic_revision(*r));
    const WrittenResult whole = write_compile_result(*r);
    EXPECT_EQ(around.text, whole.text);
    // Fatal, because the begin and end offsets compared next have a meaning only when both
    // documents report a place for the counters.
    ASSERT_TRUE(around.has_stats_place && whole.has_stats_place);
    EXPECT_EQ(around.stats_begin, whole.stats_begin);
    EXPECT_EQ(around.stats_end, whole.stats_end);
}

TEST(CompileDriver, ThreadsBehindOneMutexMatchSequential) {
    // The index is taken modulo 3, so eight threads share three different requests: 0, 3 and 6
    // send the same one. The changed catalog keeps its key, so threads with different sources keep
    // invalidating each other's cached entry.
    auto make = [](int i) {
        CompileRequest r = project();
        r.catalogs[0].source += "n" + std::to_string(i % 3) + " = N\n";
        return r;
    };
    // The reference revisions come from a new state per request, so they cannot depend on the
    // order in which the threads run later.
    std::vector<std::string> expected;
    for (int i = 0; i < 8; ++i) {
        CompilerState s;
        auto r = s.compile(make(i));
        ASSERT_TRUE(r);
        expected.push_back(r->revision);
    }
    CompilerState shared;
    std::mutex lock;
    // Sized before the threads start, so each one writes to its own element and the vector never
    // grows while they run.
    std::vector<std::string> got(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                // The lock is held for the whole compile and for copying the result, since the
                // shared state relies on its callers to take turns.
                std::lock_guard guard(lock);
                auto r = shared.compile(make(i));
                got[std::size_t(i)] = r ? r->revision : error_dump(r.error());
                // Stops at the first wrong revision; a later round that happened to succeed would
                // otherwise overwrite the evidence.
                if (got[std::size_t(i)] != expected[std::size_t(i)]) return;
            }
        });
    // All threads must have ended before the results are read without the lock.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(got, expected);
}

TEST(CompileOutputs, CarriageReturnsAndEmptyValuesReadBack) {
    // A value of carriage returns only was written as an empty pattern, and a
    // carriage return before a compiled line's line feed reads as a line end:
    // the compile passed and the runtime refused. The text read back must be
    // the text the authored parse gave.
    const char* const rows[] = {"a = x\ry\n", "a = x\r", "a = \r\r\r\r", "a = one\r\n    two\r\r\n",
                                "a = { \"\" }\n"};
    for (const char* source : rows) {
        auto parsed = analysis::parse_authored_catalog("en.ftl", source);
        ASSERT_TRUE(parsed) << error_dump(parsed.error());
        std::string expected;
        // Only text elements are joined, so a row must not use variables or references. Each row
        // must also define "a" with a value, because the lookup and the dereference here are not
        // checked.
        for (const auto& element : parsed->messages.at("a")->value->elements)
            if (element.is_text()) expected += element.text.text;
        CompilerState state;
        auto r = state.compile(request({"en"}, {catalog("en.ftl", "en", source)}));
        ASSERT_TRUE(r) << error_dump(r.error());
        std::string text;
        write_compile_result_json(*r, text);
        auto runtime = CatalogRuntime::from_artifact_json(text);
        ASSERT_TRUE(runtime) << error_dump(runtime.error()) << " in " << text;
        auto m = runtime->resolve("en", "a", "{}");
        ASSERT_TRUE(m) << error_dump(m.error());
        EXPECT_EQ(m->text, expected) << source;
    }
}
