/*
 * Feeds template source through the parser and the projection builder and checks what the result
 * keeps and what it lets go, such as spacing in Python or between blocks. Most tests go through
 * small helpers that reduce a projection to a short string, with a failure turned into text or an
 * exception. A few call a single stage directly: the Python step, the splitting of template
 * values, or the body step with a tree made by hand. The later tests hold the two faster ways,
 * comparing while building and sharing a Python memo, against plain projections built from
 * scratch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "formatter/projection_build.hpp"
#include "template/parser/parser.hpp"

using namespace zelto::formatter;

namespace {

// A failure comes back as text beginning with "error: ", so a failed comparison shows the reason
// and a test for failures can use the same helper.
std::string compact(const std::string& text) {
    auto p = build_contract_projection(text);
    return p ? projection_text(*p, ProjectionLayout::Compact) : "error: " + p.error().message();
}

// The gaps of the top-level body, "S" for Structural and the quoted text for Exact.
std::string gaps(const std::string& text, std::size_t item = static_cast<std::size_t>(-1)) {
    auto p = build_contract_projection(text);
    if (!p) return "error: " + p.error().message();
    const BodyProjection* body = &p->body;
    // Descends into the body of one top-level item. An index out of range or an item that isn't an
    // element throws, which fails the test instead of reading a wrong body.
    if (item != static_cast<std::size_t>(-1)) body = &*std::get<NodeProjection>(body->items.at(item)).body;
    std::string out;
    for (const GapProjection& g : body->gaps) {
        if (!out.empty()) out += ' ';
        if (const auto* e = std::get_if<ExactGap>(&g)) out.append("'").append(e->text).append("'");
        else out += "S";
    }
    return out;
}

// Whether the compact form of `b`, compared while it is built, matches that of `a`.
bool compact_forms_match(const std::string& a, const std::string& b) {
    auto tree_a = zelto::template_::parse_template(a);
    auto tree_b = zelto::template_::parse_template(b);
    if (!tree_a || !tree_b) throw std::runtime_error("no parse");
    PythonProjectionMemo memo;
    CompactProjection recorded;
    // The builder returns something true when it fails, the reverse of the parser's result above.
    // This first run must be complete before the comparison starts from what it recorded.
    if (build_compact_projection(a, *tree_a, memo, recorded)) throw std::runtime_error("no projection");
    auto compared = CompactProjection::compared_with(recorded);
    if (build_compact_projection(b, *tree_b, memo, compared)) throw std::runtime_error("no projection");
    // Asked only after the second build has ended: until then, a form that is merely the beginning
    // of the recorded one would look the same.
    return compared.matches();
}

}  // namespace

TEST(ProjectionBuild, WorkedExampleFromSource) {
    auto p = build_contract_projection("<div></div>\n");
    ASSERT_TRUE(p.has_value());
    // Only the head and the tail are checked, as the complete text of this same document is
    // spelled out in the test of the hand-built projection.
    std::string multi = projection_text(*p, ProjectionLayout::MultiLine);
    EXPECT_TRUE(multi.starts_with("DocumentProjection {\n    body: BodyProjection {\n        items: [\n"));
    EXPECT_TRUE(multi.ends_with("        gaps: [\n            Exact(\n                \"\",\n            ),\n"
                                "            Structural,\n        ],\n    },\n    comments: [],\n}"));
}

TEST(ProjectionBuild, Gaps) {
    // The default for inside is the largest size value, which no item index reaches, and selects
    // the top-level body; 0 selects the body of the first element. In "<div> <p></p> x </div>" the
    // text item is " x " with its blanks, so the gaps around it are empty and only the blank
    // before the p remains as a gap.
    struct Case {
        std::string text, expected;
        std::size_t inside = static_cast<std::size_t>(-1);
    } cases[] = {
        {"", "''"},
        {"  \n", "'  \n'"},
        // The last gap after a block is free; after an inline element, exact.
        {"<div></div>\n", "'' S"},
        {"<span></span>\n", "'' '\n'"},
        {"<div></div>", "'' ''"},
        // At the top an empty gap before a block is exact, a non-empty one free.
        {"  <div></div>", "S ''"},
        // Inside a block element even empty gaps between blocks are free.
        {"<div><p></p><p></p></div>", "S S S", 0},
        // One inline item makes every gap of its body exact.
        {"<div> <p></p> x </div>", "' ' '' ''", 0},
        {"<pre> <p></p> </pre>", "' ' ' '", 0},
        // A template comment between blocks is an item that lets its neighbours decide.
        {"<div><p></p> {# c #} <p></p></div>", "S S S S", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(gaps(c.text, c.inside), c.expected) << c.text;
}

TEST(ProjectionBuild, ItemsAttributesAndComments) {
    // A comment in a start tag is kept twice, in the tag's item order and in the document's
    // comment list. The HTML comment is also a text item of the body. The Python value is stored
    // as its compact text inside a string, hence the doubled escaping in the expected form.
    EXPECT_EQ(compact("<p a=\"1\" {# c #} disabled>{{ x }}<!-- m --></p>"),
              "DocumentProjection { body: BodyProjection { items: [Node(NodeProjection { start_tag: StartTagProjection "
              "{ name: \"p\", attrs: [AttrProjection { key: \"a\", kind: Static, quote_char: Some('\"'), value: "
              "Exact(\"1\") }, AttrProjection { key: \"disabled\", kind: Static, quote_char: None, value: None }], "
              "item_order: [Attr(\"a\"), Comment(\"{# c #}\"), Attr(\"disabled\")], is_self_closing: false }, end_tag: "
              "Some(EndTagProjection { name: \"p\", source: \"</p>\", comments: [] }), body: Some(BodyProjection { "
              "items: [Expr(\"Python { syntax: \\\"Name(id: 'x')\\\", comments: [] }\"), Text(\"<!-- m -->\")], gaps: "
              "[Exact(\"\"), Exact(\"\"), Exact(\"\")] }) })], gaps: [Exact(\"\"), Exact(\"\")] }, comments: "
              "[CommentProjection { kind: Template, content: \"{# c #}\" }, CommentProjection { kind: Html, content: "
              "\"<!-- m -->\" }] }");
}

TEST(ProjectionBuild, InventoryIsSortedAndDeduplicated) {
    // The same four comments stand in a different order in the two sources. The list is sorted by
    // kind first and by content after that: by content alone "<!-- b -->" would come before "{# a
    // #}". The Python comment loses its # and the blank after it.
    auto a = build_contract_projection("<!-- b -->{# z #}<p>{{ x # py\n}}</p>{# a #}");
    auto b = build_contract_projection("{# a #}<p>{{ x # py\n}}</p>{# z #}<!-- b -->");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->comments, b->comments);
    ASSERT_EQ(a->comments.size(), 4u);
    EXPECT_EQ(a->comments[0].content, "{# a #}");
    EXPECT_EQ(a->comments[1].content, "{# z #}");
    EXPECT_EQ(a->comments[2].content, "<!-- b -->");
    EXPECT_EQ(a->comments[3], (CommentProjection{CommentKind::Python, "py"}));
}

TEST(ProjectionBuild, Python) {
    // The second argument names the place of the text and turns up in the error message, as the
    // failing case below shows.
    auto a = project_python("a+b", "l"), b = project_python(" a  +\n  b ", "l");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);  // spacing only
    // A text may span lines and end in a comment, as in a template expression.
    auto trailing = project_python("x  # c", "l");
    // Each comment is recorded as four parts joined by bars: its text, the token before it,
    // whether it shares that token's line, and the token after it. So "x  # c" gives true and no
    // following token, while a comment on its own line in parentheses gives false and the closing
    // parenthesis. Moving a comment to another token therefore changes the projection.
    auto own_line = project_python("(x\n# c\n)", "l");
    ASSERT_TRUE(trailing && own_line);
    EXPECT_EQ(std::get<PythonValue>(*trailing).comments,
              std::vector<std::string>{"c|Some(\"Name:x\")|true|None"});
    EXPECT_EQ(std::get<PythonValue>(*own_line).comments,
              std::vector<std::string>{"c|Some(\"Name:x\")|false|Some(\"Rpar:)\")"});
    // The rest of the message comes from the Python parser, so only the label at the start and the
    // presence of a byte range are checked.
    auto bad = project_python("a +", "template expression");
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().message().starts_with("Python projection failed for template expression: "));
    EXPECT_NE(bad.error().message().find(" at byte range "), std::string::npos);

    // Values read as the parser reads them: a z-for clause by its exact key;
    // in another case the key is an ordinary attribute, its value text.
    auto loop = build_contract_projection("<li z-for=\"i in xs\" #Z-key=\"a `b\">a</li><li Z-FOR=\"i in xs\"></li>");
    // The value "a `b" isn't valid Python. Were #Z-key read as the lower-case key is, the whole
    // projection would fail here.
    ASSERT_TRUE(loop.has_value()) << loop.error().message();
    const auto& first = std::get<NodeProjection>(loop->body.items[0]).start_tag.attrs;
    const auto& upper = std::get<NodeProjection>(loop->body.items[1]).start_tag.attrs[0];
    EXPECT_TRUE(std::holds_alternative<PythonValue>(first[0].value));
    EXPECT_TRUE(std::holds_alternative<ExactValue>(first[1].value));
    EXPECT_EQ(upper.key, "Z-FOR");
    EXPECT_TRUE(std::holds_alternative<ExactValue>(upper.value));

    // Each value in the parser's own wrapper and no other, at its deepest (a
    // loop's clauses a bracket less: the page's comprehension opens one).
    const std::string deep = std::string(199, '(') + "x" + std::string(199, ')');
    // Drops the outermost pair, leaving 198 pairs of parentheses where the other values have 199.
    const std::string clause = deep.substr(1, deep.size() - 2);
    for (const std::string& text : {"<li z-for=\"v in " + clause + "\"></li>",
                                    "<z-for each=\"v in a if " + clause + "\"></z-for>",
                                    "<p z-if=\"" + deep + "\">{{ " + deep + " }}</p>"})
        EXPECT_TRUE(build_contract_projection(text).has_value()) << text.substr(0, 30);
}

TEST(ProjectionBuild, TemplateValuesAndSplit) {
    // In each case prefix, inner and suffix joined together give back the value. Blanks outside
    // the markers go with the markers. Without both markers nothing is split and the whole value
    // is the inner part; the bytes c2 a0, a no-break space, don't count as a blank, so that value
    // isn't split either.
    struct Case {
        std::string value, prefix, inner, suffix;
    } cases[] = {
        {"  <><p>a</p></>  ", "  <>", "<p>a</p>", "</>  "},
        {"<></>", "<>", "", "</>"},
        {"<><p>a</p>", "", "<><p>a</p>", ""},
        {"\xc2\xa0<>x</>", "", "\xc2\xa0<>x</>", ""},
    };
    for (const auto& c : cases) {
        SplitTemplateValue s = split_template_value(c.value);
        EXPECT_EQ(s.prefix, c.prefix) << c.value;
        EXPECT_EQ(s.inner, c.inner) << c.value;
        EXPECT_EQ(s.suffix, c.suffix) << c.value;
    }
    auto p = build_contract_projection("<div z-x=\"  <><p>a</p></>  \"></div>");
    ASSERT_TRUE(p.has_value()) << p.error().message();
    const auto& v = std::get<TemplateValue>(std::get<NodeProjection>(p->body.items[0]).start_tag.attrs[0].value);
    EXPECT_EQ(v.prefix, "  <>");
    EXPECT_EQ(v.suffix, "</>  ");
    // The nested document is built from the inner part alone, so it holds just the p element.
    EXPECT_EQ(v.document->body.items.size(), 1u);
}

TEST(ProjectionBuild, Failures) {
    EXPECT_TRUE(compact("<div>{{").starts_with(
        "error: Zelto parse failed while building the formatter contract projection: Parse error: "));
}

TEST(ProjectionBuild, TreeInconsistencies) {
    namespace tp = zelto::template_;
    // Makes a text node whose span starts at byte at and covers exactly the bytes of s. The trees
    // below contradict their source text on purpose, so they are made by hand and given straight
    // to the body step.
    auto text_item = [](std::string s, std::uint64_t at) {
        return tp::TemplateElement{tp::Text{tp::Token{s, at, at + s.size(), {1, at + 1}}}};
    };
    // The last character takes two bytes, so the source has four bytes and offset 3 lies inside a
    // character. That is why the span 0..3 is refused although it is in range. In the overlap case
    // the first item ends at 2 and the second starts at 1, the byte the message names.
    const std::string text = "ab\xc3\xa9";
    struct Case {
        std::vector<tp::TemplateElement> items;
        std::uint64_t start, end;
        std::string message;
    } cases[] = {
        {{text_item("a", 0)}, 0, 4, "unclaimed non-whitespace source in body gap 1..4"},
        {{text_item("ab", 0), text_item("b", 1)}, 0, 4, "body items overlap or are out of order at byte 1"},
        {{}, 3, 1, "invalid body span 3..1 for a 4-byte source"},
        {{}, 0, 3, "invalid body span 0..3 for a 4-byte source"},
        {{text_item("x", 0)}, 0, 4, "text span 0..1 does not match its token content"},
    };
    for (const auto& c : cases) {
        auto r = project_body(text, c.items, c.start, c.end, TagLayoutClass::Document, std::nullopt, {});
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(ProjectionBuild, DeepestNesting) {
    std::optional<std::string> deepest;
    // Each level opens two elements; as deep as the parser accepts, inside two
    // levels of attribute templates.
    for (std::size_t k = zelto::template_::max_template_depth / 2; k > 0 && !deepest; --k) {
        // The outer attribute uses double quotes and the inner one single quotes, so neither kind
        // is left for the elements inside, and cond=a stands without quotes.
        std::string t = "<i z-a=\"<><i z-a='<>";
        for (std::size_t i = 0; i < k; ++i) t += "<z-if cond=a><div>";
        for (std::size_t i = 0; i < k; ++i) t += "</div></z-if><z-else/>";
        t += "</>'></i></>\"></i>";
        // The search runs from the largest depth downwards, so the first text that parses is the
        // deepest one of this shape.
        if (zelto::template_::parse_template(t)) deepest = t;
    }
    ASSERT_TRUE(deepest.has_value());
    // One level adds 40 characters, 18 to open and 22 to close, so this bound fails if the search
    // had to go far below the limit before the parser accepted a text.
    ASSERT_GT(deepest->size(), 39 * (zelto::template_::max_template_depth / 2 - 10));
    auto projected = build_contract_projection(*deepest);
    ASSERT_TRUE(projected.has_value()) << projected.error().message().substr(0, 300);
    auto again = build_contract_projection(*deepest);
    ASSERT_TRUE(again.has_value());
    // Compared inside EXPECT_TRUE so that a failure doesn't print two very large trees.
    EXPECT_TRUE(*projected == *again);
    // The innermost body differs: found at any depth.
    std::string changed = *deepest;
    // The first "</div>" in the text closes the innermost div, so the x becomes the content of the
    // deepest body.
    changed.replace(changed.find("</div>"), 0, "x");
    auto other = build_contract_projection(changed);
    ASSERT_TRUE(other.has_value());
    EXPECT_FALSE(*projected == *other);
    EXPECT_TRUE(compact_forms_match(*deepest, *deepest));
    EXPECT_FALSE(compact_forms_match(*deepest, changed));
    // Text forms of a projection deeper than the stack allows, or than a
    // reader follows in the multi-line form, are cut short.
    EXPECT_TRUE(projection_text(*other, ProjectionLayout::Compact).starts_with("DocumentProjection { body: "));
    // Indentation grows with depth, so the size of an uncut form would grow with the square of the
    // nesting. The bound and the dots show that the output was shortened.
    const std::string multi = projection_text(*other, ProjectionLayout::MultiLine);
    EXPECT_LT(multi.size(), 1'000'000u);
    EXPECT_NE(multi.find("..."), std::string::npos);
}

TEST(ProjectionBuild, CompactFormsMatchExactlyWhenRecordsAreEqual) {
    // Neighbouring texts mostly differ in one respect: layout, an operand, the place of a comment,
    // a trailing line feed, the kind of quote, or self-closing. Some of these leave the projection
    // equal and others don't.
    const std::string texts[] = {
        "",
        "  ",
        "<div><p>{{x+1}}</p></div>\n",
        "<div>\n  <p>{{ x + 1 }}</p>\n</div>\n",
        "<div><p>{{x+2}}</p></div>\n",
        "<div><p>{# c #}{{x+1}}</p></div>\n",
        "<div><p>{{x+1}}{# c #}</p></div>\n",
        "<div><p>{{x+1}}</p></div>\n<p>b</p>\n",
        "<span></span>\n",
        "<span></span>",
        "<i z-a=\"<><b>y</b></>\"></i>",
        "<i z-a=\"<>  <b>y</b></>\"></i>",
        "<i z-a='<><b>y</b></>'></i>",
        "<li z-for=\"a in b\" #z-key=\"k\">{{ a # one\n}}</li>",
        "<li z-for=\"a  in b\" #z-key=\"k\">{{a # one\n}}</li>",
        "<li z-for=\"a in b\" #z-key=\"k\">{{ a }}</li>",
        "<p {# c #} a=\"1\"></p>",
        "<p a=\"1\" {# c #}></p>",
        "<p a=\"1\"/>",
        "<br>",
        "<p></p {# e #}>",
    };
    // Takes the pairs in both orders and each text with itself, 441 in all, so a comparison that
    // depends on which side was recorded first is caught too.
    for (const std::string& a : texts)
        for (const std::string& b : texts) {
            auto pa = build_contract_projection(a);
            auto pb = build_contract_projection(b);
            ASSERT_TRUE(pa && pb) << a << " / " << b;
            // Tree equality serves as the reference, so no table of expected answers is needed,
            // and a wrong match fails just as a missed one does.
            EXPECT_EQ(compact_forms_match(a, b), *pa == *pb) << a << " / " << b;
        }
}

TEST(ProjectionBuild, SharedPythonMemoGivesFreshProjections) {
    // The same Python text in other roles, spacing and comments, projected one
    // after another through one memo: each as a fresh projection gives it.
    const std::string texts[] = {
        "<p z-x=\"a+b\">{{ a+b }}</p>",
        "<p z-x=\"a + b\">{{a  +  b}}{{ a+b }}</p>",
        "<li z-for=\"a in b\" #z-key=\"a+b\">{{ a # one\n}}</li>",
        "<li z-for=\"a in  b\">{{ a # two\n}}{{ a }}</li>",
        "<z-for each=\"x in a+b\"><i z-t=\"<>{{ a+b }}</>\"></i></z-for>",
    };
    // Declared outside both loops, so that in the second round even the first text meets a memo
    // that has already served all the others.
    PythonProjectionMemo memo;
    for (int round = 0; round < 2; ++round)
        for (const std::string& text : texts) {
            auto parsed = zelto::template_::parse_template(text);
            ASSERT_TRUE(parsed.has_value()) << text;
            auto shared = build_contract_projection(text, *parsed, memo);
            ASSERT_TRUE(shared.has_value()) << text;
            // The expected text is built on its own, without this memo. A result stored for one
            // role or with another comment, such as "one" in place of "two", would show up as a
            // difference.
            EXPECT_EQ(projection_text(*shared, ProjectionLayout::Compact), compact(text)) << text;
        }
}
