// Python-valued attributes: which attributes are Python, the loop clause, the
// data binding, the quoting check, re-indentation, protected values and the
// z-for messages a faulty formatter provokes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "faulty_formatter.hpp"
#include "formatter/source_text.hpp"
#include "formatter/python_attribute.hpp"

using namespace zelto::formatter;
using zelto::Result;
namespace tp = zelto::template_;

namespace {

tp::Token tok(std::string content, std::uint64_t start) {
    std::uint64_t end = start + content.size();
    return tp::Token{std::move(content), start, end, {1, start + 1}};
}

// One attribute `key=<quote>value<quote>` whose value starts at byte 10.
tp::HtmlAttr attr(std::string key, std::string value, tp::HtmlAttrKind kind = tp::HtmlAttrKind::Static,
                  std::optional<char32_t> quote = U'"') {
    tp::HtmlAttr a;
    a.key = tok(key, 2);
    a.inner_value = tok(value, 10);
    a.quote_char = quote;
    a.kind = kind;
    return a;
}

tp::HtmlStartTag tag(std::string name, tp::HtmlAttr a) {
    tp::HtmlStartTag t;
    t.name = tok(name, 1);
    t.attrs.push_back(std::move(a));
    return t;
}

// The replacement of the one edit made, "-" for none, or the error.
std::string run(const tp::HtmlStartTag& t, std::uint64_t indent = 0, std::string_view source = "",
                std::vector<ProtectedRange> protect = {}, const PythonFormatter& f = builtin_python_formatter()) {
    LayoutContext ctx;
    ctx.source = source;
    ctx.newline = document_newline(source);
    std::vector<SourceEdit> edits;
    auto r = format_python_attribute(ctx, t, Indent{indent}, protect, edits, f);
    if (!r) return "error: " + r.error().message;
    if (edits.empty()) return "-";
    EXPECT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].start, 10u);
    return edits[0].replacement;
}

TEST(PythonAttribute, WhichValuesArePython) {
    using K = tp::HtmlAttrKind;
    struct Case {
        const char* tag;
        tp::HtmlAttr a;
        const char* want;
    };
    const Case cases[] = {
        {"z-for", attr("each", "x  in  items", K::Expression), "x in items"},
        {"li", attr("z-for", "(a,b)  in  pairs", K::Expression), "(a, b) in pairs"},
        {"li", attr("each", "x  in  items"), "-"},  // static, not on a z-for tag
        {"li", attr("z-for", "x in y  # fmt: skip", K::Expression), "-"},
        {"div", attr("z-if", "a==b", K::Expression), "a == b"},
        {"div", attr("#z-key", "item.id+1", K::Meta), "item.id + 1"},
        // Names compare exactly, as the parser compares them: what it keeps as
        // text stays as written, Python or not.
        {"z-for", attr("EACH", "x  in  items"), "-"},
        {"li", attr("Z-for", "x  in  items"), "-"},
        {"p", attr("#Z-key", "0<~-fok `ach"), "-"},
        {"div", attr("z-if", "a==b  # fmt: skip", K::Expression), "-"},
        {"div", attr("class", "a==b", K::Static), "-"},
        // Quoting: unquoted values take no blank, quoted ones no bare quote.
        {"div", attr("z-if", "a==b", K::Expression, std::nullopt), "-"},
        {"div", attr("z-if", "f(a)", K::Expression, std::nullopt), "f(a)"},
        {"div", attr("z-if", "x=='y\"'", K::Expression), "-"},
        {"div", attr("z-if", "x=='y'", K::Expression, U'\''), "-"},
        {"div", attr("z-if", "x==\"y\\\"\"", K::Expression, U'"'), "-"},
        // A line break other than the document's, which the layout would
        // rewrite inside the string, leaves the value as written.
        {"div", attr("z-if", "'''a\rb'''+c", K::Expression), "-"},
        {"li", attr("z-for", "x  in  '''a\r\nb'''", K::Expression), "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(tag(c.tag, c.a)), c.want) << c.tag << " " << c.a.key.content;
}

std::string nested(std::size_t brackets, std::string_view inside) {
    return std::string(brackets, '(') + std::string(inside) + std::string(brackets, ')');
}

TEST(PythonAttribute, ValuesAsDeepAsTheParserReadsThem) {
    // A loop clause stands in the parser's wrapper "(None for ...)": formatted
    // in it alone, its brackets may reach the parser's limit.
    using K = tp::HtmlAttrKind;
    std::string nots;
    for (int i = 0; i < 2998; ++i) nots += "not ";
    struct Case {
        const char* tag;
        tp::HtmlAttr a;
        std::string want;
    };
    const Case cases[] = {
        {"z-for", attr("each", "v  in " + nested(199, "x"), K::Expression), "v in " + nested(199, "\n      x\n    ")},
        {"z-for", attr("each", "v in a if not " + nots + " x", K::Expression), "v in a\n    if not " + nots + "x"},
        {"li", attr("z-for", nested(199, "v") + " in  a", K::Expression), nested(199, "\n      v\n    ") + " in a"},
        {"div", attr("z-if", nested(199, "a+b"), K::Expression), nested(199, "\n    a + b\n  ")},
        // Laid out in lines, which a pair more would take past the limit.
        {"div", attr("#z-key", "a,  " + nested(199, "b"), K::Meta), "a,\n  " + nested(199, "\n    b\n  ") + ","},
    };
    for (const Case& c : cases) EXPECT_EQ(run(tag(c.tag, c.a)), c.want) << c.tag << " " << c.a.key.content;
}

TEST(PythonAttribute, QuoteAfterBackslashes) {
    // The check counts the backslashes before a quote character: odd escapes it.
    tp::HtmlAttr a = attr("z-if", "a", tp::HtmlAttrKind::Expression);
    // A formatter that puts the text of the test in place of the expression.
    struct Fixed final : PythonFormatter {
        std::string out;
        Result<std::string, PythonRefusal> format_module(std::string_view, std::uint16_t,
                                                         std::string_view) const override {
            return out;
        }
    };
    Fixed f;
    f.out = "x((a))\n";
    EXPECT_EQ(run(tag("div", a), 0, "", {}, f), "a");
}

TEST(PythonAttribute, DataBinding) {
    auto fill = [](std::vector<std::pair<std::string, std::string>> fields, std::optional<std::string> rest,
                   std::optional<std::string> whole = std::nullopt) {
        tp::HtmlAttr a = attr("data", "{ ignored }");
        tp::FillDataPattern p;
        for (auto& [s, t] : fields) p.fields.push_back({tok(s, 0), tok(t, 0)});
        if (rest) p.rest = tok(*rest, 0);
        if (whole) p.whole = tok(*whole, 0);
        a.fill_data_pattern_mut() = std::move(p);
        return tag("z-fill", std::move(a));
    };
    EXPECT_EQ(run(fill({{"a", "a"}, {"b", "c"}}, "rest")), "{a, b as c, **rest}");
    EXPECT_EQ(run(fill({{"a", "a"}}, std::nullopt, "whole")), "whole");
    EXPECT_EQ(run(fill({}, std::nullopt)), "{}");
    // Budget 100 - (indent + 5 + 4): the one-line form of 92 characters fits at
    // indent 0 and no longer at indent 1; the items then stand one per line.
    std::string longname(80, 'n');
    auto t = fill({{longname, longname}, {"bb", "bb"}}, std::nullopt);  // "{" + 80 + ", bb}" = 86
    EXPECT_EQ(run(t, 5), "{" + longname + ", bb}");
    // Every line after the first moves to the tag's indentation + 2.
    EXPECT_EQ(run(t, 6), "{\n" + std::string(10, ' ') + longname + ",\n" + std::string(10, ' ') + "bb,\n" +
                             std::string(8, ' ') + "}");
    tp::HtmlAttr plain = attr("data", "x");
    EXPECT_EQ(run(tag("z-fill", plain)), "-");  // no parsed binding
}

TEST(PythonAttribute, ReindentsAndRespectsProtectedRanges) {
    tp::HtmlAttr a = attr("z-if", "function_name(argument_one, argument_two, argument_three)", tp::HtmlAttrKind::Expression);
    // Budget 100 - (60 + 5 + 4) = 31.
    EXPECT_EQ(run(tag("div", a), 60, "<div>\r\n"),
              "function_name(\r\n" + std::string(64, ' ') + "argument_one,\r\n" + std::string(64, ' ') +
                  "argument_two,\r\n" + std::string(64, ' ') + "argument_three,\r\n" + std::string(62, ' ') + ")");
    EXPECT_EQ(run(tag("div", a), 0, "", {ProtectedRange{5, 11, false}}), "-");
    EXPECT_NE(run(tag("div", a), 0, "", {ProtectedRange{0, 10, false}}), "-");  // touching is not overlapping
    // A key so long that the budget falls below zero: formatted at budget 0.
    tp::HtmlAttr wide = attr(std::string(120, 'k'), "f(a)", tp::HtmlAttrKind::Expression);
    EXPECT_EQ(run(tag("div", wide)), "f(\n    a\n  )");
}


TEST(PythonAttribute, LoopClauseFaults) {
    struct Case {
        const char* clause;
        std::function<std::string(std::string)> fault;
        const char* message;
    };
    auto same = [](std::string s) { return s; };
    const Case cases[] = {
        {"x in", same, "error: Zelto accepted a z-for clause that the formatter provider rejected: "
                       "invalid syntax at byte range 15..16"},
        // The guard of the expression refuses a dropped keyword first.
        {"x in y", [](std::string s) { return replaced(s, "for ", ""); },
         "error: Python expression provider returned invalid syntax: invalid syntax at byte range 7..8"},
        {"x in y", [](std::string s) { return replaced(s, "y", "z"); },
         "error: Python expression provider changed the expression syntax tree"},
        {"x in y", [](std::string s) { return replaced(s, "None", "None  # c\n"); },
         "error: Python expression provider changed Python comments"},
    };
    for (const Case& c : cases) {
        FaultyFormatter f(c.fault);
        EXPECT_EQ(run(tag("z-for", attr("each", c.clause, tp::HtmlAttrKind::Expression)), 0, "", {}, f), c.message)
            << c.clause;
    }
}

}  // namespace
