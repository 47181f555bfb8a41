#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/unicode_text.hpp"
#include "formatter/comments.hpp"
#include "formatter/edits.hpp"
#include "formatter/kept_place.hpp"
#include "formatter/layout_engine.hpp"
#include "formatter/layout_pass.hpp"
#include "formatter/layout_state.hpp"
#include "formatter/plan_dump.hpp"
#include "formatter/source_text.hpp"
#include "formatter/python_guard.hpp"
#include "formatter/spans.hpp"
#include "template/parser/parser.hpp"

using namespace zelto::formatter;
using zelto::Result;
using zelto::unexpected;
namespace tp = zelto::template_;

namespace {

// Stands in for the Python formatter: trims the expression, records the width
// it was given, and treats "fmt:" in the text as a pragma comment.
class TrimmingGuard : public PythonGuard {
public:
    mutable std::vector<std::uint64_t> widths;
    bool has_suppression_comment(std::string_view text) const override {
        return text.find("fmt:") != std::string_view::npos;
    }
    Result<std::string, FormatterError> format_expression(std::string_view text, std::uint64_t width,
                                                          std::string_view) const override {
        widths.push_back(width);
        return std::string(zelto::base::trim_white_space(text));
    }
    Result<void, FormatterError> format_attributes(const LayoutContext&, const tp::HtmlStartTag&, const Indent&,
                                                   const ProtectedOverlap&,
                                                   std::vector<SourceEdit>&) const override {
        return {};
    }
};

Result<LayoutPlan, FormatterError> plan_of(const std::string& text, const PythonGuard* guard = nullptr) {
    auto parsed = tp::parse_template(text);
    if (!parsed) return unexpected(FormatterError::from_parse_error(parsed.error()));
    return run_layout_pass(text, *parsed, guard);
}

// The text after one pass, or "error: " with the message and range.
std::string one_pass(const std::string& text, const PythonGuard* guard = nullptr) {
    auto plan = plan_of(text, guard);
    if (!plan) {
        std::string out = "error: " + plan.error().message;
        if (plan.error().range)
            out += " @" + std::to_string(plan.error().range->first) + ".." + std::to_string(plan.error().range->second);
        return out;
    }
    auto edits = collect_pass_edits(text, *plan);
    if (!edits) return "error: " + edits.error().message;
    if (auto ok = validate_edits(text, *edits, plan->protected_ranges); !ok) return "error: " + ok.error().message;
    auto out = apply_edits(text, *edits);
    return out ? *out : "error: " + out.error().message;
}

std::string dump_of(const std::string& text, const PythonGuard* guard = nullptr) {
    auto plan = plan_of(text, guard);
    return plan ? dump_plan(*plan) : "error: " + plan.error().message;
}

struct PassCase {
    std::string text, expected;
};

void expect_passes(std::span<const PassCase> cases, const PythonGuard* guard = nullptr) {
    for (const auto& c : cases) EXPECT_EQ(one_pass(c.text, guard), c.expected) << c.text;
}

}  // namespace

TEST(LayoutEngine, BlockBodiesBreakAndIndent) {
    const PassCase cases[] = {
        // Inside a block element an empty gap is enough for a break.
        {"<div><p>a</p><p>b</p></div>", "<div>\n  <p>a</p>\n  <p>b</p>\n</div>"},
        {"<section>\n\n\n<div><p>a</p></div>    </section>",
         "<section>\n  <div>\n    <p>a</p>\n  </div>\n</section>"},
        // Top level: breaks between blocks; the first gap becomes one only where
        // it holds one, and the last ends at column 0.
        {"<div></div><div></div>", "<div></div>\n<div></div>"},
        {"  <div></div><p></p>", "  <div></div>\n  <p></p>"},
        {"<div></div>\n\n\n", "<div></div>\n"},
        {"  <div></div>\n\n\n", "  <div></div>\n"},
        {"\n\n  <div></div>  ", "\n  <div></div>\n"},
        {"  <div></div>", "  <div></div>"},
        {"\t<div><p></p></div>\r\n", "\t<div>\r\n\t  <p></p>\r\n\t</div>\r\n"},
        {"<ul><li>a</li>\n\n<li>b</li></ul>", "<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>"},
        // The newline written is the document's own.
        {"<div>\r\n<p>a</p><p>b</p></div>", "<div>\r\n  <p>a</p>\r\n  <p>b</p>\r\n</div>"},
        // Already in layout: nothing changes.
        {"<div>\n  <p>a</p>\n</div>\n<p>b</p>", "<div>\n  <p>a</p>\n</div>\n<p>b</p>"},
    };
    expect_passes(cases);
}

TEST(LayoutEngine, IndentationUnderTabs) {
    const PassCase cases[] = {
        // Under a line indented by a tab (in a body kept as written), the
        // lines the pass writes start with that tab.
        {"<div>\n\tText\n\t<ul>\n\t\t<li>a</li>\n\t</ul>\n</div>",
         "<div>\n\tText\n\t<ul>\n\t  <li>a</li>\n\t</ul>\n</div>"},
        // An element with a line that does not begin with it stays, and the
        // body around it keeps its lines.
        {"<div>\n\tText\n\t<ul>\n\t\t<li>a\n b</li>\n\t</ul>\n</div>",
         "<div>\n\tText\n\t<ul>\n\t\t<li>a\n b</li>\n\t</ul>\n</div>"},
        // A nested template's body, from its tag's line.
        {"\t<i z-x=\"<><p>a</p><p>b</p></>\"></i>", "\t<i z-x=\"<><p>a</p>\n\t    <p>b</p></>\"></i>"},
    };
    expect_passes(cases);
    // The plan's indentations name the blanks they start with: the tab at 12.
    EXPECT_EQ(dump_of("<div>\n\tText\n\t<ul>\n\t\t<li>a</li>\n\t</ul>\n</div>"),
              "tag 0..5 indent 0\n"
              "tag 13..17 indent 1 after 12..13\n"
              "tag 20..24 indent 3 after 12..13\n"
              "break 17..20 indent 3 after 12..13\n"
              "break 30..32 indent 1 after 12..13\n");
}

// The blanks every line of a span begins with, read once for the text,
// against reading each line: blank lines, CR, LF and CR LF, tabs, spaces and
// form feeds, spans from any line start to any position.
TEST(LineBlanks, AgreesWithReadingEachLine) {
    std::mt19937 rng(20261214);
    const char* pieces[] = {"\t", " ", "\f", "x", "\n", "\r", "\r\n", "\t\t", "  "};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int i = static_cast<int>(rng() % 40); i > 0; --i) text += pieces[rng() % std::size(pieces)];
        LineBlanks blanks;
        blanks.read(text);
        std::vector<std::uint64_t> starts{0};
        for (std::uint64_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
                starts.push_back(i + 1);
        for (const std::uint64_t from : starts)
            for (std::uint64_t end = from; end <= text.size() + 1; ++end) {
                // Each line starting in [from, end) that holds more than blanks.
                std::optional<std::string_view> shared;
                for (const std::uint64_t line : starts) {
                    if (line < from || line >= end) continue;
                    const std::uint64_t p = skip_indent_blanks(text, line, text.size());
                    if (p == text.size() || text[p] == '\n' || text[p] == '\r') continue;
                    std::string_view b = std::string_view(text).substr(line, p - line);
                    if (shared) {
                        std::size_t k = 0;
                        while (k < shared->size() && k < b.size() && (*shared)[k] == b[k]) ++k;
                        b = shared->substr(0, k);
                    }
                    shared = b;
                }
                const std::optional<ByteSpan> found = blanks.shared(from, end);
                ASSERT_EQ(found.has_value(), shared.has_value()) << round << " " << from << ".." << end;
                if (shared) {
                    EXPECT_EQ(text.substr(found->first, found->second - found->first), *shared) << round;
                }
            }
    }
}

TEST(LayoutEngine, InlineAndSensitiveBodiesStayAsWritten) {
    const PassCase cases[] = {
        // Text, expressions or inline elements among blocks: no break, blank lines kept.
        {"<div><p>a</p> text <p>b</p></div>", "<div><p>a</p> text <p>b</p></div>"},
        {"<div><p>a</p>\n\n<b>x</b></div>", "<div><p>a</p>\n\n<b>x</b></div>"},
        {"<p>  text  </p>", "<p>  text  </p>"},
        {"<span><div>a</div></span>", "<span><div>a</div></span>"},
        // An incomplete chain is inline; its body is not reflowed either.
        {"<div><z-if cond='a'><p>x</p><p>y</p></z-if></div>", "<div><z-if cond='a'><p>x</p><p>y</p></z-if></div>"},
        // A complete chain of blocks is reflowed, bodies included.
        {"<div><z-if cond='a'><p>x</p></z-if><z-else><p>y</p></z-else></div>",
         "<div>\n  <z-if cond='a'>\n    <p>x</p>\n  </z-if>\n  <z-else>\n    <p>y</p>\n  </z-else>\n</div>"},
        // Whitespace-sensitive bodies: every gap verbatim, start tags untouched inside.
        {"<pre>  <p  a='1'>a</p>  </pre>", "<pre>  <p  a='1'>a</p>  </pre>"},
        // A textarea is inline among blocks, so its neighbours stay too.
        {"<div><script> x = 1 </script><textarea>  </textarea></div>",
         "<div><script> x = 1 </script><textarea>  </textarea></div>"},
        {"<div><script> x = 1 </script><style> </style></div>",
         "<div>\n  <script> x = 1 </script>\n  <style> </style>\n</div>"},
    };
    expect_passes(cases);
}

TEST(LayoutEngine, Expressions) {
    TrimmingGuard guard;
    const PassCase cases[] = {
        {"<p>{{x}}</p>", "<p>{{ x }}</p>"},
        // A line break inside the token forces the block form, indented from the
        // enclosing element when the expression opens its body.
        {"<div>\n  <p>{{ a +\n b }}</p>\n</div>", "<div>\n  <p>{{\n    a +\n     b\n  }}</p>\n</div>"},
        // A pragma comment in the Python text, or a disabled region, leaves it alone.
        {"<p>{{x # fmt: skip\n}}</p>", "<p>{{x # fmt: skip\n}}</p>"},
        {"{# fmt: off #}<p>{{x}}</p>", "{# fmt: off #}<p>{{x}}</p>"},
    };
    expect_passes(cases, &guard);
    // Without the Python formatter expressions stay as written.
    EXPECT_EQ(one_pass("<p>{{x}}</p>"), "<p>{{x}}</p>");

    // Width of an expression that begins its line: column 10, 20 characters
    // after the expression: 100 - 36. Where the rest of the line leaves it no
    // room, one written on one line is not broken, one written on several is
    // broken wherever it can be.
    const std::pair<std::string, std::uint64_t> widths[] = {
        {"<p>\n" + std::string(10, ' ') + "{{x}}" + std::string(16, 'y') + "</p>", 64},
        {"{{x}}" + std::string(93, 'y'), 1},
        {"{{x}}" + std::string(94, 'y'), unlimited_python_width},
        {"{{x\n}}" + std::string(94, 'y'), 0},
        // In running text: as if alone at its line's indentation, 100 - 6 - 2.
        {"<div>\n  <p>abcdef {{x}}" + std::string(16, 'y') + "</p>\n</div>", 92},
        {"<div>\n  <p>" + std::string(90, 'w') + "{{x}}" + std::string(90, 'w') + "</p>\n</div>", 92},
    };
    for (const auto& [text, width] : widths) {
        SCOPED_TRACE(text);
        guard.widths.clear();
        ASSERT_FALSE(one_pass(text, &guard).starts_with("error"));
        ASSERT_EQ(guard.widths.size(), 1u);
        EXPECT_EQ(guard.widths[0], width);
    }
}

TEST(LayoutEngine, StartTagsThroughThePlan) {
    const PassCase cases[] = {
        {"<div  id = \"a\"   class=\"b\" >x</div>", "<div id=\"a\" class=\"b\">x</div>"},
        // Nested elements get their own indent as the start tag's column.
        {"<div><section a=\"" + std::string(95, 'x') + "\" b></section></div>",
         "<div>\n  <section\n    a=\"" + std::string(95, 'x') + "\"\n    b\n  ></section>\n</div>"},
        // Inside a body that is not reflowed no start tag is laid out.
        {"<pre><b  a='1'>x</b></pre>", "<pre><b  a='1'>x</b></pre>"},
    };
    expect_passes(cases);
}

TEST(LayoutEngine, Directives) {
    const PassCase cases[] = {
        // "fmt: off" reaches the end of the template, gaps inside later elements included.
        {"{# fmt: off #}\n<div><p>a</p><p  b='1'>b</p></div>", "{# fmt: off #}\n<div><p>a</p><p  b='1'>b</p></div>"},
        // A disabled scope inside an element reaches its end tag but not its
        // siblings; the gap before the directive itself is not protected.
        {"<div>{# fmt: off #}<p>a</p><p>b</p></div><div><p>c</p></div>",
         "<div>\n  {# fmt: off #}<p>a</p><p>b</p></div>\n<div>\n  <p>c</p>\n</div>"},
        // "fmt: on" inside an element that inherited a disabled scope enables the
        // rest of its body, laid out from the indentation of the element's line.
        {"{# fmt: off #}<div><p>a</p>{# fmt: on #}<p  x='1'>b</p></div>",
         "{# fmt: off #}<div><p>a</p>{# fmt: on #}\n  <p x='1'>b</p>\n</div>"},
        // "fmt: skip" protects its target only, with an insertion at its end allowed.
        {"<div>{# fmt: skip #}\n<p  a='1'>x</p><p  b='2'>y</p></div>",
         "<div>\n  {# fmt: skip #}\n  <p  a='1'>x</p>\n  <p b='2'>y</p>\n</div>"},
        {"<p {# fmt: skip #}  a = '1'  b = '2'>x</p>", "<p {# fmt: skip #} a = '1' b='2'>x</p>"},
        // Directive texts are exact after trimming.
        {"{#  fmt: off\n#}<p  a='1'>x</p>", "{#  fmt: off\n#}<p  a='1'>x</p>"},
        {"{# fmt:off #}<p  a='1'>x</p>", "{# fmt:off #}<p a='1'>x</p>"},
        // Misuse, with the comment's span.
        {"<p>{# fmt: on #}</p>", "error: 'fmt: on' has no matching or inherited 'fmt: off' in this formatter scope @3..16"},
        {"{# fmt: off #}<div>{# fmt: off #}</div>",
         "error: nested 'fmt: off' directives are not allowed in an inherited disabled scope @19..33"},
        {"<div><p>a</p>{# fmt: skip #} </div><p>b</p>",
         "error: 'fmt: skip' must be followed by a node, expression, or rendered text @13..28"},
        {"<p a='1' {# fmt: skip #}>x</p>", "error: 'fmt: skip' inside a start tag must be followed by an attribute @9..24"},
        {"<p>x</p {# fmt: skip #}>", "error: 'fmt: skip' inside an end tag has no formatting target @8..23"},
    };
    expect_passes(cases);
}

TEST(LayoutEngine, CommentPlacementAndRegions) {
    EXPECT_EQ(dump_of("<div>\n  <p>a</p> {# t #}\n  {# l #}\n  <p>b</p>\n  {# s #}\n</div>"),
              "tag 0..5 indent 0\n"
              "tag 8..11 indent 2\n"
              "tag 37..40 indent 2\n"
              "break 5..8 indent 2\n"
              "break 16..17 indent 2\n"  // the trailing comment still goes to its own line
              "break 24..27 indent 2\n"
              "break 34..37 indent 2\n"
              "break 45..48 indent 2\n"
              "break 55..56 indent 0\n"
              "comment 17..24 trailing to 8..16 in 5..56\n"
              "comment 27..34 leading to 37..45 in 5..56\n"
              "comment 48..55 standalone in 5..56\n");
    // The line break after a comment belongs to the text item that follows, so
    // the comment is leading to that text; with a blank line between, to the element.
    EXPECT_EQ(dump_of("{# a #}\nhi <b>x</b>"), "tag 11..14 indent 0 mid-line\ncomment 0..7 leading to 7..11 in 0..19\n");
    EXPECT_EQ(dump_of("{# a #}\n\n<b>x</b>\n{# z #}"),
              "tag 9..12 indent 0\ncomment 0..7 leading to 9..17 in 0..25\ncomment 18..25 standalone in 0..25\n");
    // The parser lists a body's template comments before the markup comments
    // met earlier in the text; placement goes by position.
    EXPECT_EQ(one_pass("<!-- c -->\n<div>\n  {# a #}<p>x</p></div>"),
              "<!-- c -->\n<div>\n  {# a #}\n  <p>x</p>\n</div>");
    // Start-tag and end-tag comments; a script's region and verbatim body.
    EXPECT_EQ(dump_of("<script {# c #} type=' Module '>{{ x }}</script {# e #}>"),
              "tag 0..32 indent 0 comment 8..15 attr 16..20=21..31\n"
              "region 32..39 indent 0 script js interpolated\n"
              "verbatim \"{{ x }}\"\n"
              "comment 8..15 attr-leading to 16..31 in 0..32\n"
              "comment 48..55 end-tag to 41..47 in 39..56\n");
}

TEST(LayoutEngine, EmbeddedLanguage) {
    struct Case {
        std::string tag;
        std::optional<EmbeddedLanguage> expected;
    } cases[] = {
        {"<script></script>", EmbeddedLanguage::JavaScript},
        {"<script type=''></script>", EmbeddedLanguage::JavaScript},
        {"<script type=\" Text/JavaScript \"></script>", EmbeddedLanguage::JavaScript},
        {"<script type=module></script>", EmbeddedLanguage::JavaScript},
        {"<script type=\"text/typescript\"></script>", EmbeddedLanguage::AlternateOrDynamic},
        {"<script type=\"text/javascript; charset=utf-8\"></script>", EmbeddedLanguage::AlternateOrDynamic},
        {"<script type=\"{{ t }}\"></script>", EmbeddedLanguage::AlternateOrDynamic},
        {"<STYLE type=\"TEXT/CSS\"></STYLE>", EmbeddedLanguage::Css},
        {"<style type=\"less\"></style>", EmbeddedLanguage::AlternateOrDynamic},
        {"<div type=module></div>", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = tp::parse_template(c.tag);
        ASSERT_TRUE(parsed.has_value()) << c.tag;
        const auto& tag = tp::start_tag_of(std::get<tp::Shared<tp::Node>>(parsed->elements.at(0)).get());
        auto info = detect_embedded_language(tag.attrs, tag.name.content);
        EXPECT_EQ(info ? std::optional(info->language) : std::nullopt, c.expected) << c.tag;
    }
    // Two type attributes (the parser refuses them; a tree from elsewhere may not).
    tp::HtmlAttr a, b;
    a.key = tp::Token("type", 0, 4, {1, 1});
    b.key = tp::Token("TYPE", 0, 4, {1, 1});
    std::vector<tp::HtmlAttr> two = {a, b};
    EXPECT_EQ(detect_embedded_language(two, "script")->language, EmbeddedLanguage::AlternateOrDynamic);
}

TEST(LayoutEngine, NestedTemplates) {
    const PassCase cases[] = {
        // The nested text starts 4 bytes into the value; its body indent is the
        // element's column + 4.
        {"<div z-x=\"  <><p>a</p><p>b</p></>  \"></div>", "<div z-x=\"  <><p>a</p>\n    <p>b</p></>  \"></div>"},
        {"<div>\n  <i z-x=\"<><p>a</p>\n<p>b</p></>\"></i>\n</div>",
         "<div>\n  <i\n    z-x=\"<><p>a</p>\n      <p>b</p></>\"\n  ></i>\n</div>"},
        // The edges of a nested template are its own: a gap there that is not
        // empty becomes a line break, the last at the closing indentation.
        {"  <i z-x=\"<> <p>a</p> </>\"></i>\n", "  <i z-x=\"<>\n      <p>a</p>\n    </>\"></i>\n"},
        // The formatter trims ASCII white space only: a value opening with NBSP
        // is no fragment for it, and the whole value does not parse.
        {"<div z-x=\"\xc2\xa0<>x</>\"></div>",
         "error: nested template parsed in the outer document but not in the formatter: Parse error: "},
    };
    for (const auto& c : cases) {
        std::string got = one_pass(c.text);
        if (c.expected.starts_with("error:")) EXPECT_TRUE(got.starts_with(c.expected)) << c.text << "\n" << got;
        else EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST(LayoutEngine, SpanChecksOfTheTree) {
    std::string text = "<div><p>a</p></div>";
    auto parsed = tp::parse_template(text);
    ASSERT_TRUE(parsed.has_value());
    auto& div = std::get<tp::NodeWithBody>(std::get<tp::Shared<tp::Node>>(parsed->elements[0]).make_mut());
    div.start_tag.is_self_closing = true;  // the text ends in ">" alone
    auto plan = run_layout_pass(text, *parsed);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().message, "start tag delimiter does not match its parser flag");
    EXPECT_EQ(plan.error().range, (ByteSpan{3, 5}));

    div.start_tag.is_self_closing = false;
    div.end_tag.name.set_content("dvi", div.end_tag.name.start_index(), div.end_tag.name.end_index(),
                                 div.end_tag.name.line_col());
    plan = run_layout_pass(text, *parsed);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().message, "end tag name span does not match its source content");
    EXPECT_EQ(plan.error().range, (ByteSpan{15, 18}));

    // A listed comment must hold its source text.
    div.end_tag.name.set_content("div", div.end_tag.name.start_index(), div.end_tag.name.end_index(),
                                 div.end_tag.name.line_col());
    parsed->comments.push_back(tp::Comment{tp::Token{"dvi", 15, 18, {1, 16}}, tp::Token{"dvi", 15, 18, {1, 16}}});
    plan = run_layout_pass(text, *parsed);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().message, "comment span does not match its source content");
    EXPECT_EQ(plan.error().range, (ByteSpan{15, 18}));

    // A template comment that no walk reaches stays unplaced: here one listed
    // for the text but attached to no attribute.
    std::string tagged = "<p title=\"{# c #}\">x</p>";
    auto with_comment = tp::parse_template(tagged);
    ASSERT_TRUE(with_comment.has_value());
    auto& node = std::get<tp::NodeWithBody>(std::get<tp::Shared<tp::Node>>(with_comment->elements[0]).make_mut());
    node.start_tag.attrs[0].comments_mut().clear();
    tp::Token c{"{# c #}", 10, 17, {1, 11}};
    with_comment->comments = {};
    with_comment->comments.push_back(tp::Comment{c, tp::Token{" c ", 12, 15, {1, 13}}});
    plan = run_layout_pass(tagged, *with_comment);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().message, "formatter could not associate 1 template comment(s)");
    EXPECT_EQ(plan.error().range, std::nullopt);

    EXPECT_EQ(column_at("ab\r\ncd\xc3\xa9x", 8).value(), 3u);
    EXPECT_EQ(column_at("ab\xc3\xa9", 3).error().message, "layout position is not valid UTF-8 source");
    EXPECT_EQ(line_suffix_width("ab\xc3\xa9z\nq", 2).value(), 2u);
}

// The deepest text of the form open * k + inner + close * k the parser accepts.
std::string deepest_accepted(const std::string& open, const std::string& inner, const std::string& close) {
    for (std::size_t k = tp::max_template_depth; k > 0; --k) {
        std::string t;
        for (std::size_t i = 0; i < k; ++i) t += open;
        t += inner;
        for (std::size_t i = 0; i < k; ++i) t += close;
        if (tp::parse_template(t)) return t;
    }
    return {};
}

TEST(LayoutEngine, DeepestNesting) {
    // 1,024 nested blocks: the innermost body is broken and indented like a
    // shallow one.
    const std::size_t levels = max_layout_indent / indent_step;
    std::string divs;
    for (std::size_t i = 0; i < levels; ++i) divs += "<div>";
    divs += "x";
    for (std::size_t i = 0; i < levels; ++i) divs += "</div>";
    auto plan = plan_of(divs);
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    // Each body but the innermost (its text is inline) breaks before and after its child.
    ASSERT_EQ(plan->line_breaks.size(), 2 * (levels - 1));
    EXPECT_EQ(plan->line_breaks[levels - 2].indent.column, 2 * (levels - 1));
    EXPECT_EQ(plan->line_breaks[levels - 1].indent.column, 2 * (levels - 2));
    // One more, or as deep as the parser accepts, is refused.
    for (const std::string& deeper : {"<div>" + divs + "</div>", deepest_accepted("<div>", "x", "</div>")}) {
        auto refused = plan_of(deeper);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, FormatErrorKind::Unsupported);
        EXPECT_EQ(refused.error().message, "template nesting is too deep to format");
    }

    // Elements inside two levels of attribute templates (quotes allow no more).
    std::string t;
    for (std::size_t k = tp::max_template_depth; k > 0 && t.empty(); --k) {
        std::string c = "<i z-a=\"<><i z-a='<>";
        for (std::size_t i = 0; i < k; ++i) c += "<b>";
        c += "{# c #}";
        for (std::size_t i = 0; i < k; ++i) c += "</b>";
        c += "</>'></i></>\"></i>";
        if (tp::parse_template(c)) t = c;
    }
    ASSERT_FALSE(t.empty());
    // Inline elements keep their body as written; the tags break around the
    // attribute templates, and the innermost comment is placed.
    const std::string inline_body = t.substr(20, t.size() - 38);
    EXPECT_EQ(one_pass(t), "<i\n  z-a=\"<><i\n      z-a='<>" + inline_body + "</>'\n    ></i></>\"\n></i>");
}

// Asks for a whole pass over another text from inside the pass it serves.
class ReentrantGuard : public TrimmingGuard {
public:
    Result<void, FormatterError> format_attributes(const LayoutContext&, const tp::HtmlStartTag&, const Indent&,
                                                   const ProtectedOverlap&,
                                                   std::vector<SourceEdit>&) const override {
        (void)plan_of("{# fmt: off #}<ul><li  a='1'>x</li></ul>\n<p>y</p>");
        return {};
    }
};

TEST(LayoutEngine, PassesOnOneThreadStayApart) {
    // The memory a thread keeps between passes carries nothing from one to
    // the next: not after a pass that failed halfway, nor into or out of a
    // pass run inside another.
    const std::string plain = "<div><p>a</p>\n<p  b='1'>b</p></div>";
    const std::string disabled = "<div>{# fmt: off #}<p  a='1'>x</p><p>y</p></div>\n<p>z</p>";
    const std::string alone = dump_of(plain), alone_disabled = dump_of(disabled);
    EXPECT_EQ(dump_of("{# fmt: off #}<div><p>a</p>{# fmt: off #}</div>"),
              "error: nested 'fmt: off' directives are not allowed in an inherited disabled scope");
    EXPECT_EQ(dump_of(plain), alone);
    TrimmingGuard trimming;
    ReentrantGuard reentrant;
    EXPECT_EQ(dump_of(disabled, &reentrant), dump_of(disabled, &trimming));
    EXPECT_EQ(dump_of(disabled), alone_disabled);
}

TEST(ProtectedLookup, AgreesWithEveryRangeAsRecorded) {
    // Thousands of ranges in source order, inside earlier ones, reaching over
    // later ones, reversed and empty; answers checked against all of them,
    // and the ranges it gives merged against the merge of all. Without
    // questions every range waits until the merge.
    for (const bool asked : {true, false}) {
        std::mt19937 random(7);
        auto below = [&](std::uint64_t n) { return static_cast<std::uint64_t>(random() % n); };
        const std::uint64_t size = 40000;
        ProtectedLookup lookup(size / 2);  // positions past it are kept apart
        std::vector<ProtectedRange> recorded;
        std::uint64_t cursor = 0;
        for (int step = 0; step < 20000; ++step) {
            ProtectedRange r;
            switch (below(4)) {
                case 0: r.start = cursor; r.end = cursor += 1 + below(4); break;                       // in order
                case 1: r.start = below(size); r.end = r.start + below(3); break;                      // short
                case 2: r.start = below(size); r.end = r.start + below(below(16) == 0 ? 300 : 12); break;  // longer
                default: r.end = below(size); r.start = r.end + below(3); break;                       // reversed, empty
            }
            r.allow_insert_at_end = below(2) == 0;
            lookup.add(r);
            recorded.push_back(r);
            if (!asked || step % 8 != 0) continue;
            for (int q = 0; q < 4; ++q) {
                const std::uint64_t a = below(size + 10), b = a + below(4);
                auto any = [&](auto pred) { return std::ranges::any_of(recorded, pred); };
                ASSERT_EQ(lookup.contains(a, b), any([&](const ProtectedRange& x) { return x.start <= a && b <= x.end; }))
                    << step << " " << a << " " << b;
                ASSERT_EQ(lookup.overlaps(a, b), any([&](const ProtectedRange& x) { return x.start < b && a < x.end; }))
                    << step << " " << a << " " << b;
                ASSERT_EQ(lookup.touches_insertion(a), any([&](const ProtectedRange& x) { return edit_touches(x, a, a); }))
                    << step << " " << a;
            }
        }
        merge_protected_ranges(recorded);
        EXPECT_EQ(lookup.take_merged(), recorded) << asked;
    }
}

TEST(ProtectedLookup, MergesAsTheMergeOfAll) {
    // Ranges inside others, touching, empty and reversed: the flag of a
    // merged range is that of the ranges ending where it ends.
    const std::vector<std::vector<ProtectedRange>> cases = {
        {{0, 5, false}, {3, 5, true}},
        {{0, 5, true}, {5, 9, false}},
        {{0, 5, true}, {2, 4, false}},
        {{4, 9, true}, {0, 9, true}, {2, 9, false}, {12, 12, true}},
        {{6, 6, false}, {0, 6, true}, {8, 3, false}, {10, 7, true}, {3, 12, true}},
        {{20, 30, false}, {2, 1, true}, {0, 5, true}, {25, 40, true}},
    };
    for (const auto& ranges : cases) {
        ProtectedLookup lookup(16);
        for (const ProtectedRange& r : ranges) lookup.add(r);
        std::vector<ProtectedRange> all = ranges;
        merge_protected_ranges(all);
        EXPECT_EQ(lookup.take_merged(), all);
    }
}
