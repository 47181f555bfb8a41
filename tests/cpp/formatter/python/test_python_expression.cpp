// The guard around the Python formatter: pragma comments, comment records,
// dedent, the wrapper cycle with the built-in formatter, and every message a
// faulty formatter provokes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "faulty_formatter.hpp"
#include "formatter/python_expression.hpp"

using namespace zelto::formatter;
using zelto::Result;
namespace py = zelto::platform::python;

namespace {

std::string formatted(std::string_view text, std::uint64_t width = 100, std::string_view newline = "\n") {
    auto r = format_python_expression(text, width, newline);
    return r ? *r : "error: " + r.error().message;
}

TEST(PythonGuard, SuppressionPragmas) {
    struct Case {
        const char* text;
        bool pragma;
    };
    const Case cases[] = {
        {"a  # fmt: skip", true},      {"a  # fmt:off", true},         {"a  #  fmt:\ton \f", true},
        {"a  # yapf: disable", true},  {"a  # yapf:enable", true},     {"a  # noqa # fmt: skip", true},
        {"a  # fmt: off because", false}, {"a  # FMT: SKIP", false},   {"a  # fmt: skipped", false},
        {"a  # noqa # fmt: off", false}, {"a  # yapf : disable", false}, {"a  # fmt : skip", false},
        {"a +", false},  // does not parse
    };
    for (const Case& c : cases) EXPECT_EQ(python_has_suppression_comment(c.text), c.pragma) << c.text;
}

TEST(PythonGuard, CommentRecords) {
    auto parsed = py::parse_expression_lenient("f(a,  # one\n  # two\n  b)  #three ");
    ASSERT_TRUE(parsed);
    auto got = collect_python_comments(parsed->source, parsed->tokens);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (PythonComment{"one", "Comma:,", "Name:b", true}));
    EXPECT_EQ(got[1], (PythonComment{"two", "Comma:,", "Name:b", false}));
    EXPECT_EQ(got[2], (PythonComment{"three", "Rpar:)", std::nullopt, true}));
    auto lone = py::parse_expression_lenient("# head\nx");
    ASSERT_TRUE(lone);
    EXPECT_EQ(collect_python_comments(lone->source, lone->tokens)[0], (PythonComment{"head", std::nullopt, "Name:x", false}));
}

TEST(PythonGuard, Dedent) {
    EXPECT_EQ(dedent_python_text("\n\n    a\r\n      b\r  \n    c\n\n"), "a\n  b\n  \nc");
    EXPECT_EQ(dedent_python_text("  a\n\tb"), " a\nb");  // a tab counts as one byte of indentation
    EXPECT_EQ(dedent_python_text("   \n  "), "   \n  ");
}

TEST(PythonGuard, FormatsThroughTheWrapper) {
    struct Case {
        const char* text;
        std::uint64_t width;
        const char* want;
    };
    const Case cases[] = {
        {"a+b", 100, "a + b"},
        {" a ", 100, "a"},  // attribute values arrive untrimmed
        {"(a+b)", 100, "(a + b)"},  // only the wrapper's own pair goes
        {"(x for x in y)", 100, "(x for x in y)"},  // the inside does not parse alone
        {"a, b", 100, "a, b"},
        {"f(aaaa, bbbb)", 0, "f(\n  aaaa,\n  bbbb,\n)"},
        {"aaaa + bbbb", 6, "(\n  aaaa\n  + bbbb\n)"},  // split lines need the wrapper's pair
        {"f(a,  # note\n b)", 100, "f(\n  a,  # note\n  b,\n)"},
        {"f( a )  # fmt: skip", 100, "f( a )  # fmt: skip"},
        {"f( a )  # fmt: off because", 100, "f(a)  # fmt: off because"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatted(c.text, c.width), c.want) << c.text;
    EXPECT_EQ(formatted("f(aaaa, bbbb)", 0, "\r\n"), "f(\n  aaaa,\n  bbbb,\n)");
    EXPECT_EQ(formatted("f(a\r\n, b)", 100, "\r"), "f(a, b)");
}

TEST(PythonGuard, LaidOutNamesAsThePrinterWritesThem) {
    // Names written as the built-in printer writes them are returned without
    // printing; the printer itself (reached through a pass-through formatter)
    // must agree, at every width around the name's length.
    const FaultyFormatter printer([](std::string out) { return zelto::Result<std::string, std::string>(out); });
    const char* texts[] = {"a", " page.title ", "release.date.year", "\tloop_index\n", "match.type._",
                           "a . b", "a.b  # c", "aaaaaaaaaaaaaaaaaaaa.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.cccccccccccccccc"};
    for (const char* text : texts)
        for (std::uint64_t width = 0; width < 80; ++width)
            for (std::string_view newline : {"\n", "\r\n"}) {
                auto ours = format_python_expression(text, width, newline);
                auto printed = format_python_expression(text, width, newline, printer);
                ASSERT_TRUE(ours && printed) << text << " " << width;
                EXPECT_EQ(*ours, *printed) << text << " " << width;
            }
}

TEST(PythonGuard, RefusesWhatIsNotOneExpression) {
    // Parses alone, but not with the wrapper's two brackets around it.
    std::string deep = std::string(199, '(') + "1" + std::string(199, ')');
    EXPECT_EQ(formatted(deep), "error: Python expression wrapper failed to parse: too many nested parentheses at byte "
                               "range 202..203");
    EXPECT_EQ(formatted("f(a"), "error: Zelto accepted a Python expression that the formatter provider rejected: "
                                "'(' was never closed at byte range 1..2");
    EXPECT_EQ(formatted("a b"), "error: Zelto accepted a Python expression that the formatter provider rejected: "
                                "invalid syntax at byte range 2..3");
}


TEST(PythonGuard, EveryFaultOfTheFormatterIsRefused) {
    struct Case {
        const char* text;
        std::function<Result<std::string, std::string>(std::string)> fault;
        const char* message;
    };
    const Case cases[] = {
        {"a", [](std::string) -> Result<std::string, std::string> { return zelto::unexpected(std::string("boom")); },
         "Python provider failed: boom"},
        {"a", [](std::string s) -> Result<std::string, std::string> { return s.substr(1); },
         "Python expression provider changed its wrapper structure"},
        {"a", [](std::string s) -> Result<std::string, std::string> { return replaced(s, "a", "a +"); },
         "Python expression provider returned invalid syntax: invalid syntax at byte range 4..5"},
        {"a + b", [](std::string s) -> Result<std::string, std::string> { return replaced(s, "+", "-"); },
         "Python expression provider changed the expression syntax tree"},
        {"f(a,  # c\n b)",
         [](std::string s) -> Result<std::string, std::string> { return replaced(s, ",  # c\n", ",\n# c\n"); },
         "Python expression provider changed Python comments"},
        {"f(a,  # c\n b)", [](std::string s) -> Result<std::string, std::string> { return replaced(s, "# c", "# d"); },
         "Python expression provider changed Python comments"},
        {"[x for x in y]", [](std::string s) -> Result<std::string, std::string> { return replaced(s, "for x in", "x in"); },
         "Python expression provider returned invalid syntax: expected ']' at byte range 4..5"},
    };
    for (const Case& c : cases) {
        FaultyFormatter faulty(c.fault);
        auto r = format_python_expression(c.text, 100, "\n", faulty);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
        EXPECT_EQ(r.error().kind, FormatErrorKind::Invariant);
        EXPECT_FALSE(r.error().range);
    }
}

}  // namespace
