// Lowering of authored patterns into compiled Fluent: texts, operations and
// errors, the round trip through the runtime's parser, format-operation checks,
// source-map order and slot rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "error_dump.hpp"
#include "i18n/analysis/parsed_catalog.hpp"
#include "i18n/common.hpp"
#include "i18n/link/candidates.hpp"
#include "i18n/link/linked_graph.hpp"
#include "i18n/lower/format_check.hpp"
#include "i18n/lower/lower.hpp"
#include "i18n/lower/slots.hpp"
#include "platform/fluent/bundle.hpp"

using namespace zelto::i18n;
namespace fl = zelto::platform::fluent;

namespace {

// One package "app" with its catalog "en.ftl" in "en".
struct Project {
    // Filled by the last step of the constructor. It holds the catalogs, so the source text and
    // parsed patterns that candidate() and lower() work on live as long as the Project does.
    LinkedGraph graph;

    // Parses the source as one catalog and links it with a single package. A failure in either
    // step throws with the error dump, so a test never goes on with a half-built graph.
    explicit Project(const std::string& source) {
        auto parsed = analysis::parse_authored_catalog("en.ftl", source);
        if (!parsed) throw std::runtime_error(error_dump(parsed.error()));
        std::vector<CheckedCatalog> cats;
        // These values have to match the constant `head` below: the tests compute the expected
        // internal ids from that constant and compare them with text lowered from this catalog.
        // Changing the layer here, for example, would change the ids in the lowered text but not
        // the expected ones.
        cats.emplace_back(CatalogHead{"en.ftl", "app", "base", "en", 0, MissingParamTypePolicy::warning},
                          std::make_shared<analysis::ParsedCatalog>(std::move(*parsed)));
        auto g = link_catalog_graph({PackageSpec{"app", "en", {}}}, {}, std::move(cats));
        if (!g) throw std::runtime_error(error_dump(g.error()));
        graph = std::move(*g);
    }

    // Resolves what output x refers to in locale "en". The result maps each reached output to the
    // index of the catalog that defines it, which is the index lower() uses. References that do
    // not resolve throw here, before any lowering starts.
    CandidateGraph candidate(const OutputId& x) const {
        auto c = check_public_references(graph, "en", x);
        if (!c) throw std::runtime_error(error_dump(c.error()));
        return std::move(*c);
    }

    // Lowers the output's own pattern.
    zelto::expected<LoweredPattern, I18nError> lower(const OutputId& x, const VariableTypes& types) const {
        // A fresh candidate graph is built for each call, rooted at x, so one Project can lower
        // several outputs independently.
        CandidateGraph g = candidate(x);
        // at() throws if x is not among its own candidates. The index then selects the catalog the
        // pattern is read from and is passed on in the context as well.
        std::size_t at = g.outputs.at(x);
        // The pointer is dereferenced on the next line without a check, so x has to name an output
        // that has a pattern in that catalog.
        const fl::Pattern* p = output_pattern(graph.catalogs[at].parsed(), x);
        return lower_pattern(*p, LowerContext{x, at, g, graph.catalogs, types});
    }
};

// Without an attribute the id means the message's own value; out("friend", "title") means the
// attribute that references write as friend.title.
OutputId out(std::string id, std::optional<std::string> attribute = std::nullopt) {
    return {std::move(id), std::move(attribute)};
}

// The defining catalog as the id functions see it, equal to the head that Project gives its
// catalog.
const CatalogHead head{"en.ftl", "app", "base", "en", 0, MissingParamTypePolicy::warning};

}  // namespace

// One message holds four kinds of placeable, so the test can follow each from its authored range
// through the rewritten text to its recorded operation. Operations are expected in the order in
// which the placeables stand in the pattern.
TEST(Lower, ReferencesVariablesAndFormattersWithTheirOperations) {
    Project p(
        "-brand = Zelto\n"
        "friend = F\n    .title = T\n"
        "msg = Hello { $name }, you have { NUMBER($n, profile: \"count\") } { -brand } messages from { friend.title }\n");
    auto r = p.lower(out("msg"), {{"name", "str"}, {"n", "int"}});
    ASSERT_TRUE(r) << error_dump(r.error());
    std::string term = internal_term_id("en", "brand", head);
    std::string ref = internal_message_id("en", out("friend", "title"), head);
    EXPECT_EQ(term.size(), 31u);
    // 26 is the 6 characters of "zelto-" plus the 20 hex digits kept from the hash, as the last
    // check of this test spells out.
    EXPECT_EQ(ref.size(), 26u);
    // The plain variable gets a ZELTO_TEXT call around it, the NUMBER call stays exactly as
    // authored, and both references are replaced by internal ids. The literal text between them is
    // unchanged.
    EXPECT_EQ(r->text, "Hello { ZELTO_TEXT($name) }, you have { NUMBER($n, profile: \"count\") } { " + term +
                           " } messages from { " + ref + " }");
    ASSERT_EQ(r->operations.size(), 4u);
    const char* kinds[] = {"scalar", "number", "private-term", "public-reference"};
    const char* details[] = {"name", "count", "-brand", "friend.title"};
    const char* authored[] = {"$name", "NUMBER($n, profile: \"count\")", "-brand", "friend.title"};
    // Authored ranges index into the whole catalog source, not into the message's pattern, so the
    // check cuts them from the catalog's text.
    std::string_view source = p.graph.catalogs[0].source();
    for (std::size_t k = 0; k < 4; ++k) {
        // The authored range starts after the opening brace and its blank and ends before the
        // closing ones, so the cut text is "$name" and not "{ $name }". Ends are exclusive on both
        // the authored and the generated side.
        const GeneratedOperation& op = r->operations[k];
        EXPECT_EQ(op.kind, kinds[k]);
        EXPECT_EQ(op.detail, details[k]);
        EXPECT_EQ(source.substr(op.authored_start, op.authored_end - op.authored_start), authored[k]);
        // The generated range is exactly the text between "{ " and " }".
        EXPECT_EQ(r->text.substr(op.generated_start - 2, 2), "{ ");
        EXPECT_EQ(r->text.substr(op.generated_end, 2), " }");
    }
    // Ids depend on locale and on the defining catalog, not on who reached them.
    EXPECT_NE(internal_message_id("de", out("friend", "title"), head), ref);
    // Only the layer differs here, and that alone has to give another id for the same message in
    // the same locale.
    CatalogHead other = head;
    other.layer = "site";
    EXPECT_NE(internal_message_id("en", out("friend", "title"), other), ref);
    // The hashed text joins its fields with NUL bytes, so the length must be given: without it the
    // string would stop at the first NUL and only "v1" would be hashed. The 34 bytes are 2 + 2 +
    // 12 + 3 + 4 + 6 for the fields and 5 for the separators. Adding or renaming a field means
    // counting again.
    EXPECT_EQ(ref, "zelto-" + sha256_hex(std::string("v1\0en\0friend.title\0app\0base\0en.ftl", 34)).substr(0, 20));
}

// Covers the three select forms: a plural select on a bare numeric variable, an ordinal select
// through NUMBER, and a select on a string. The first two go through ZELTO_PLURAL, the last stays
// an ordinary Fluent select.
TEST(Lower, PluralAndStringSelects) {
    Project p(
        "files = { $count ->\n"
        "    [0] No files\n"
        "    [one] One file\n"
        "   *[other] { NUMBER($count, profile: \"int\") } files\n"
        "}\n"
        "rank = { NUMBER($n, type: \"ordinal\") ->\n    [5] fifth\n    [0] zeroth\n    [one] st\n   *[other] th\n}\n"
        "who = { $g ->\n    [m] He\n   *[other] They\n}\n");
    auto files = p.lower(out("files"), {{"count", "int"}});
    ASSERT_TRUE(files) << error_dump(files.error());
    // An exact key such as [0] becomes a named key made from the hash of its text. The same name
    // is passed in the `exact` option, which pairs the value with its key as "0:exact-...".
    std::string d = "exact-" + sha256_hex("0");
    // The select is laid out anew, whatever indentation was authored: every variant gets four
    // blanks, also the default one that was written with three, and the closing brace gets one.
    EXPECT_EQ(files->text, "{ ZELTO_PLURAL($count, exact: \"0:" + d + "\") ->\n    [" + d +
                               "] No files\n    [one] One file\n    *[other] { NUMBER($count, profile: \"int\") } files\n }");
    ASSERT_EQ(files->operations.size(), 2u);
    // The selector's operation comes before those found inside the variants, so the NUMBER call in
    // [other] is operation 1. The detail lists the exact values, here just "0".
    EXPECT_EQ(files->operations[0].kind, "plural-selector");
    EXPECT_EQ(files->operations[0].detail, "0");
    const GeneratedOperation& call = files->operations[0];
    EXPECT_EQ(files->text.substr(call.generated_start, call.generated_end - call.generated_start),
              "ZELTO_PLURAL($count, exact: \"0:" + d + "\")");
    EXPECT_EQ(files->operations[1].kind, "number");

    auto rank = p.lower(out("rank"), {{"n", "Decimal"}});
    ASSERT_TRUE(rank) << error_dump(rank.error());
    EXPECT_EQ(rank->operations[0].kind, "ordinal-selector");
    // Exact values keep the order in which they were authored: [5] stands before [0], so the
    // detail is "5,0" and the `exact` option below lists 5 first as well.
    EXPECT_EQ(rank->operations[0].detail, "5,0");
    EXPECT_NE(rank->text.find("ZELTO_PLURAL($n, exact: \"5:exact-" + sha256_hex("5") + ",0:exact-" + sha256_hex("0") +
                              "\", mode: \"ordinal\")"),
              std::string::npos);

    auto who = p.lower(out("who"), {{"g", "str"}});
    ASSERT_TRUE(who) << error_dump(who.error());
    // A string selector keeps its bare variable, without the ZELTO_TEXT call a displayed variable
    // gets, and its keys keep their names. Nothing was rewritten, so no operation is recorded.
    EXPECT_EQ(who->text, "{ $g ->\n    [m] He\n    *[other] They\n }");
    EXPECT_TRUE(who->operations.empty());
}

TEST(Lower, LiteralsAndNestingAsWritten) {
    Project p("m = { \"a\" } { \"\\u0041\" } { \"q\\\"t\" } { 1.50 } { { $x } }\n");
    auto r = p.lower(out("m"), {{"x", "scalar"}});
    ASSERT_TRUE(r) << error_dump(r.error());
    EXPECT_EQ(r->text, "{ \"a\" } { \"\\u0041\" } { \"q\\\"t\" } { 1.50 } { { ZELTO_TEXT($x) } }");
    // The four literals record no operation. The one left belongs to $x, and its range lies inside
    // the inner pair of braces, not around the nested placeable.
    ASSERT_EQ(r->operations.size(), 1u);
    const GeneratedOperation& op = r->operations[0];
    EXPECT_EQ(r->text.substr(op.generated_start, op.generated_end - op.generated_start), "ZELTO_TEXT($x)");
}

// Several cases break more than one rule, so the table also fixes which error wins. With the keys
// [x] and [01] the complaint is about 01 although [x] stands first, so a malformed number is
// reported before an unknown category. With [1] and [1.0] the values compare equal and the place
// is the second key.
TEST(Lower, ErrorsWithTheirPlaces) {
    struct Case {
        // Becomes the value of message "m"; the loop below puts the rest of the catalog around it.
        const char* pattern;
        VariableTypes types;
        // Three parts joined by "|": the code, the message, and the source text that the error's
        // range covers, or "-" when the error has no range.
        const char* expected;  // error_dump with "@start..end" of the range in the pattern text
    } cases[] = {
        {"{ $x }", {{"x", "int"}}, "I18N_FORMAT_REQUIRED|$x has type int and must use NUMBER or DATETIME|$x"},
        {"{ $x }", {}, "I18N_INTERNAL_CONTRACT|no source type for $x|-"},
        {"{ FOO($x) }", {{"x", "int"}}, "I18N_FUNCTION_UNSUPPORTED|authored function FOO is not supported|FOO($x)"},
        {"{ NUMBER(1, profile: \"p\") }", {}, "I18N_FORMAT_OPERAND|NUMBER requires exactly one variable operand|NUMBER(1, profile: \"p\")"},
        {"{ NUMBER($x, $y, profile: \"p\") }", {{"x", "int"}},
         "I18N_FORMAT_OPERAND|NUMBER requires exactly one variable operand|NUMBER($x, $y, profile: \"p\")"},
        {"{ NUMBER($s, profile: \"p\") }", {{"s", "str"}},
         "I18N_FORMAT_TYPE|NUMBER cannot format $s with type Some(\"str\")|NUMBER($s, profile: \"p\")"},
        {"{ DATETIME($s, profile: \"p\") }", {}, "I18N_FORMAT_TYPE|DATETIME cannot format $s with type None|DATETIME($s, profile: \"p\")"},
        {"{ NUMBER($x) }", {{"x", "int"}}, "I18N_FORMAT_PROFILE|NUMBER requires one literal profile and no other options|NUMBER($x)"},
        {"{ NUMBER($x, style: \"p\") }", {{"x", "int"}}, "I18N_FORMAT_PROFILE|NUMBER requires a literal profile|NUMBER($x, style: \"p\")"},
        {"{ NUMBER($x, profile: 3) }", {{"x", "int"}}, "I18N_FORMAT_PROFILE|NUMBER profile must be a string literal|NUMBER($x, profile: 3)"},
        {"{ NUMBER($x, profile: \"a b\") }", {{"x", "int"}}, "I18N_FORMAT_PROFILE|invalid formatter profile \"a b\"|NUMBER($x, profile: \"a b\")"},
        {"{ NUMBER($x, profile: \"\") }", {{"x", "int"}}, "I18N_FORMAT_PROFILE|invalid formatter profile \"\"|NUMBER($x, profile: \"\")"},
        {"{ -brand() }", {}, "I18N_PHASE0_SUBSET_EXPRESSION|term attributes and term arguments are outside this compiler slice|-brand()"},
        // Selectors: repeated keys first, then the selector, then its type, then keys.
        {"{ FOO() ->\n    [one] a\n    [one] b\n   *[other] c\n}", {},
         "I18N_SELECTOR_VARIANT_DUPLICATE|selector variant \"one\" is declared more than once|one"},
        {"{ NUMBER(5, type: \"ordinal\") ->\n   *[other] c\n}", {}, "I18N_ORDINAL_SELECTOR|ordinal selector requires exactly one variable|NUMBER(5, type: \"ordinal\")"},
        {"{ NUMBER($n) ->\n   *[other] c\n}", {{"n", "int"}},
         "I18N_SELECTOR_UNSUPPORTED|NUMBER selector must use the literal option type: \"ordinal\"|NUMBER($n)"},
        {"{ \"x\" ->\n   *[other] c\n}", {},
         "I18N_SELECTOR_UNSUPPORTED|selector must be a numeric variable or NUMBER($value, type: \"ordinal\")|\"x\""},
        {"{ $d ->\n   *[other] c\n}", {{"d", "datetime"}}, "I18N_SELECTOR_TYPE|selector $d must have type int or Decimal|$d"},
        {"{ NUMBER($s, type: \"ordinal\") ->\n   *[other] c\n}", {{"s", "str"}},
         "I18N_SELECTOR_TYPE|selector $s must have type int or Decimal|NUMBER($s, type: \"ordinal\")"},
        {"{ $g ->\n    [2] two\n   *[other] c\n}", {{"g", "str"}},
         "I18N_STRING_SELECTOR_NUMBER_VARIANT|string selector $g cannot use numeric variants|$g"},
        {"{ $n ->\n    [1] a\n    [1.0] b\n   *[other] c\n}", {{"n", "int"}},
         "I18N_EXACT_SELECTOR_DUPLICATE|exact selector value \"1\" is declared more than once|1.0"},
        {"{ $n ->\n    [x] a\n    [01] b\n   *[other] c\n}", {{"n", "int"}},
         "I18N_EXACT_SELECTOR_VALUE|exact selector value \"01\" is not canonical numeric input|01"},
        {"{ $n ->\n    [One] a\n   *[other] c\n}", {{"n", "int"}}, "I18N_SELECTOR_VARIANT|unsupported plural category \"One\"|One"},
        // An error inside a variant ends the whole lowering.
        {"{ $n ->\n    [one] { $x }\n   *[other] c\n}", {{"n", "int"}, {"x", "int"}},
         "I18N_FORMAT_REQUIRED|$x has type int and must use NUMBER or DATETIME|$x"},
    };
    for (const Case& c : cases) {
        // The term is defined in each catalog so that the `-brand()` case has something to refer
        // to and reaches the check on term arguments.
        std::string source = std::string("-brand = B\nm = ") + c.pattern + "\n";
        Project p(source);
        auto r = p.lower(out("m"), c.types);
        // The streamed r->text is evaluated only when the assertion fails, and that is just when r
        // holds a lowered pattern.
        ASSERT_FALSE(r) << c.pattern << " -> " << r->text;
        const I18nError& e = r.error();
        std::string place = "-";
        // An error with a start is expected to carry an end too, along with the path and the
        // message. The missing source type is the case in this table that expects no place.
        if (e.start) {
            place = source.substr(*e.start, *e.end - *e.start);
            EXPECT_EQ(e.path, "en.ftl");
            EXPECT_EQ(e.message_id, "m");
        }
        EXPECT_EQ(e.code + "|" + e.message + "|" + place, c.expected) << c.pattern;
    }
}

// The compiled line must read back as the authored text: line breaks, blank
// lines and continuation lines that start with blanks keep their text.
TEST(Lower, CompiledTextReadsBackAsAuthored) {
    // The samples aim at spots where joining or indenting lines again could change the text: a
    // common indent that is removed, extra blanks that belong to the text, blank lines, a tab, and
    // brackets or stars that have to stay literal.
    const char* patterns[] = {
        "single line",
        "\n    first\n    second",
        "\n    first\n\n    after a blank line",
        "\n    first\n      two more spaces\n    back",
        "\n        deeper first\n    shallower",
        "text { $x } more\n    { $x } at a line start",
        "{ $n ->\n    [one] one\n        and more\n   *[other] other\n      lines\n}",
        "tab\n    \tafter a tab",
        "{ \"[\" } literal bracket\n    next { \"*\" }",
        "{ $n ->\n    [one]        spaced variant\n   *[other] x\n}",
    };
    for (const char* pattern : patterns) {
        std::string source = std::string("m = ") + pattern + "\n";
        Project p(source);
        // Both variables are typed for every pattern, including those that use neither; the types
        // have no effect unless a variable occurs.
        VariableTypes types{{"x", "str"}, {"n", "int"}};
        auto lowered = p.lower(out("m"), types);
        ASSERT_TRUE(lowered) << pattern << ": " << error_dump(lowered.error());
        std::string compiled = "m = " + lowered->text + "\n";

        fl::BundleOptions options;
        // Keeps the bidi isolation marks that Fluent puts around placeables out of the compared
        // strings.
        options.use_isolating = false;
        auto format = [&](const std::string& text, bool compiled_side) {
            fl::Bundle bundle("en", options);
            auto identity = [](std::span<const fl::Value> pos, std::span<const fl::NamedValue>) { return pos[0]; };
            if (compiled_side) {
                (void)bundle.add_function("ZELTO_TEXT", identity);
                (void)bundle.add_function("ZELTO_PLURAL", [](std::span<const fl::Value>, std::span<const fl::NamedValue>) {
                    // The constant answer fits because n is 5 below, and English puts 5 into
                    // "other". The authored select therefore picks its *[other] variant as well,
                    // and for selects it is that variant's text that gets compared.
                    return fl::Value::string("other");
                });
            }
            auto resource = fl::parse(fl::Source::from_text(text));
            // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
            // lambda returns a string.
            EXPECT_TRUE(resource->errors.empty()) << text;
            EXPECT_EQ(resource->entries.size(), 1u) << text;
            (void)bundle.add_resource(resource);
            fl::Args args;
            args.set("x", fl::Value::string("X"));
            args.set("n", fl::Value::number(5));
            std::vector<fl::ResolverError> errors;
            const fl::Message* m = bundle.get_message("m");
            return m && m->value ? bundle.format_pattern(*m->value, &args, errors) : std::string("<none>");
        };
        EXPECT_EQ(format(compiled, true), format(source, false)) << pattern << "\ncompiled:\n" << compiled;
    }
}

// Text that only a link unit's tree can hold: continuation lines that start
// with characters Fluent reads as syntax there.
// A lone carriage return at the end of the text reads as a value without
// elements; "m = " alone would be no message at all.
TEST(Lower, EmptyValueStaysAMessage) {
    // The authored value has no elements at all, so lowering has no text to copy and has to supply
    // something that still counts as a value.
    Project p("m= \r");
    auto lowered = p.lower(out("m"), {});
    ASSERT_TRUE(lowered);
    EXPECT_EQ(lowered->text, "{ \"\" }");
    auto back = fl::parse(fl::Source::from_text("m = " + lowered->text + "\n"));
    EXPECT_TRUE(back->errors.empty());
    EXPECT_EQ(back->entries.size(), 1u);
}

// Builds the pattern by hand, since parsing these lines from a catalog would read them as
// variants, attributes or a closing brace. Lowering must write them so that the parser gives the
// same characters back.
TEST(Lower, SyntaxCharactersAtLineStartsStayText) {
    // This catalog only provides a valid candidate graph and context; its own value "x" is not
    // what gets lowered.
    Project p("m = x\n");
    // The last piece covers leading blanks, which Fluent would otherwise drop as indentation. The
    // views point at string literals, so the text stays valid while the pattern refers to it.
    const std::string_view pieces[] = {"first\n", "[x] y\n", "*z\n", ".w\n", "}v\n", "  blanks"};
    std::vector<fl::PatternElement> elements;
    std::string authored;
    for (std::string_view piece : pieces) {
        fl::PatternElement e;
        e.text = fl::Slice{piece, 4};
        // Bytes 4 to 5 are the "x" in "m = x", so each made-up element claims a range that exists
        // in the catalog's source.
        e.range = fl::Span{4, 5};
        elements.push_back(e);
        authored += piece;
    }
    fl::Pattern pattern;
    pattern.elements = elements;
    CandidateGraph g = p.candidate(out("m"));
    VariableTypes types;
    // Catalog index 0 is the project's single catalog. The pattern passed in takes the place of
    // the one that lower() would look up.
    auto lowered = lower_pattern(pattern, LowerContext{out("m"), 0, g, p.graph.catalogs, types});
    ASSERT_TRUE(lowered);
    fl::BundleOptions options;
    options.use_isolating = false;
    fl::Bundle bundle("en", options);
    auto resource = fl::parse(fl::Source::from_text("m = " + lowered->text + "\n"));
    ASSERT_TRUE(resource->errors.empty()) << lowered->text;
    (void)bundle.add_resource(resource);
    std::vector<fl::ResolverError> errors;
    // No arguments are needed, because the pattern has no variables. The result has to equal the
    // pieces joined together, line breaks and both leading blanks included.
    EXPECT_EQ(bundle.format_pattern(*bundle.get_message("m")->value, nullptr, errors), authored) << lowered->text;
}

// Two separate rules: which recorded operations are accepted against the known number profiles,
// and the order in which source-map entries are sorted.
TEST(Lower, FormatOperationChecksAndSourceMapOrder) {
    ProfileMap<NumberProfile> numbers;
    numbers.emplace("count", NumberProfile{});
    auto result = [&](std::string_view kind, std::optional<std::string> detail) {
        auto r = check_format_operation(numbers, kind, detail);
        return r ? std::string("ok") : r.error().code + "|" + r.error().message;
    };
    // "count" is a known number profile, yet the operation is refused: the kind decides here,
    // whatever the profile.
    EXPECT_EQ(result("datetime", "count"),
              "I18N_FORMAT_UNRATIFIED|DATETIME in Fluent messages is not available until time-zone conversion and "
              "browser parity are checked");
    EXPECT_EQ(result("number", std::nullopt), "I18N_FORMAT_PROFILE|number operation omitted its profile");
    EXPECT_EQ(result("number", "count"), "ok");
    EXPECT_EQ(result("number", "money"), "I18N_FORMAT_PROFILE_UNKNOWN|unknown number format profile \"money\"");
    // Selector operations carry exact values as their detail and not a profile name, so the detail
    // is not looked up among the profiles.
    EXPECT_EQ(result("plural-selector", "anything"), "ok");

    auto entry = [](std::string locale, std::string id, std::uint64_t authored, std::uint64_t generated,
                    std::string kind) {
        SourceMapEntry e;
        e.generated_locale = std::move(locale);
        e.internal_id = std::move(id);
        e.authored_path = "a.ftl";
        e.authored_start = authored;
        e.generated_start = generated;
        e.kind = std::move(kind);
        return e;
    };
    // The kinds serve as labels for reading the order back. The path is the same in every entry,
    // so it plays no part in the expected result.
    std::vector<SourceMapEntry> entries = {entry("en", "z1", 10, 0, "a"), entry("en", "z1", 9, 5, "b"),
                                           entry("de-AT", "z1", 0, 0, "c"), entry("de", "z2", 0, 0, "d"),
                                           entry("en", "z1", 9, 5, "e"),   entry("en", "z1", 9, 1, "f")};
    sort_source_map(entries);
    std::string order;
    for (const SourceMapEntry& e : entries) order += e.kind;
    // The locale decides first: "de" (d) comes before "de-AT" (c) although its id z2 is the
    // greater one. Within "en" the authored start comes next, compared as a number, so 9 goes
    // before 10 and a is last. Among the entries at 9 the generated start 1 puts f ahead of b and
    // e, which share all positions and come out as b, e.
    EXPECT_EQ(order, "dcfbea");
}

// A Slot variable has to appear on every path through a message, and only as a placeable of its
// own. Each message in the catalog keeps or breaks one of these rules.
TEST(Lower, SlotRules) {
    const char* catalog =
        "help = Help { $link }\n"
        "ok1 = Read { $link }\n"
        "ok2 = Read { $link } and { $link }\n"
        "ok3 = See { help }\n"
        "ok4 = { $n ->\n    [one] Open { $link }\n   *[other] Open { $link } files\n}\n"
        "some = { $n ->\n    [one] Open { $link }\n   *[other] Open files\n}\n"
        "nested = { { $link } }\n"
        "selector = { $link ->\n    [a] x\n   *[b] y\n}\n"
        "function = { NUMBER($link, profile: \"p\") }\n"
        "function2 = { FOO(1, $link) }\n"
        "inner = { { $n ->\n    [a] { $link }\n   *[b] none\n} }\n"
        "two = Nothing here\n"
        "through = { bad } and { $link }\n"
        "bad = { { $link } }\n";
    Project p(catalog);
    // Sums a result up as code, message, covered source text and the message the error names. The
    // range is cut from the whole catalog, so it can point into another message than the one asked
    // for, as the last check shows.
    auto check = [&](const char* id, VariableTypes types) {
        CandidateGraph g = p.candidate(out(id));
        auto r = check_required_slots(p.graph.catalogs, out(id), g, types);
        if (r) return std::string("ok");
        std::string place = "-";
        if (r.error().start) place = std::string(catalog).substr(*r.error().start, *r.error().end - *r.error().start);
        return r.error().code + "|" + r.error().message + "|" + place + "|" + r.error().message_id.value_or("-");
    };
    VariableTypes slot{{"link", "Slot"}, {"n", "int"}};
    EXPECT_EQ(check("ok1", slot), "ok");
    EXPECT_EQ(check("ok2", slot), "ok");
    // ok3 has no $link of its own; the one in the referenced "help" satisfies the rule.
    EXPECT_EQ(check("ok3", slot), "ok");
    EXPECT_EQ(check("ok4", slot), "ok");
    // The [one] variant has the slot, but the path through [other] does not. The place is the
    // message's id, since there is no expression to point at.
    EXPECT_EQ(check("some", slot),
              "I18N_REQUIRED_SLOT_MISSING|translation of \"some\" omits required Slot $link on a reachable path|some|some");
    EXPECT_EQ(check("nested", slot), "I18N_SLOT_NESTED|Slot values must be direct standalone placeables|$link|nested");
    EXPECT_EQ(check("selector", slot), "I18N_SLOT_SELECTOR|Slot values cannot be selectors|$link|selector");
    EXPECT_EQ(check("function", slot), "I18N_SLOT_FUNCTION|Slot values cannot be passed to authored Fluent functions|$link|function");
    EXPECT_EQ(check("function2", slot), "I18N_SLOT_FUNCTION|Slot values cannot be passed to authored Fluent functions|$link|function2");
    // The select stands inside another placeable, yet $link is direct within its variant, so the
    // complaint is the missing slot in [b] and not nesting.
    EXPECT_EQ(check("inner", slot),
              "I18N_REQUIRED_SLOT_MISSING|translation of \"inner\" omits required Slot $link on a reachable path|inner|inner");
    // Both slots are missing, and a single error naming $a is returned.
    EXPECT_EQ(check("two", {{"a", "Slot"}, {"b", "Slot"}}),
              "I18N_REQUIRED_SLOT_MISSING|translation of \"two\" omits required Slot $a on a reachable path|two|two");
    // No Slot variable: nothing is looked at.
    EXPECT_EQ(check("nested", {{"link", "str"}}), "ok");
    // The placement error of a referenced output names that output.
    EXPECT_EQ(check("through", slot), "I18N_SLOT_NESTED|Slot values must be direct standalone placeables|$link|bad");
}

// Long and doubled reference chains: each output is analysed once, without
// recursion through references.
TEST(Lower, SlotCountsOfDeepAndDoubledChains) {
    std::string catalog;
    // Deep enough that a function calling itself once per reference would need 20000 nested calls.
    const int depth = 20000;
    for (int k = 0; k < depth; ++k) catalog += "m" + std::to_string(k) + " = { m" + std::to_string(k + 1) + " }\n";
    catalog += "m" + std::to_string(depth) + " = { $link }\n";
    // Every d message refers to the next one twice, so the number of paths doubles at each of the
    // 40 steps. Walking each path separately would not finish in reasonable time, while analysing
    // each message once takes 41 steps.
    for (int k = 0; k < 40; ++k)
        catalog += "d" + std::to_string(k) + " = { d" + std::to_string(k + 1) + " } { d" + std::to_string(k + 1) + " }\n";
    catalog += "d40 = { $link }\n";
    Project p(catalog);
    VariableTypes slot{{"link", "Slot"}};
    for (const char* root : {"m0", "d0"}) {
        CandidateGraph g = p.candidate(out(root));
        auto counts = reachable_slot_counts(p.graph.catalogs, out(root), g, slot);
        ASSERT_TRUE(counts) << error_dump(counts.error());
        // The count adds up uses over all paths: d40 has 1, d39 has 2, d38 has 4, and so on up to
        // 2^40 for d0. That exceeds 32 bits, so the counter has to be wider and the shift needs
        // the ull literal. The m chain has a single path and stays at 1.
        EXPECT_EQ(counts->at("link"), root[0] == 'm' ? 1u : (1ull << 40));
    }
}
