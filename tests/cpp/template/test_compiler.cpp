/*
 * Checks the road from a template tree to Python source. The compiler turns a tree's elements into
 * CodeValues, or hands them to a receiver as it goes, and generate_code or a PythonCodeWriter
 * prints them. Since those routes must give the same text or the same refusal, many tests run both
 * and compare, with a few fixed texts to pin down what is printed. CodeValueBuilder and
 * PythonCodeWriter accept the same CodeSink calls, so one feed function drives either. Other tests
 * cover the rule tables, the compiler's guards and the refusals of the languages that print
 * nothing yet.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "template/builtin_rules.hpp"
#include "template/compiler/compile_parts.hpp"
#include "template/compiler/compiler.hpp"
#include "template/lang/expression_language.hpp"
#include "template/lang/python_provider.hpp"
#include "template/parser/parser.hpp"

using namespace zelto::template_;

namespace {

using CV = CodeValue;

// Appends to an empty string, so the result is the text of this one value and nothing else.
std::string render(const CodeValue& v) {
    std::string out;
    append_python_value(out, v);
    return out;
}

// Names the list type, so that the tables below can nest values in plain braces.
CodeValues values(std::initializer_list<CodeValue> l) { return CodeValues(l); }

Token tok(std::string s, std::uint64_t start = 0) { return Token{s, start, start + s.size(), {1, start + 1}}; }

}  // namespace

TEST(PythonRender, ValuesByKind) {
    // A Str prints in triple quotes and keeps its newlines, while a PlainStr prints in one pair of
    // quotes and escapes them. Every quote inside a Str is escaped, so no run of three can end it
    // early. Of the C1 controls, U+0085 and U+009F are escaped, but U+00A0 just above them is
    // kept. Non-empty tuples and lists end in a comma, without which "(7)" would be a number and
    // not a tuple; calls have none.
    const std::pair<CodeValue, std::string> rows[] = {
        {CV::raw("source"), "source"},
        {CV::str(""), R"("""""")"},
        {CV::str("a\"\"\"b\\"), R"("""a\"\"\"b\\""")"},
        {CV::str("x\r\ny"), "\"\"\"x\\r\ny\"\"\""},
        {CV::str(std::string("a\0b", 3)), R"("""a\x00b""")"},
        {CV::plain_str("user"), R"("user")"},
        {CV::plain_str(""), R"("")"},
        {CV::plain_str("a\"b\\c\nd\re\tf\x01g\x7f"), R"("a\"b\\c\nd\re\tf\x01g\x7f")"},
        {CV::plain_str("ünï"), "\"ünï\""},
        {CV::plain_str("c1\xc2\x85\xc2\x9f nbsp\xc2\xa0"), "\"c1\\x85\\x9f nbsp\xc2\xa0\""},
        {CV::integer(0), "0"},
        {CV::integer(18446744073709551615ull), "18446744073709551615"},
        {CV::boolean(true), "True"},
        {CV::tuple({}), "()"},
        {CV::tuple(values({CV::integer(7)})), "(7,)"},
        {CV::range(6, 16), "(6, 16,)"},
        {CV::list({}), "[]"},
        {CV::list(values({CV::boolean(false)})), "[False,]"},
        {CV::call("f", {}), "f()"},
        {CV::call("ExprNode", values({CV::raw("source"), CV::range(6, 16)})), "ExprNode(source, (6, 16,))"},
        {CV::tuple(values({CV::list(values({CV::tuple({})})), CV::call("g", values({CV::list({})}))})),
         "([(),], g([]),)"},
    };
    for (const auto& [value, text] : rows) EXPECT_EQ(render(value), text);
    // The same kind of values go to two functions: one joins them into a single list literal, the
    // other gives one string for each value.
    EXPECT_EQ(render_python_list(values({CV::integer(1), CV::str("a")})), R"([1, """a""",])");
    EXPECT_EQ(render_python_values(values({CV::integer(1), CV::plain_str("a")})),
              (std::vector<std::string>{"1", "\"a\""}));
}

TEST(PythonRender, GenerateCode) {
    auto python = select_expression_language(TemplateLanguage::python);
    // The values become the members of the body list. With none the list is a bare "[]", without
    // the comma that follows each member otherwise.
    auto empty = python->generate_code({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "def generate_template():\n    body = []\n    return body\n");
    auto one = python->generate_code(values({CV::str("Hi")}));
    EXPECT_EQ(*one, "def generate_template():\n    body = [\"\"\"Hi\"\"\",]\n    return body\n");
}

TEST(Providers, RefusingMessages) {
    // For Go and Rust the parse and loop texts are only the first sentence of the message, with
    // the blank that follows it; for the others they are the whole message.
    struct Row {
        TemplateLanguage lang;
        std::string parse, loop, generate;
    };
    const Row rows[] = {
        {TemplateLanguage::php, "PHP expression parsing is not yet implemented",
         "PHP foreach loop variable extraction is not yet implemented", "PHP code generation is not yet implemented"},
        {TemplateLanguage::js, "JavaScript/TypeScript expression parsing is not yet implemented",
         "JavaScript for-loop variable extraction is not yet implemented",
         "JavaScript code generation is not yet implemented"},
        {TemplateLanguage::go, "Go expression parsing is not yet implemented. ",
         "Go for-loop variable extraction is not yet implemented. ", "Go code generation is not yet implemented"},
        {TemplateLanguage::rust, "Rust expression parsing is not yet implemented. ",
         "Rust for-loop variable extraction is not yet implemented. ", "Rust code generation is not yet implemented"},
    };
    for (const Row& row : rows) {
        auto p = select_expression_language(row.lang);
        auto parsed = p->parse_expression("x");
        auto loop = p->extract_for_loop_variables("x in y");
        auto code = p->generate_code(values({CV::list(values({CV::str("x")}))}));
        // All three must hold an error, since error() is read from each below.
        ASSERT_FALSE(parsed || loop || code);
        const bool two_sentences = row.lang == TemplateLanguage::go || row.lang == TemplateLanguage::rust;
        if (two_sentences) {
            // a second sentence after one blank, naming the planned syntaxes, ending in a full stop
            EXPECT_TRUE(parsed.error().starts_with(row.parse)) << parsed.error();
            EXPECT_TRUE(loop.error().starts_with(row.loop)) << loop.error();
            EXPECT_TRUE(parsed.error().ends_with("is not accepted."));
            // Cutting each message's own first sentence off leaves the second one, which must be
            // the same for expressions and loops.
            EXPECT_EQ(parsed.error().substr(row.parse.size()), loop.error().substr(row.loop.size()));
        } else {
            EXPECT_EQ(parsed.error(), row.parse);
            EXPECT_EQ(loop.error(), row.loop);
        }
        EXPECT_EQ(code.error(), row.generate);
    }
    // each selection makes a new handle
    EXPECT_NE(select_expression_language(TemplateLanguage::go), select_expression_language(TemplateLanguage::go));
}

TEST(BuiltinRules, Tables) {
    const auto& rules = builtin_tag_rules();
    EXPECT_EQ(rules.size(), 10u);
    // The outer list holds groups of names, so this is one group with one name in it.
    EXPECT_EQ(rules.at("z-if").allowed_attrs, (std::vector<std::vector<std::string>>{{"cond"}}));
    // An empty list differs from no value: z-else has a list of allowed attributes with nothing in
    // it, while z-slot below has no list at all.
    EXPECT_EQ(rules.at("z-else").allowed_attrs, (std::vector<std::vector<std::string>>{}));
    EXPECT_FALSE(rules.at("z-slot").allowed_attrs.has_value());
    EXPECT_EQ(rules.at("z-fill").required_attrs,
              (std::vector<std::vector<std::string>>{{"name", "z-name", "z-bind"}}));
    EXPECT_EQ(rules.at("z-element").allowed_slots, (std::vector<std::string>{"default"}));
    EXPECT_FALSE(rules.at("z-component").allowed_slots.has_value());
    // The table is looked up by exact case, unlike the "is" checks further down.
    EXPECT_FALSE(rules.contains("z-If"));
    EXPECT_TRUE(is_control_flow_tag("z-empty"));
    EXPECT_FALSE(is_control_flow_tag("z-raw"));
    EXPECT_FALSE(is_control_flow_tag("Z-if"));
    // After a lower-case "z-" the case of the tag and the attribute does not count, but "Z-" never
    // matches. The static form holds for z-element and not for z-component; the expression form
    // holds for both.
    EXPECT_TRUE(is_static_is_attr("z-Element", "IS"));
    EXPECT_FALSE(is_static_is_attr("z-Component", "IS"));
    EXPECT_FALSE(is_static_is_attr("Z-element", "is"));
    EXPECT_TRUE(is_expression_is_attr("z-element", "z-Is"));
    EXPECT_FALSE(is_expression_is_attr("z-component", "Z-is"));
    EXPECT_TRUE(is_expression_is_attr("z-COMPONENT", "z-is"));
}

TEST(Compiler, GroupGuards) {
    compiler::CompileContext ctx;
    CodeValueBuilder out;
    // An empty group has no first node to look at, so this guard has to come before the check of
    // the first node's name.
    auto empty = compiler::compile_control_flow_group({}, "IfNode", "z-if", ctx, out);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "IfNode requires at least one node (z-if)");
    NodeSelfClosing sc;
    // With a capital Z the name is not "z-for", so the group is refused although the rest of the
    // name matches.
    sc.start_tag.name = tok("Z-for");
    Node n(std::in_place_index<1>, sc);
    const compiler::NodeView group[] = {n};
    auto wrong = compiler::compile_control_flow_group(group, "ForNode", "z-for", ctx, out);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, CompileErrorKind::Value);
    EXPECT_EQ(wrong.error().message, "First node in ForNode group must be z-for");
}

TEST(Compiler, ComponentPrefixAndFragments) {
    compiler::CompileContext ctx;
    CodeValueBuilder out;
    NodeSelfClosing sc;
    // The name lacks the "z-" that a component needs, and the message repeats the name as written.
    sc.start_tag.name = tok("card");
    auto r = compiler::compile_component(Node(std::in_place_index<1>, sc), "range", ctx, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Component node must start with 'z-' prefix: card");

    // A null inner text means that the text is no fragment, which is different from "", a fragment
    // with nothing in it. Blanks around the markers are skipped, the ideographic space U+3000
    // included. "<>/>" fails because it does not end in "</>".
    const std::pair<std::string, const char*> fragments[] = {
        {"<></>", ""}, {" \t<>x</>\n", "x"}, {"<>x", nullptr}, {"<>/>", nullptr}, {"\u3000<>a</>\u3000", "a"}};
    for (const auto& [text, inner] : fragments) {
        std::string_view got;
        const bool found = compiler::parse_template_fragment(text, got);
        EXPECT_EQ(found, inner != nullptr) << text;
        // Only a fragment that should be found has an inner text to compare.
        if (inner) {
            EXPECT_EQ(got, inner);
        }
    }
    // Names keep the order of their first appearance: x, y, x gives x, y.
    EXPECT_EQ(compiler::unique_variable_names(std::vector<Token>{tok("x"), tok("y"), tok("x")}),
              (std::vector<std::string>{"x", "y"}));
    // Past the names kept inline and past the linear scan, repeats still go,
    // and a name that normalises to one already seen is that name.
    std::vector<Token> many;
    std::vector<std::string> unique;
    for (int i = 0; i < 20; ++i) {
        unique.push_back("n" + std::to_string(i));
        many.push_back(tok(unique.back()));
        // Each round adds a name that is already in the list: round 0 repeats n0 at once, round 3
        // adds n3 and then n1 again.
        many.push_back(tok("n" + std::to_string(i / 2)));
    }
    many.push_back(tok("\uFB01x"));  // the "fi" ligature
    many.push_back(tok("fix"));
    // The ligature comes first and is listed under its normalised spelling, so the plain "fix"
    // after it is a repeat. The 42 tokens leave 21 names.
    unique.push_back("fix");
    EXPECT_EQ(compiler::unique_variable_names(many), unique);
}

TEST(Compiler, DeepTreesFailInOrder) {
    // Nested component bodies far past the limit: an error, not a stack overflow.
    Template t;
    // The tree grows from the inside out: each round makes the tree so far the body of a new
    // component. Moving it avoids copies, and the moved-from tree gets a new value at the end of
    // the round. The test also destroys this tree, so freeing it must cope with the same depth.
    for (int i = 0; i < 20000; ++i) {
        NodeWithBody n;
        n.start_tag.name = tok("z-c");
        n.body = Shared<Template>(std::move(t));
        Template outer;
        outer.elements.emplace_back(Shared<Node>(Node(std::move(n))));
        t = std::move(outer);
    }
    auto r = compile_elements(t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "template nesting is deeper than 1024 levels");
}

TEST(Compiler, ValuesHandedOverInPiecesRenderAsAWhole) {
    // Handing values over as they finish gives the same values, and the
    // writer the same source or refusal, as compiling the whole list first.
    const std::string deep = [] {
        // 110 nested components are well within the compiler's limit of 1024, so compiling
        // succeeds, but the printed code nests too deep and is refused. This row thus compares
        // error texts where the others compare source.
        std::string s;
        for (int i = 0; i < 110; ++i) s += "<z-c>";
        for (int i = 0; i < 110; ++i) s += "</z-c>";
        return s;
    }();
    const std::string rows[] = {
        "",
        "plain text",
        "<p>a</p>{{ x }}<b>b</b> tail",
        "<div><p>{{ a }}</p><z-if cond='b'>x</z-if> <z-else>y</z-else><i z-for='k in v'>{{ k }}</i></div>",
        "<ul>{{ a }}{{ b }}<li>one</li>\n<li #z-ignore>two</li><z-c>in</z-c></ul><br>",
        deep,
    };
    auto python = select_expression_language(TemplateLanguage::python);
    for (const std::string& src : rows) {
        SCOPED_TRACE(src);
        auto tree = parse_template(src);
        ASSERT_TRUE(tree);
        auto whole = compile_elements(*tree);
        ASSERT_TRUE(whole);
        CodeValues pieces;
        std::size_t batches = 0;
        // The receiver gets a mutable span and may move the values out, as it does here to collect
        // them.
        auto done = compile_elements_to(*tree, [&](std::span<CodeValue> vs) {
            ++batches;
            for (CodeValue& v : vs) pieces.push_back(std::move(v));
        });
        ASSERT_TRUE(done);
        EXPECT_EQ(pieces, *whole);
        // With more than two values a single batch would mean that the list was finished first and
        // handed over at the end.
        if (whole->size() > 2) {
            EXPECT_GT(batches, 1u);
        }

        PythonCodeWriter writer;
        // This writer is given finished values batch by batch; the next one is itself the
        // receiver, so the compiler feeds it directly.
        ASSERT_TRUE(compile_elements_to(*tree, [&](std::span<CodeValue> vs) { writer.add(vs); }));
        auto streamed = writer.finish();
        PythonCodeWriter sink;
        ASSERT_TRUE(compile_elements_to(*tree, sink));
        auto direct = sink.finish();
        // This moves the values out of the whole list, so the comparisons that need it have to
        // come before.
        auto expected = python->generate_code(std::move(*whole));
        ASSERT_EQ(streamed.has_value(), expected.has_value());
        EXPECT_EQ(streamed ? std::string(*streamed) : streamed.error(), expected ? *expected : expected.error());
        ASSERT_EQ(direct.has_value(), expected.has_value());
        EXPECT_EQ(direct ? std::string(*direct) : direct.error(), expected ? *expected : expected.error());
        EXPECT_EQ(expected.has_value(), src != deep);
    }
}

TEST(PythonRender, SinkPrintsWhatItWouldBuild) {
    // The writer prints as it receives what the builder makes into values:
    // strings join within lists only, a PlainStr as a whole (a C1 control
    // split across two pieces is still escaped), and brackets are measured.
    auto feed = [](CodeSink& out, int depth) {
        // The two pieces join into one literal, as members of the body list. Inside the call
        // below, "x" and "y" stay two arguments, as joining them would change what is passed.
        out.str("a\"");
        out.str("b\r");
        out.open(CodeKind::Call, "f");
        out.str("x");
        out.str("y");
        // Given together, the two parts form one string even within a call.
        out.str({"u", "\"v"});
        out.open(CodeKind::List);
        // Neither piece is a whole character: C2 ends the first and 85 starts the second. Only
        // when joined are they U+0085, which prints as \x85.
        out.plain_str("c\xc2");
        out.plain_str("\x85");
        out.str("z");
        out.close();
        out.open(CodeKind::Tuple);
        out.close();
        out.raw("g((1))");
        out.close();
        out.plain_str("p");
        out.boolean(false);
        out.integer(7);
        out.range(3, 18446744073709551615ull);
        // Long text is copied in runs between escapes, short text byte by byte.
        out.str(std::string(33, 'l') + std::string("\"\\\r\0-", 5));
        // The length is given because the text holds a NUL, at which a plain literal would end.
        // This string joins the long one before it into a single literal.
        out.str(std::string("\"\\\r\0-", 5));
        // The deepest brackets: tuples, a node call, its range.
        for (int i = 2; i < depth; ++i) out.open(CodeKind::Tuple);
        // This prints "h(source, (1, 2,), ...)". With the body list, depth - 2 tuples, the call
        // and its range, depth + 1 brackets are open at the deepest point: 199 for depth 198,
        // which is accepted, and 200 for depth 199, which is refused.
        out.open_source_call("h", 1, 2);
        out.integer(3);
        out.close();
        for (int i = 2; i < depth; ++i) out.close();
        out.open(CodeKind::List);
        out.close();
    };
    auto python = select_expression_language(TemplateLanguage::python);
    for (int depth : {2, 198, 199}) {
        CodeValueBuilder values;
        feed(values, depth);
        auto expected = python->generate_code(values.take_values());
        PythonCodeWriter writer;
        feed(writer, depth);
        auto got = writer.finish();
        ASSERT_EQ(got.has_value(), expected.has_value()) << depth;
        EXPECT_EQ(got ? std::string(*got) : got.error(), expected ? *expected : expected.error());
        EXPECT_EQ(expected.has_value(), depth < 199);
    }
    // The loop shows only that both routes agree; this pins the text itself, so that a mistake
    // made by both would not pass.
    PythonCodeWriter writer;
    feed(writer, 2);
    EXPECT_EQ(*writer.finish(),
              "def generate_template():\n    body = [\"\"\"a\\\"b\\r\"\"\", "
              "f(\"\"\"x\"\"\", \"\"\"y\"\"\", \"\"\"u\\\"v\"\"\", "
              "[\"c\\x85\", \"\"\"z\"\"\",], (), g((1))), \"p\", False, 7, (3, 18446744073709551615,), "
              "\"\"\"lllllllllllllllllllllllllllllllll\\\"\\\\\\r\\x00-\\\"\\\\\\r\\x00-\"\"\", "
              "h(source, (1, 2,), 3), [],]\n    return body\n");
}

TEST(PythonRender, RefusesWhatThePythonParserCannotRead) {
    // A bracket costs the host's parser 24 to 31 levels: tuples nested as one
    // another's third member stop compiling at 192 (MemoryError), well under
    // the bracket bound; nested as first members they reach that bound first.
    // The writer and generate_code measure alike.
    auto feed = [](CodeSink& out, int depth, bool third) {
        // With two integers ahead of it, each inner tuple is the third member of the one around
        // it; without them it is the first.
        for (int i = 0; i < depth; ++i) {
            out.open(CodeKind::Tuple);
            if (third) {
                out.integer(1);
                out.integer(2);
            }
        }
        out.integer(3);
        for (int i = 0; i < depth; ++i) out.close();
    };
    struct Row {
        int depth;
        bool third;
        const char* refusal;  // null: accepted
    };
    // 192 tuples in third place measure 5982 levels, 7 over the bound, and one tuple fewer takes
    // off at least 24. They open only 193 brackets with the body list, so the bracket bound is not
    // what stops them. As first members, 198 tuples and the body list make the 199 brackets
    // allowed, and one more tuple makes 200.
    const Row rows[] = {
        {191, true, nullptr},
        {192, true,
         "the generated Python code would nest 5982 levels deep for Python's parser, more than it reads (5975); nest "
         "fewer components and control-flow blocks"},
        {198, false, nullptr},
        {199, false,
         "the generated Python code would open 200 brackets at once, more than Python accepts (199); nest fewer "
         "components and control-flow blocks"},
    };
    auto python = select_expression_language(TemplateLanguage::python);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.depth);
        CodeValueBuilder values;
        feed(values, row.depth, row.third);
        auto expected = python->generate_code(values.take_values());
        PythonCodeWriter writer;
        feed(writer, row.depth, row.third);
        auto got = writer.finish();
        // Both results must match the expected outcome before error() is read from them.
        ASSERT_EQ(got.has_value(), row.refusal == nullptr);
        ASSERT_EQ(expected.has_value(), row.refusal == nullptr);
        if (row.refusal) {
            EXPECT_EQ(got.error(), row.refusal);
            EXPECT_EQ(expected.error(), row.refusal);
        }
    }
}

TEST(PythonRender, WritersOnOneThreadKeepTheirOwnText) {
    PythonCodeWriter first;
    CodeValues one = values({CV::str("one")});
    first.add(one);
    auto a = first.finish();
    {
        // The second writer starts, finishes and goes away while the first one's result is still
        // held. If it wrote into the same text, the comparison at the end would find "two" where
        // "one" belongs.
        PythonCodeWriter second;
        CodeValues two = values({CV::str("two")});
        second.add(two);
        ASSERT_TRUE(second.finish());
    }
    auto expected = select_expression_language(TemplateLanguage::python)->generate_code(values({CV::str("one")}));
    ASSERT_TRUE(a && expected);
    EXPECT_EQ(*a, *expected);
}
