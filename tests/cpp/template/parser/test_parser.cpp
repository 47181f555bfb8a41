// Parser internals that Python cannot reach directly: narrowing tokens, line
// and column lookups out of walk order, errors whose range does not map onto
// the source, fragments of attribute values, and native parses.
#include <gtest/gtest.h>

#include "template/parser/context.hpp"
#include "template/parser/parser.hpp"

namespace zelto::template_::parser {
namespace {

Token tok(std::string content, std::uint64_t start, std::uint64_t line = 1, std::uint64_t column = 1) {
    const std::uint64_t end = start + content.size();
    return Token{std::move(content), start, end, {line, column}};
}

TEST(NarrowToken, TableOfCases) {
    struct Row {
        Token in;
        std::int64_t start, delta;
        Token out;
    };
    const Row rows[] = {
        {tok("{##}", 10, 2, 5), 2, -2, Token{"", 12, 12, {2, 7}}},
        {tok("{# a #}", 0), 2, -2, Token{" a ", 2, 5, {1, 3}}},
        {tok("\"x\ny\"", 4, 1, 5), 1, -1, Token{"x\ny", 5, 8, {1, 6}}},
        {tok("a\nbc", 0, 3, 9), 2, 0, Token{"bc", 2, 4, {4, 1}}},
        {tok("\xC3\xA9x", 0), 1, 0, tok("\xC3\xA9x", 0)},  // would cut a character
        {tok("abc", 0), 0, 1, tok("abc", 0)},              // end delta above 0
        {tok("abc", 0), -1, 0, tok("abc", 0)},             // negative start
        {tok("abc", 0), 2, -2, tok("abc", 0)},             // start past end
        {tok("ab", 0), 0, -3, tok("ab", 0)},               // end before 0
        {Token{"ab", UINT64_MAX - 1, UINT64_MAX, {1, 1}}, 0, 0, Token{"ab", UINT64_MAX - 1, UINT64_MAX, {1, 1}}},
    };
    for (const Row& r : rows) EXPECT_EQ(narrow_token(r.in, r.start, r.delta), r.out) << r.in.content;
}

TEST(Locator, AnyOrderOfOffsets) {
    const std::string text = "ab\n\xC3\xA9" "cd\r\nx";
    Locator loc(text, 1, 1);
    using LC = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(loc.line_col(7), (LC{2, 4}));  // "\r" is an ordinary character
    EXPECT_EQ(loc.line_col(5), (LC{2, 2}));
    EXPECT_EQ(loc.line_col(0), (LC{1, 1}));
    EXPECT_EQ(loc.line_col(9), (LC{3, 1}));
    EXPECT_EQ(loc.line_col(2), (LC{1, 3}));
    EXPECT_EQ(loc.line_col(100), (LC{3, 2}));
}

// A nested text starts inside a line of the template: its first line's
// columns follow on from there, its later lines start at column 1.
TEST(Locator, TextPlacedInsideALine) {
    const std::string text = "\xC3\xA9x\ny";
    Locator loc(text, 4, 7);
    using LC = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(loc.line_col(2), (LC{4, 8}));
    EXPECT_EQ(loc.line_col(4), (LC{5, 1}));
    EXPECT_EQ(loc.line_col(0), (LC{4, 7}));
    EXPECT_EQ(loc.line_col(3), (LC{4, 9}));
}

TEST(Errors, RangesThatDoNotMapAreMessageOnly) {
    SharedState shared;
    shared.root_source = TextRef::make("a\xC3\xA9z");
    ParserContext ctx;
    ctx.shared = &shared;
    EXPECT_TRUE(error_at_source_range(ctx, "m", 0, 1).is_grammar());
    EXPECT_FALSE(error_at_source_range(ctx, "m", 0, 2).is_grammar());   // inside a character
    EXPECT_FALSE(error_at_source_range(ctx, "m", 3, 2).is_grammar());   // reversed
    EXPECT_FALSE(error_at_source_range(ctx, "m", 0, 99).is_grammar());  // past the end
    ctx.base_offset = UINT64_MAX - 1;
    EXPECT_FALSE(error_at_span(ctx, "m", 0, 5).is_grammar());  // saturates
    const ParseDiagnostic d = from_parse_error(error_at_source_range(ctx, "m", 4, 9));
    EXPECT_EQ(d, (ParseDiagnostic{"zelto.parse.value", "Parse error: m", {}, {}, {}, {}, {}, {}}));
}

TEST(Fragment, MarkersAndOffsets) {
    auto f = parse_template_fragment("  <>x</> ");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->inner, "x");
    EXPECT_EQ(f->start, 4u);
    EXPECT_EQ(f->end, 5u);
    auto empty = parse_template_fragment("<></>");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->inner, "");
    EXPECT_FALSE(parse_template_fragment("<>x"));
    EXPECT_FALSE(parse_template_fragment("<>/>"));
}

TEST(VoidElements, NamesAndLengths) {
    for (const char* yes : {"BR", "Img", "wbr", "source"}) EXPECT_TRUE(is_void_element(yes)) << yes;
    for (const char* no : {"brx", "", "sourcesourcesour", "div"}) EXPECT_FALSE(is_void_element(no)) << no;
}

TEST(Parse, TokensAndErrorsNatively) {
    auto ok = parse_template("<p>\xC3\xA9{# c #}</p>");
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->comments.size(), 1u);
    EXPECT_EQ(ok->comments[0].value, (Token{" c ", 7, 10, {1, 7}}));
    auto bad = parse_template("<p>", TemplateLanguage::go);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, TemplateParseErrorKind::grammar_span);
    EXPECT_EQ(bad.error().text,
              " --> 1:1\n  |\n1 | <p>\n  | ^-^\n  |\n  = Unclosed tag <p>: expected </p> before end of template");
}

// A tree parsed for holding is sealed in its arena: it goes in one step when
// the last reference to any part of it goes (the source's holder is released
// then, once), parts kept alone keep it readable, a token kept alone keeps
// only the source, and a change copies out of the arena.
TEST(Parse, HeldTreeGoesWhenItsLastPartGoes) {
    std::string text = "<div {# note #} class=\"a\" z-if=\"a and b\">{{ a + b }}{# c #}";
    for (int i = 0; i < 300; ++i) text += "<p z-if=\"n" + std::to_string(i) + "\">{{ v" + std::to_string(i) + " }}</p>";
    text += "</div>";
    for (int i = 0; i < 2000; ++i) text += "<b>";
    for (int i = 0; i < 2000; ++i) text += "</b>";
    const auto plain = parse_template(text);
    ASSERT_TRUE(plain);

    int released = 0;
    const auto count_release = [](void* n) noexcept { ++*static_cast<int*>(n); };
    auto held = [&] {
        auto r = parse_template_held(TextRef::make_source_view(text, count_release, &released),
                                     TemplateLanguage::python, nullptr);
        EXPECT_TRUE(r);
        return std::move(*r);
    };

    // Alone: freed with its root, deep nesting included.
    {
        Shared<Template> root = held();
        EXPECT_TRUE(*root == *plain);
        EXPECT_FALSE(root.is_unique());
    }
    EXPECT_EQ(released, 1);

    // Parts kept after the root.
    Shared<Node> node;
    SharedList<Token> names;
    Token token;
    Template changed;
    {
        Shared<Template> root = held();
        node = std::get<Shared<Node>>(root->elements[0]);
        names = root->used_variables;
        // A list taken from the tree grows into a buffer of its own: the
        // tree's buffers are released without their items' destructors.
        const std::size_t in_buffer = root->used_variables.buffer().size();
        SharedList<Token> grown = root->used_variables;
        grown.push_back(Token{std::string(4000, 'x'), 0, 4000, {1, 1}});
        EXPECT_EQ(root->used_variables.buffer().size(), in_buffer);
        EXPECT_NE(grown.buffer().get(), root->used_variables.buffer().get());
        token = root->comments[0].value;
        Shared<Template> copy = root;
        copy.make_mut().elements.pop_back();
        changed = *copy;
    }
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(node.get() == std::get<Shared<Node>>(plain->elements[0]).get());
    EXPECT_TRUE(names == plain->used_variables);
    EXPECT_EQ(changed.elements.size(), plain->elements.size() - 1);
    EXPECT_TRUE(changed.elements[0] == plain->elements[0]);
    node = Shared<Node>();
    names = SharedList<Token>();
    changed = Template();
    EXPECT_EQ(released, 1);  // the token holds the source
    EXPECT_EQ(token, plain->comments[0].value);
    token = Token();
    EXPECT_EQ(released, 2);
}

}  // namespace
}  // namespace zelto::template_::parser
