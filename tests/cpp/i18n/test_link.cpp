// Linking: packages and owners, owner sources, public outputs and warnings,
// interfaces from owner sources, candidate walks and translation checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.hpp"
#include "i18n/link/candidates.hpp"
#include "i18n/link/interface.hpp"
#include "i18n/link/linked_graph.hpp"
#include "i18n/link/outputs.hpp"

using namespace zelto::i18n;
using zelto::base::format;

namespace {

using Policy = MissingParamTypePolicy;

struct Cat {
    std::string path;
    std::string package;
    std::string locale;
    std::string source;
    std::int32_t precedence = 0;
    std::string layer = "base";
    Policy policy = Policy::warning;
};

std::string opt(const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : "-"; }

// code|message|path|start..end|line:col|id|notes
std::string dump(const I18nError& e) {
    std::string out = e.code + "|" + e.message + "|" + e.path.value_or("-") + "|" + opt(e.start) + ".." +
                      opt(e.end) + "|" + opt(e.line) + ":" + opt(e.column) + "|" + e.message_id.value_or("-");
    for (const RelatedNote& n : e.related)
        out += format("|note {} {} {}..{} {}:{}", n.message, n.path, n.start, n.end, n.line, n.column);
    return out;
}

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

OutputId out(std::string message, std::optional<std::string> attribute = std::nullopt) {
    return {std::move(message), std::move(attribute)};
}

const PackageSpec app{"app", "en", {}};

}  // namespace

TEST(Link, PackagesOwnersAndFallbacks) {
    struct Case {
        const char* name;
        std::vector<PackageSpec> packages;
        std::vector<Cat> cats;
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

    LinkedGraph g = link_ok({{"site", "en", {"greet"}}, {"base", "en", {}}},
                            {{"b.ftl", "base", "en", "greet = G\nhome = H\n"}, {"s.ftl", "site", "en", "greet = S\n", 1}});
    EXPECT_EQ(g.owners.at("greet"), "site");
    EXPECT_EQ(g.owners.at("home"), "base");
}

TEST(Link, OwnerSources) {
    // (precedence, layer, path): the greatest wins, a full tie goes to the later catalog.
    struct Case {
        std::vector<Cat> cats;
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
    std::vector<CheckedCatalog> none = checked({{"de.ftl", "app", "de", "m = 1\n"}});
    EXPECT_EQ(select_owner_source_catalog(none, "m", "app", "en"), std::nullopt);

    // Per output: the best catalog that defines the output itself.
    LinkedGraph g = link_ok({app, {"lib", "en", {}}}, {{"a.ftl", "app", "en", "greet =\n    .title = T\n", 2},
                                                       {"b.ftl", "app", "en", "greet = G\n", 1},
                                                       {"l.ftl", "lib", "en", "greet = L\n    .sub = S\n", 5, "lib"},
                                                       {"de.ftl", "app", "de", "greet = D\n    .sub = S\n", 9}});
    EXPECT_EQ(find_owner_source(g, out("greet")), 1u);
    EXPECT_EQ(find_owner_source(g, out("greet", "title")), 0u);
    EXPECT_EQ(find_message_owner_source(g, "greet"), 0u);
    EXPECT_EQ(dump(find_owner_source(g, out("greet", "sub")).error()),
              "I18N_OWNER_SOURCE_OUTPUT_MISSING|owner source is missing output \"greet.sub\"|-|-..-|-:-|-");
    EXPECT_EQ(dump(find_owner_source(g, out("nope", "x")).error()),
              "I18N_UNKNOWN_PUBLIC_MESSAGE|message \"nope\" has no defining package|-|-..-|-:-|-");

    // Output spans: the attribute when the message has it, else the message.
    const CheckedCatalog& a = g.catalogs[0];
    EXPECT_EQ(a.output_span(out("greet", "title")), (analysis::fluent::Span{13, 18}));
    EXPECT_EQ(a.output_span(out("greet", "subtitle")), (analysis::fluent::Span{0, 5}));
}

TEST(Link, OutputIds) {
    EXPECT_EQ(output_id_text(out("greet")), "greet");
    EXPECT_EQ(output_id_text(out("greet", "title")), "greet.title");
    std::vector<OutputId> sorted{out("greeting"), out("greet", "title"), out("greet"), out("greet", "body")};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<OutputId>{out("greet"), out("greet", "body"), out("greet", "title"),
                                             out("greeting")}));
}

TEST(Link, PublicOutputsAndMissingTypeWarnings) {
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
    for (const OutputId& o : collect_public_outputs(g)) texts.push_back(output_id_text(o));
    EXPECT_EQ(texts, (std::vector<std::string>{"attrs.a", "attrs.b", "greet", "greet.body", "greet.title", "quiet",
                                               "twice"}));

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
