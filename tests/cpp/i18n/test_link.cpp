// Linking: packages and owners, owner sources, public outputs and warnings,
// interfaces from owner sources, candidate walks and translation checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.hpp"
#include "error_dump.hpp"
#include "i18n/link/candidates.hpp"
#include "i18n/link/interface.hpp"
#include "i18n/link/linked_graph.hpp"
#include "i18n/link/outputs.hpp"

using namespace zelto::i18n;
using zelto::base::format;

namespace {

using Policy = MissingParamTypePolicy;

// One catalog as a test states it. The cases fill it by position, so the order of the fields is
// part of every table below, and a new field belongs at the end with a default.
struct Cat {
    std::string path;
    std::string package;
    std::string locale;
    std::string source;
    // Within one locale the greater precedence wins. An equal precedence is settled by the layer
    // compared as text, so "site" and "override" both beat "base".
    std::int32_t precedence = 0;
    std::string layer = "base";
    // Decides what a variable used without an @param leads to: error makes the owner source check
    // fail with I18N_PARAM_MISSING, warning gives a diagnostic, and ignore gives none. Linking
    // itself succeeds in all three cases.
    Policy policy = Policy::warning;
};

// The text that the expected errors are written in: code, message, path, start..end, line:column
// and message id, then notes if there are any. Dashes stand where an error has no place in a
// source.
std::string dump(const I18nError& e) { return error_dump(e); }

// Parses each source and keeps the order of the cases, so that the catalog indexes in the expected
// values are positions in `cats`. A source that does not parse throws, which keeps a mistake in a
// test's own text from being taken for a link error.
std::vector<CheckedCatalog> checked(const std::vector<Cat>& cats) {
    std::vector<CheckedCatalog> out;
    for (const Cat& c : cats) {
        auto parsed = analysis::parse_authored_catalog(c.path, c.source);
        if (!parsed) throw std::runtime_error(dump(parsed.error()));
        out.emplace_back(CatalogHead{c.path, c.package, c.layer, c.locale, c.precedence, c.policy},
                         std::make_shared<analysis::ParsedCatalog>(std::move(*parsed)));
    }
    return out;
}

// For tests that need a graph to work on: a failed link throws its dumped error, which gtest
// reports as the failure of that test. Use link_result where the failure itself is what is
// compared.
LinkedGraph link_ok(const std::vector<PackageSpec>& packages, const std::vector<Cat>& cats,
                    const FallbackMap& fallbacks = {}) {
    auto g = link_catalog_graph(packages, fallbacks, checked(cats));
    if (!g) throw std::runtime_error(dump(g.error()));
    return std::move(*g);
}

std::string link_result(const std::vector<PackageSpec>& packages, const std::vector<Cat>& cats,
                        const FallbackMap& fallbacks = {}) {
    auto g = link_catalog_graph(packages, fallbacks, checked(cats));
    return g ? "ok" : dump(g.error());
}

// Without an attribute the id stands for the message's own value, which is an output apart from
// each of its attributes.
OutputId out(std::string message, std::optional<std::string> attribute = std::nullopt) {
    return {std::move(message), std::move(attribute)};
}

// Exports nothing by name, so it comes to own messages only through what its catalogs define in
// its source locale "en".
const PackageSpec app{"app", "en", {}};

}  // namespace

// Ownership depends on the order of the packages. With base before site, base takes "greet" by
// defining it and site's later export clashes. With site first, the export stands and base's
// definition gives way without an error.
TEST(Link, PackagesOwnersAndFallbacks) {
    struct Case {
        const char* name;
        std::vector<PackageSpec> packages;
        std::vector<Cat> cats;
        // A locale that leads back to itself is a cycle, directly (de to de) or in steps (a to b
        // to a). Two ways to one locale are not: in the diamond, a reaches d through both b and c.
        FallbackMap fallbacks;
        std::string expected;
    } cases[] = {
        {"empty", {}, {}, {}, "ok"},
        {"no package", {}, {{"lib/en.ftl", "lib", "en", "a = A\n"}}, {},
         "I18N_UNKNOWN_PACKAGE|catalog \"lib/en.ftl\" names unknown package \"lib\"|-|-..-|-:-|-"},
        {"package twice", {app, app}, {}, {},
         "I18N_DUPLICATE_PACKAGE|package \"app\" is declared more than once|-|-..-|-:-|-"},
        {"export twice", {{"app", "en", {"greet", "greet"}}}, {{"a.ftl", "app", "en", "greet = G\n"}}, {},
         "I18N_DUPLICATE_OWNER|message \"greet\" is exported by both \"app\" and \"app\"|-|-..-|-:-|-"},
        {"explicit after implicit", {{"base", "en", {}}, {"site", "en", {"greet"}}},
         {{"b.ftl", "base", "en", "greet = G\n"}, {"s.ftl", "site", "en", "greet = S\n", 1}}, {},
         "I18N_DUPLICATE_OWNER|message \"greet\" is exported by both \"base\" and \"site\"|-|-..-|-:-|-"},
        {"implicit after explicit gives way", {{"site", "en", {"greet"}}, {"base", "en", {}}},
         {{"b.ftl", "base", "en", "greet = G\n"}, {"s.ftl", "site", "en", "greet = S\n", 1}}, {}, "ok"},
        {"no source catalog", {{"lib", "en", {}}}, {}, {}, "ok"},
        {"export not in source locale", {{"app", "en", {"missing"}}}, {{"de.ftl", "app", "de", "missing = M\n"}}, {},
         "I18N_OWNER_SOURCE_MISSING|owner \"app\" does not define exported message \"missing\" in source locale "
         "\"en\"|-|-..-|-:-|-"},
        {"attributes only count", {{"app", "en", {"m"}}}, {{"en.ftl", "app", "en", "m =\n    .a = A\n"}}, {}, "ok"},
        {"self fallback", {}, {}, {{"de", {"de"}}},
         "I18N_FALLBACK_CYCLE|fallback graph contains a cycle through \"de\"|-|-..-|-:-|-"},
        {"two-step fallback cycle", {}, {}, {{"a", {"b"}}, {"b", {"a"}}},
         "I18N_FALLBACK_CYCLE|fallback graph contains a cycle through \"a\"|-|-..-|-:-|-"},
        {"fallback diamond", {}, {}, {{"a", {"b", "c"}}, {"b", {"d"}}, {"c", {"d"}}, {"x", {"y"}}}, "ok"},
        {"same layer twice", {app, {"lib", "en", {}}},
         {{"a.ftl", "app", "en", "greet = A\n", -3}, {"b.ftl", "lib", "en", "x = 1\ngreet = B\n", -3}}, {},
         "I18N_DUPLICATE_LAYER_OUTPUT|message \"greet\" is defined more than once in locale \"en\", layer \"base\", "
         "precedence -3|b.ftl|6..11|2:1|greet|note previous definition is here a.ftl 0..5 1:1"},
        {"other precedence", {app}, {{"a.ftl", "app", "en", "greet = A\n", 0}, {"b.ftl", "app", "en", "greet = B\n", 1}},
         {}, "ok"},
        {"other layer", {app},
         {{"a.ftl", "app", "en", "greet = A\n"}, {"b.ftl", "app", "en", "greet = B\n", 0, "site"}}, {}, "ok"},
        {"@param in a translation", {app},
         {{"en.ftl", "app", "en", "items = { $count }\n"},
          {"de.ftl", "app", "de", "# @param {int} $count\nitems = { $count }\n"}},
         {},
         "I18N_TRANSLATION_PARAM_DECLARATION|only the defining owner's source message or an exact source-locale "
         "override may declare @param values for \"items\"|de.ftl|22..27|2:1|items"},
        {"exact source override", {app, {"lib", "en", {}}},
         {{"a.ftl", "app", "en", "# @param {int} $count - one\nitems = { $count }\n", 1},
          {"b.ftl", "app", "en", "# @param {int} $count - other\nitems = { $count }\n", 0},
          {"c.ftl", "lib", "en", "# @param {int} $count\nitems = { $count }\n", 0, "lib"}},
         {}, "ok"},
        {"override with another type", {app},
         {{"a.ftl", "app", "en", "# @param {int} $count\nitems = { $count }\n", 1},
          {"b.ftl", "app", "en", "# @param {str} $count\nitems = { $count }\n", 0}},
         {},
         "I18N_TRANSLATION_PARAM_DECLARATION|only the defining owner's source message or an exact source-locale "
         "override may declare @param values for \"items\"|b.ftl|22..27|2:1|items"},
        {"@param on an unexported message", {{"app", "en", {"x"}}},
         {{"en.ftl", "app", "en", "x = X\n# @param {str} $who\nnotes = { $who }\n"}}, {},
         "I18N_UNKNOWN_PUBLIC_MESSAGE|message \"notes\" has no defining package|-|-..-|-:-|-"},
        {"bad @param fails the link", {app}, {{"en.ftl", "app", "en", "# @param {Int} $n\nm = { $n }\n"}}, {},
         "I18N_PARAM_TYPE_UNSUPPORTED|unsupported @param type \"Int\"|en.ftl|2..17|1:3|m"},
    };
    for (const Case& c : cases) EXPECT_EQ(link_result(c.packages, c.cats, c.fallbacks), c.expected) << c.name;

    // Both catalogs define "greet" in locale en and layer "base", so s.ftl needs its precedence of
    // 1: with equal precedence the link would fail with I18N_DUPLICATE_LAYER_OUTPUT. "home" is
    // exported by nobody and goes to base, which defines it.
    LinkedGraph g = link_ok({{"site", "en", {"greet"}}, {"base", "en", {}}},
                            {{"b.ftl", "base", "en", "greet = G\nhome = H\n"}, {"s.ftl", "site", "en", "greet = S\n", 1}});
    EXPECT_EQ(g.owners.at("greet"), "site");
    EXPECT_EQ(g.owners.at("home"), "base");
}

TEST(Link, OwnerSources) {
    // (precedence, layer, path): the greatest wins, a full tie goes to the later catalog.
    struct Case {
        std::vector<Cat> cats;
        // Index into `cats`. In the first case b.ftl and c.ftl tie at precedence 2 and layer
        // "site" decides for 2. In the second only the paths differ, and "b.ftl" is the greater,
        // giving 0. In the third, de.ftl's precedence of 9 does not count because its locale is
        // not the source locale, and the full tie goes to index 2.
        std::size_t expected;
    } cases[] = {
        {{{"a.ftl", "app", "en", "m = 1\n", 0}, {"b.ftl", "app", "en", "m = 2\n", 2},
          {"c.ftl", "app", "en", "m = 3\n", 2, "site"}},
         2},
        {{{"b.ftl", "app", "en", "m = 1\n", 1}, {"a.ftl", "app", "en", "m = 2\n", 1, "base"}}, 0},
        {{{"a.ftl", "app", "en", "m = 1\n", 1}, {"de.ftl", "app", "de", "m = 2\n", 9},
          {"a.ftl", "app", "en", "m = 3\n", 1, "base"}},
         2},
    };
    for (const Case& c : cases) {
        auto catalogs = checked(c.cats);
        EXPECT_EQ(select_owner_source_catalog(catalogs, "m", "app", "en"), c.expected);
    }
    // A translation is no substitute for a source: with only a German catalog the result is empty,
    // not the nearest match.
    std::vector<CheckedCatalog> none = checked({{"de.ftl", "app", "de", "m = 1\n"}});
    EXPECT_EQ(select_owner_source_catalog(none, "m", "app", "en"), std::nullopt);

    // Per output: the best catalog that defines the output itself.
    LinkedGraph g = link_ok({app, {"lib", "en", {}}}, {{"a.ftl", "app", "en", "greet =\n    .title = T\n", 2},
                                                       {"b.ftl", "app", "en", "greet = G\n", 1},
                                                       {"l.ftl", "lib", "en", "greet = L\n    .sub = S\n", 5, "lib"},
                                                       {"de.ftl", "app", "de", "greet = D\n    .sub = S\n", 9}});
    // a.ftl has the greater precedence but gives "greet" no value, so the value comes from b.ftl
    // at index 1. lib's precedence of 5 and the German 9 change nothing, since "greet" belongs to
    // app with source locale en.
    EXPECT_EQ(find_owner_source(g, out("greet")), 1u);
    EXPECT_EQ(find_owner_source(g, out("greet", "title")), 0u);
    // Asked for the message as a whole, the attribute alone is enough, and a.ftl wins by its
    // precedence of 2.
    EXPECT_EQ(find_message_owner_source(g, "greet"), 0u);
    // Both l.ftl and de.ftl define .sub, yet neither is a source catalog of the owner, so the
    // output counts as missing.
    EXPECT_EQ(dump(find_owner_source(g, out("greet", "sub")).error()),
              "I18N_OWNER_SOURCE_OUTPUT_MISSING|owner source is missing output \"greet.sub\"|-|-..-|-:-|-");
    EXPECT_EQ(dump(find_owner_source(g, out("nope", "x")).error()),
              "I18N_UNKNOWN_PUBLIC_MESSAGE|message \"nope\" has no defining package|-|-..-|-:-|-");

    // Output spans: the attribute when the message has it, else the message.
    const CheckedCatalog& a = g.catalogs[0];
    // "greet =" and its line break take 8 bytes, then come four spaces and the dot, so the name
    // "title" covers 13..18.
    EXPECT_EQ(a.output_span(out("greet", "title")), (analysis::fluent::Span{13, 18}));
    EXPECT_EQ(a.output_span(out("greet", "subtitle")), (analysis::fluent::Span{0, 5}));
}

TEST(Link, OutputIds) {
    EXPECT_EQ(output_id_text(out("greet")), "greet");
    EXPECT_EQ(output_id_text(out("greet", "title")), "greet.title");
    // Ids sort by message first and then by attribute, with an absent attribute before any present
    // one. That puts a message's value ahead of its attributes.
    std::vector<OutputId> sorted{out("greeting"), out("greet", "title"), out("greet"), out("greet", "body")};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<OutputId>{out("greet"), out("greet", "body"), out("greet", "title"),
                                             out("greeting")}));
}

TEST(Link, PublicOutputsAndMissingTypeWarnings) {
    // b.ftl and a.ftl both add to "greet", one with a value and a title, the other with a body
    // only, so its outputs are gathered over several source catalogs. "attrs" has no value and
    // must not be listed as a bare id.
    LinkedGraph g = link_ok(
        {{"app", "en", {"greet", "attrs", "twice"}}, {"other", "en", {}}},
        {{"b.ftl", "app", "en",
          "# @param {int} $count\ngreet = Hello { $name }, you have { $count } items\n    .title = T\n"
          "attrs =\n    .a = { $z }\n    .b = { $y } { $z }\n",
          1},
         {"a.ftl", "app", "en", "greet =\n    .body = B\ntwice = { $q } { $p }\n", 0, "low"},
         {"de.ftl", "app", "de", "greet = X\n    .extra = E\n"},
         {"o.ftl", "other", "en", "quiet = { $v }\n", 0, "base", Policy::ignore}});
    std::vector<std::string> texts;
    // greet.extra is defined only in German and is left out: a translation adds no public output.
    // "quiet" is listed though no package exports it, because other owns it through its source
    // catalog.
    for (const OutputId& o : collect_public_outputs(g)) texts.push_back(output_id_text(o));
    EXPECT_EQ(texts, (std::vector<std::string>{"attrs.a", "attrs.b", "greet", "greet.body", "greet.title", "quiet",
                                               "twice"}));

    // The warnings come ordered by path and then by place in the source: a.ftl precedes b.ftl
    // although it was linked second, and $q precedes $p. A variable is reported once for a
    // message, at its first use, so $z in "attrs" is named at 108 only. $count is declared, and $v
    // falls under the ignore policy.
    auto warnings = check_missing_param_types(g);
    ASSERT_TRUE(warnings) << dump(warnings.error());
    std::vector<std::string> got;
    for (const CompilerDiagnostic& d : *warnings)
        got.push_back(format("{} {} {}..{} {}:{} {}", d.path, d.message, d.start, d.end, d.line, d.column,
                             d.message_id));
    EXPECT_EQ(got, (std::vector<std::string>{
                       "a.ftl Message \"twice\" uses $q without an @param type declaration. 33..34 3:12 twice",
                       "a.ftl Message \"twice\" uses $p without an @param type declaration. 40..41 3:19 twice",
                       "b.ftl Message \"greet\" uses $name without an @param type declaration. 39..43 2:18 greet",
                       "b.ftl Message \"attrs\" uses $z without an @param type declaration. 108..109 5:13 attrs",
                       "b.ftl Message \"attrs\" uses $y without an @param type declaration. 124..125 6:13 attrs",
                   }));
    for (const CompilerDiagnostic& d : *warnings) {
        EXPECT_EQ(d.code, "zelto.i18n.missing-param-type");
        EXPECT_EQ(d.severity, "warning");
    }
    // The owner source's policy decides, not a translation's.
    LinkedGraph quiet = link_ok({app}, {{"en.ftl", "app", "en", "m = { $x }\n", 0, "base", Policy::ignore},
                                        {"de.ftl", "app", "de", "m = { $x }\n", 0, "base", Policy::warning}});
    EXPECT_TRUE(check_missing_param_types(quiet)->empty());
}

namespace {

// name:type:direct[:path start..end line:col description annotated]...
std::string dump(const Interface& interface) {
    // An interface without parameters gives the empty text, which the long reference chain further
    // down is compared with.
    std::string s;
    for (const auto& [name, meta] : interface) {
        s += format("{}:{}:{}", name, meta.type_name, meta.direct ? "direct" : "inherited");
        for (const auto& d : meta.declarations)
            s += format("[{} {}..{} {}:{} {} {}]", d.path, d.start, d.end, d.line, d.column,
                        d.description.value_or("-"), d.annotated ? "annotated" : "inferred");
        s += ";";
    }
    return s;
}

// Folds success and failure into one text, so that a table can list interfaces and errors side by
// side.
std::string interface_of(const LinkedGraph& g, const OutputId& o) {
    auto r = check_owner_source_patterns(g, o);
    return r ? dump(*r) : dump(r.error());
}

}  // namespace

// An undeclared variable counts as type scalar, which takes part in conflicts like a declared
// type: in "inherited conflict", a declares $n as int, b only uses it, and the two clash at a. A
// parameter is direct if the output itself uses it and inherited if it comes only through
// references. Declarations from both sides are kept, but one reached by two paths appears once.
TEST(Link, OwnerInterfaces) {
    struct Case {
        const char* name;
        std::string source;
        OutputId output;
        std::string expected;
        // Ignore by default, so that a case without declarations yields its inferred interface; a
        // case that wants the error asks for it.
        Policy policy = Policy::ignore;
    } cases[] = {
        {"declared", "# @param {int} $n - count\nm = { $n } items\n", out("m"),
         "n:int:direct[en.ftl 2..25 1:3 count annotated];"},
        {"inferred", "x = 1\nm = { $n } items\n", out("m"), "n:scalar:direct[en.ftl 13..14 2:8 - inferred];"},
        {"policy error", "m = { $n } items\n", out("m"),
         "I18N_PARAM_MISSING|message \"m\" uses $n without an @param declaration|en.ftl|0..1|1:1|m", Policy::error},
        {"attribute takes the value's first reference", "m = { $v }\n    .t = { $v }\n", out("m", "t"),
         "v:scalar:direct[en.ftl 7..8 1:8 - inferred];"},
        {"unused declaration", "# @param {int} $n\nm = x\n", out("m"),
         "I18N_PARAM_UNUSED|source message \"m\" declares unused $n|en.ftl|18..19|2:1|m"},
        {"inherited conflict", "# @param {int} $n\na = { $n } { b }\nb = { $n }\n", out("a"),
         "I18N_TRANSITIVE_TYPE_CONFLICT|$n is inherited as both int and scalar|en.ftl|18..19|2:1|a"},
        {"both declare", "# @param {int} $n\na = { $n } { b }\n# @param {int} $n - b's\nb = { $n }\n", out("a"),
         "n:int:direct[en.ftl 2..17 1:3 - annotated][en.ftl 37..58 3:3 b's annotated];"},
        {"only inherited, reached twice", "a = { b } { b }\n# @param {int} $n\nb = { $n }\n", out("a"),
         "n:int:inherited[en.ftl 18..33 2:3 - annotated];"},
        {"diamond", "a = { b } { c }\nb = { d }\nc = { d }\n# @param {str} $x\nd = { $x }\n", out("a"),
         "x:str:inherited[en.ftl 38..53 4:3 - annotated];"},
        {"through a term", "a = { -t }\n-t = { b }\nb = { $y }\n", out("a"),
         "y:scalar:inherited[en.ftl 29..30 3:8 - inferred];"},
        {"term with a variable", "a = { -t }\n-t = { $z }\n", out("a"),
         "I18N_UNSUPPORTED_TERM_VARIABLE|private term -t uses variables; parameterized private terms are not "
         "supported yet|en.ftl|0..1|1:1|a"},
        {"missing term", "a = { -t }\n", out("a"),
         "I18N_OWNER_SOURCE_OUTPUT_MISSING|source message references missing private term -t|en.ftl|0..1|1:1|a"},
        {"message cycle", "a = { b }\nb = { a }\n", out("a"),
         "I18N_REFERENCE_CYCLE|public reference cycle reaches \"a\"|-|-..-|-:-|-"},
        {"attribute cycle", "a = x\n    .t = { a.t }\n", out("a", "t"),
         "I18N_REFERENCE_CYCLE|public reference cycle reaches \"a.t\"|-|-..-|-:-|-"},
        {"term cycle", "a = { -t }\n-t = { -t }\n", out("a"),
         "I18N_REFERENCE_CYCLE|message/term reference cycle reaches \"-t\"|-|-..-|-:-|-"},
        {"term back to the message", "m = { -t }\n-t = { m }\n", out("m"),
         "I18N_REFERENCE_CYCLE|public reference cycle reaches \"m\"|-|-..-|-:-|-"},
    };
    for (const Case& c : cases) {
        LinkedGraph g = link_ok({app}, {{"en.ftl", "app", "en", c.source, 0, "base", c.policy}});
        EXPECT_EQ(interface_of(g, c.output), c.expected) << c.name;
    }

    // The owner catalog of the referenced message decides its policy, and its
    // error comes before the conflict it would cause.
    LinkedGraph g = link_ok({app, {"lib", "en", {}}},
                            {{"a.ftl", "app", "en", "# @param {int} $n\na = { $n } { b }\n"},
                             {"b.ftl", "lib", "en", "b = { $n }\n", 0, "lib", Policy::error}});
    // a.ftl has the default policy and would let this pass; the failure comes from b.ftl's own
    // policy, and so it is placed in b.ftl at "b".
    EXPECT_EQ(interface_of(g, out("a")),
              "I18N_PARAM_MISSING|message \"b\" uses $n without an @param declaration|b.ftl|0..1|1:1|b");

    LinkedGraph two = link_ok({app}, {{"en.ftl", "app", "en", "# @param {int} $n\n# @param {str} $s\nm = { $n }{ $s }\n"}});
    // The contract is the short form of an interface: names and type names, without places or
    // descriptions.
    EXPECT_EQ(source_interface(two, out("m")), (Contract{{"n", "int"}, {"s", "str"}}));
}

TEST(Link, CandidateWalks) {
    // Shows what a walk collected as "output@catalog" and "-term@catalog", where the number is the
    // index of the catalog the definition was taken from.
    auto walk = [](const LinkedGraph& g, std::string locale, const OutputId& o) {
        CandidateGraph cg;
        cg.locale = std::move(locale);
        ReferenceStack stack;
        auto ok = check_candidate_output(g, o, cg, stack);
        if (!ok) return dump(ok.error());
        // Each node pushed on the way must be popped again when the walk succeeds. One left behind
        // would make a later walk on the same stack see a cycle that is not there. A failed walk
        // returns earlier and is not held to this.
        EXPECT_TRUE(stack.empty());
        std::string s;
        for (const auto& [output, index] : cg.outputs) s += format("{}@{} ", output_id_text(output), index);
        for (const auto& [index, term] : cg.terms) s += format("-{}@{} ", term, index);
        return s;
    };
    // Diamond and shared terms: each output and (catalog, term) once.
    LinkedGraph g = link_ok({app, {"lib", "en", {}}},
                            {{"a.ftl", "app", "en", "a = { b } { c } { -t }\nb = { d } { -t }\nc = { d }\n-t = T\n"},
                             {"d.ftl", "lib", "en", "d = { -t }\n-t = U\n", 0, "lib"},
                             {"de.ftl", "app", "de", "a = { b }\nb = B\n"}});
    // "-t" appears twice because a term belongs to the catalog that refers to it: a and b use the
    // one in a.ftl, while d comes from lib's d.ftl and uses the one there. Keying terms by name
    // alone would lose one of them.
    EXPECT_EQ(walk(g, "en", out("a")), "a@0 b@0 c@0 d@1 -t@0 -t@1 ");
    // The German a refers to b only, so c, d and the terms of the English text are not part of
    // this candidate.
    EXPECT_EQ(walk(g, "de", out("a")), "a@2 b@2 ");
    EXPECT_EQ(walk(g, "de", out("c")), "I18N_CANDIDATE_INCOMPLETE|locale \"de\" is missing \"c\"|-|-..-|-:-|-");
    EXPECT_EQ(walk(g, "de", out("b", "x")),
              "I18N_CANDIDATE_INCOMPLETE|locale \"de\" is missing \"b.x\"|-|-..-|-:-|-");

    struct Case {
        const char* name;
        std::vector<Cat> cats;
        std::string expected;
    } cases[] = {
        {"precedence", {{"a.ftl", "app", "en", "m = A\n", 10}, {"b.ftl", "app", "en", "m = B\n", 5}}, "m@0 "},
        {"layer", {{"a.ftl", "app", "en", "m = A\n", 0, "override"}, {"b.ftl", "app", "en", "m = B\n"}}, "m@0 "},
        {"negative precedence", {{"b.ftl", "app", "en", "m = A\n", -1, "x"}, {"a.ftl", "app", "en", "m = B\n", 0}},
         "m@1 "},
        {"term with variable", {{"a.ftl", "app", "en", "# @param {str} $v\nm = { $v } { -t }\n-t = { $v }\n"}},
         "I18N_UNSUPPORTED_TERM_VARIABLE|private term -t uses variables; parameterized private terms are not "
         "supported yet|a.ftl|18..19|2:1|m"},
        {"term cycle", {{"a.ftl", "app", "en", "m = { -t }\n-t = { -u }\n-u = { -t }\n"}},
         "I18N_REFERENCE_CYCLE|message/term reference cycle reaches \"-t\"|-|-..-|-:-|-"},
        {"term attributes are not walked", {{"a.ftl", "app", "en", "m = { -t }\n-t = T\n    .a = { nope } { $v }\n"}},
         "m@0 -t@0 "},
        {"variable added",
         {{"en.ftl", "app", "en", "m = { $name }\n", 1}, {"x.ftl", "app", "en", "m = { $b } { $count } { $a }\n"}},
         "m@0 "},
    };
    // Only the definition that wins is looked at. In "variable added", en.ftl wins by precedence
    // 1, so the other variables in x.ftl cause no error. In the case on term attributes, the
    // unknown reference "nope" sits in an attribute of -t and is not followed.
    for (const Case& c : cases) EXPECT_EQ(walk(link_ok({app}, c.cats), "en", out("m")), c.expected) << c.name;

    LinkedGraph tr = link_ok({app}, {{"en.ftl", "app", "en", "m = { $name }\n    .t = T\n"},
                                     {"de.ftl", "app", "de", "x = 1\nm = { $b } { $count } { $a }\n    .t = { $z }\n"}});
    // All three variables are foreign to the source, and the one named is $a, first by name though
    // last in the text. A change in the order of checking would change this message.
    EXPECT_EQ(walk(tr, "de", out("m")), "I18N_TRANSLATION_VARIABLE_ADDED|translation of \"m\" introduces undeclared "
                                        "variable $a|de.ftl|31..32|2:26|m");
    // The source's $name belongs to the value of m, while the attribute t uses no variable there,
    // so $z is new to m.t. The message id stays "m"; only the message text names the attribute.
    EXPECT_EQ(walk(tr, "de", out("m", "t")), "I18N_TRANSLATION_VARIABLE_ADDED|translation of \"m.t\" introduces "
                                             "undeclared variable $z|de.ftl|47..48|3:13|m");
}

TEST(Link, PublicReferencesAndTranslationInterfaces) {
    FallbackMap fallbacks{{"fr-CA", {"fr", "en", "de"}}, {"fr", {"en", "de"}}};
    auto graph_for = [&](std::string source_locale) {
        return link_ok({{"app", source_locale, {}}}, {{"src.ftl", "app", source_locale, "m = { b }\nb = B\n"}},
                       fallbacks);
    };
    std::vector<std::string> candidates{"fr-CA"};
    // The list comes in with the starting locale already in it. en and de can be reached both from
    // fr-CA and through fr, yet each is added once, at its first place.
    collect_fallback_locales(graph_for("en"), "fr-CA", candidates);
    EXPECT_EQ(candidates, (std::vector<std::string>{"fr-CA", "fr", "en", "de"}));

    // The first complete candidate; the owner's source locale comes last.
    LinkedGraph g = link_ok({{"app", "it", {}}},
                            {{"it.ftl", "app", "it", "m = { b }\nb = B\nc = { b }\n"},
                             {"fr.ftl", "app", "fr", "m = { b }\nb = B\n"},
                             {"de.ftl", "app", "de", "m = { b }\n"},
                             {"ca.ftl", "app", "fr-CA", "m = M\n"}},
                            fallbacks);
    // A candidate has to supply everything from its own locale. The fr-CA text refers to nothing
    // and is complete by itself.
    EXPECT_EQ(check_public_references(g, "fr-CA", out("m"))->locale, "fr-CA");
    // "c" exists only in Italian, so fr-CA, fr, en and de all fail before the source locale is
    // tried.
    EXPECT_EQ(check_public_references(g, "fr-CA", out("c"))->locale, "it");
    // The German m refers to b, which German lacks. The gap is not filled from another locale; the
    // whole output moves on to Italian.
    EXPECT_EQ(check_public_references(g, "de", out("m"))->locale, "it");
    EXPECT_EQ(dump(check_public_references(g, "de", out("x", "t")).error()),
              "I18N_UNKNOWN_PUBLIC_MESSAGE|unknown message \"x\"|-|-..-|-:-|-");

    // No complete candidate: the last candidate's own error. Terms come from
    // the selected definition's own catalog.
    LinkedGraph none = link_ok({app, {"lib", "en", {}}}, {{"en.ftl", "app", "en", "m = { -t }\n-t = T\n"},
                                                          {"over.ftl", "lib", "en", "m = { -t }\n", 5, "over"},
                                                          {"de.ftl", "app", "de", "m = D { -t }\n"},
                                                          {"t.ftl", "app", "de", "-t = T\n", 0, "terms"}});
    // In English, over.ftl wins by precedence 5 and has no -t. The one in en.ftl is not borrowed,
    // although it has the same locale, and the error names the layer "over".
    EXPECT_EQ(dump(check_public_references(none, "de", out("m")).error()),
              "I18N_CANDIDATE_INCOMPLETE|locale \"en\" layer \"over\" is missing private term -t|-|-..-|-:-|-");
    CandidateGraph de;
    de.locale = "de";
    ReferenceStack stack;
    // Walks German alone to show the error that the fallback to English replaced above. The -t in
    // t.ftl does not help, since de.ftl holds the selected m.
    EXPECT_EQ(dump(check_candidate_output(none, out("m"), de, stack).error()),
              "I18N_CANDIDATE_INCOMPLETE|locale \"de\" layer \"base\" is missing private term -t|-|-..-|-:-|-");
    // A cycle in the first candidate is final.
    LinkedGraph cyc = link_ok({{"app", "en", {}}}, {{"en.ftl", "app", "en", "m = { b }\nb = B\n"},
                                                    {"de.ftl", "app", "de", "m = { b }\nb = { m }\n"}});
    // English would be complete here, with m leading to b, so this result shows that a cycle ends
    // the search where a missing output would let it go on.
    EXPECT_EQ(dump(check_public_references(cyc, "de", out("m")).error()),
              "I18N_REFERENCE_CYCLE|public reference cycle reaches \"m\"|-|-..-|-:-|-");

    // Reached outputs against the starting output's interface.
    LinkedGraph t = link_ok({app}, {{"en.ftl", "app", "en",
                                     "# @param {int} $count\nm = { $count }\n# @param {Decimal} $count\nd = { $count }\n"
                                     "n = { $name }\ns = { $count }\nplain = P\n"},
                                    {"de.ftl", "app", "de", "m = { d }\nx = 1\nm2 = { n }\n"}});
    // Builds the candidate by hand, with the starting output in en.ftl (index 0) and a reached one
    // in de.ftl (index 1). This tests the comparison of interfaces by itself, without a walk that
    // could fail first.
    auto check = [&](const OutputId& x, std::string locale, std::string translated) {
        CandidateGraph cg;
        cg.locale = std::move(locale);
        cg.outputs.emplace(x, 0);
        for (const auto& [id, index] : std::map<std::string, std::size_t>{{translated, 1}})
            cg.outputs.emplace(out(id), index);
        auto ok = check_translation_interfaces(t, x, cg, *source_interface(t, x));
        return ok ? std::string("ok") : dump(ok.error());
    };
    // The types are those of the owner's sources: m declares $count as int, d declares it as
    // Decimal. That de.ftl has no d of its own does not matter.
    EXPECT_EQ(check(out("m"), "de", "d"),
              "I18N_TRANSLATION_REFERENCE_TYPE_CONFLICT|translation graph for \"m\" needs $count as Decimal, but its "
              "source interface declares int|de.ftl|0..1|1:1|d");
    // Unlike a clash of types, this is a parameter that m's interface lacks altogether: a caller
    // who passes what m asks for would not pass $name.
    EXPECT_EQ(check(out("m"), "de", "n"),
              "I18N_TRANSLATION_REFERENCE_ARGUMENT_ADDED|translation graph for \"m\" introduces $name through public "
              "reference \"n\"|de.ftl|0..1|1:1|n");
    EXPECT_EQ(check(out("plain"), "de", "plain"), "ok");
    // Scalar is no wildcard. s only uses $count and so has it as scalar, and reaching m, which
    // declares int, is a conflict.
    EXPECT_EQ(check(out("s"), "de", "m"),
              "I18N_TRANSLATION_REFERENCE_TYPE_CONFLICT|translation graph for \"s\" needs $count as int, but its "
              "source interface declares scalar|de.ftl|0..1|1:1|m");
}

TEST(Link, DeepAndDoubledReferenceGraphs) {
    // Doubled chains would take 2^40 visits without reuse of finished outputs and terms.
    std::string messages, terms = "m = { -t0 } { -t0 }\n";
    // Each message refers twice to the next, m0 to m1 and so on to m40, so the number of paths
    // doubles at each step while there are only 41 messages. The terms are built the same way.
    // Doubled braces in the format text give single ones.
    for (int i = 0; i < 40; ++i) {
        messages += format("m{} = {{ m{} }} {{ m{} }}\n", i, i + 1, i + 1);
        terms += format("-t{} = {{ -t{} }} {{ -t{} }}\n", i, i + 1, i + 1);
    }
    messages += "# @param {int} $n\nm40 = { $n }\n";
    // Closes the loop from the last term back to the message that starts the chain, so the cycle
    // is found only after going through all the terms.
    terms += "-t40 = { m }\n";
    LinkedGraph doubled = link_ok({app}, {{"en.ftl", "app", "en", messages}});
    auto interface = check_owner_source_patterns(doubled, out("m0"));
    ASSERT_TRUE(interface) << dump(interface.error());
    // However many paths lead to m40, its declaration must be counted once.
    EXPECT_EQ(interface->at("n").declarations.size(), 1u);
    auto candidate = check_public_references(doubled, "en", out("m0"));
    ASSERT_TRUE(candidate);
    // The outputs are m0 to m40, each held once.
    EXPECT_EQ(candidate->outputs.size(), 41u);

    LinkedGraph term_chain = link_ok({app}, {{"en.ftl", "app", "en", terms + "x = X\n"}});
    EXPECT_EQ(interface_of(term_chain, out("m")), "I18N_REFERENCE_CYCLE|public reference cycle reaches \"m\"|-|-..-|-:-|-");

    // A chain of 100,000 references: walked on explicit stacks, no call depth.
    std::string chain;
    const int n = 100000;
    for (int i = 0; i < n; ++i) chain += format("m{} = {{ m{} }}\n", i, i + 1);
    chain += format("m{} = end {{ -t }}\n-t = T\n", n);
    LinkedGraph deep = link_ok({app}, {{"en.ftl", "app", "en", chain}});
    // No message in the chain uses a variable, so the interface is empty. An error would give a
    // non-empty text and fail the comparison.
    EXPECT_EQ(interface_of(deep, out("m0")), "");
    auto deep_candidate = check_public_references(deep, "en", out("m0"));
    ASSERT_TRUE(deep_candidate);
    // n references join n + 1 messages, m0 to m100000; the single term hangs on the last.
    EXPECT_EQ(deep_candidate->outputs.size(), std::size_t(n + 1));
    EXPECT_EQ(deep_candidate->terms.size(), 1u);
}

TEST(Link, MergeInterfaceParameter) {
    // The catalog serves only to give merge errors a place; its message has no parameters of its
    // own.
    LinkedGraph g = link_ok({app}, {{"en.ftl", "app", "en", "m = x\n"}});
    const CheckedCatalog& c = g.catalogs[0];
    auto decl = [](std::string path, std::uint64_t start, std::optional<std::string> description) {
        return ParameterDeclarationMetadata{std::move(path), start, start + 1, 1, start + 1, std::move(description), true};
    };
    Interface interface;
    // The first merge enters n as inherited with one declaration. The second is direct, which
    // makes the parameter direct as a whole, and brings three declarations, one of them equal to
    // the one already there. Of the four, three remain.
    ASSERT_TRUE(merge_interface_parameter(interface, "n", {"int", false, {decl("b.ftl", 1, "x")}}, c, "m"));
    ASSERT_TRUE(merge_interface_parameter(
        interface, "n", {"int", true, {decl("b.ftl", 1, std::nullopt), decl("a.ftl", 9, "y"), decl("b.ftl", 1, "x")}},
        c, "m"));
    // Sorted by path, start, end, then description (absent first); exact repeats dropped.
    EXPECT_EQ(dump(interface), "n:int:direct[a.ftl 9..10 1:10 y annotated][b.ftl 1..2 1:2 - annotated]"
                               "[b.ftl 1..2 1:2 x annotated];");
    // The error names the type already held before the new one, so the order of merging shows in
    // the text.
    auto conflict = merge_interface_parameter(interface, "n", {"str", false, {}}, c, "m");
    EXPECT_EQ(dump(conflict.error()),
              "I18N_TRANSITIVE_TYPE_CONFLICT|$n is inherited as both int and str|en.ftl|0..1|1:1|m");
}

TEST(Link, ReferenceStackKeepsItsNodesAcrossGrowth) {
    // Term nodes are looked up by their own text, which must survive the
    // stack's storage growing under them.
    ReferenceStack stack;
    // Puts 200 nodes on the stack, terms and messages in turn, so that its storage has to grow
    // while earlier nodes must still be found.
    for (int i = 0; i < 100; ++i) {
        stack.push(std::size_t(i % 3), "t" + std::to_string(i));
        stack.push(out("m" + std::to_string(i)));
    }
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(stack.contains(std::size_t(i % 3), "t" + std::to_string(i)));
        // The catalog index is part of a term's key: t5 was pushed with index 2 and must not be
        // found with 3.
        EXPECT_FALSE(stack.contains(std::size_t(i % 3 + 1), "t" + std::to_string(i)));
        EXPECT_TRUE(reference_stack_contains(stack, {out("m" + std::to_string(i)), 0, {}}));
    }
    while (!stack.empty()) stack.pop();
    // Popping has to remove a node from the lookup too, otherwise a finished reference would later
    // pass for a cycle.
    EXPECT_FALSE(stack.contains(0, "t0"));
    EXPECT_FALSE(stack.contains(out("m0")));
}
