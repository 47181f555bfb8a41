// The guard around the Python formatter: pragma comments, comment records,
// dedent, the wrapper cycle with the built-in formatter, and every message a
// faulty formatter provokes.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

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
    // Asked to, a line inside a string keeps its blanks and sets no indentation.
    EXPECT_EQ(dedent_python_text("  f('''a\n    b''',\n  c)", true), "f('''a\n    b''',\nc)");
    EXPECT_EQ(dedent_python_text("    f('''a\nb''')", true), "f('''a\nb''')");
    EXPECT_EQ(dedent_python_text("  f('''a\n    b''',\n  c)"), "f('''a\n  b''',\nc)");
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

std::string nested(std::size_t brackets, std::string_view inside = "1") {
    return std::string(brackets, '(') + std::string(inside) + std::string(brackets, ')');
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(PythonGuard, FormatsTextsAsDeepAsTheParserReadsThem) {
    // The wrapper's call and pair nest a text one bracket and one level deeper
    // than the template parser's pair: at the parser's limits the text is laid
    // out in that pair alone, or, read bare, in none.
    struct Case {
        std::string text;
        std::uint64_t width;
        std::string want;
    };
    const std::string nots = repeated("not ", 2998) + "x";
    const Case cases[] = {
        // Brackets: 199 take the template parser's pair, 200 only read bare.
        {nested(199), 1000, nested(199)},
        {nested(199), 100, nested(199, "\n  1\n")},
        {nested(200), 1000, nested(200)},
        {nested(198, " 1 "), 1000, nested(198)},
        // Nesting through operators: one level under the parser's limit with
        // its pair, at the limit bare.
        {nots, 100, nots},
        {"not " + nots, 100, "not " + nots},
        {repeated("-", 2998) + "x", 100, repeated("-", 2998) + "x"},
        {repeated("- ", 2999) + "x", 100, repeated("-", 2999) + "x"},
        // Read inside the parser's pair (written across lines).
        {"a +\n" + nested(199), 1000, "a + " + nested(199)},
        // Laid out in lines, which the wrapper's pair can no longer hold: read,
        // and its result, inside the template parser's pair.
        {"a, " + nested(199), 100, "a,\n" + nested(199, "\n  1\n") + ","},
        {"aaaa + " + nested(199), 20, "aaaa\n+ " + nested(199, "\n  1\n")},
        // The later lines of a string keep their blanks.
        {"'''a\n    b''' + " + nested(199), 100, "'''a\n    b'''\n+ " + nested(199, "\n  1\n")},
    };
    for (const Case& c : cases) EXPECT_EQ(formatted(c.text, c.width), c.want) << c.text.substr(0, 20);
}

TEST(PythonGuard, TextsTooDeepForTheParserAreUnsupported) {
    // Past the parser's limits, or where the thread's stack cannot hold what
    // the template parser read, a text is refused as unsupported: no fault of
    // the guard's.
    for (const std::string& text : {nested(201), repeated("not ", 3000) + "x", "a +\n" + nested(200)}) {
        auto r = format_python_expression(text, 100, "\n");
        ASSERT_FALSE(r) << text.substr(0, 20);
        EXPECT_EQ(r.error().kind, FormatErrorKind::Unsupported);
        EXPECT_EQ(r.error().message, "Python expression nesting is too deep to format");
    }
}

// The built-in formatter, refusing for their depth the wrappers that begin
// with `head`.
class RefusesDeepWrappers final : public PythonFormatter {
public:
    explicit RefusesDeepWrappers(std::string_view head) : head_(head) {}
    Result<std::string, PythonRefusal> format_module(std::string_view source, std::uint16_t width,
                                                     std::string_view line_ending) const override {
        if (source.starts_with(head_)) return zelto::unexpected(PythonRefusal{"too deep here", true});
        return builtin_python_formatter().format_module(source, width, line_ending);
    }
    bool refuses_what_the_parser_refuses() const override { return true; }

private:
    std::string_view head_;
};

TEST(PythonGuard, AFormatterRefusingForDepthGetsAShallowerWrapper) {
    auto r = format_python_expression("f(a,b)", 100, "\n", RefusesDeepWrappers("x(("));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, "f(a, b)");
    r = format_python_expression("f(a,b)", 100, "\n", RefusesDeepWrappers(""));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, FormatErrorKind::Unsupported);
}

TEST(PythonGuard, ARefusalForTheThreadsStackIsUnsupported) {
    // The guard reads and lays out a text deeper in the stack than the
    // template parser read it. From a stack too small to read it at all up
    // to ones that hold the whole layout, no refusal is a fault of the guard's.
    struct Run {
        std::string text;
        std::optional<FormatterError> error;
    };
    for (const std::string& text : {repeated("(not ", 190) + "x" + std::string(190, ')'),
                                    "a,\n" + repeated("lambda: (", 199) + "x" + std::string(199, ')')}) {
        std::size_t refused = 0, formatted = 0;
        for (std::size_t size = 192 * 1024; size <= 8192 * 1024 && formatted < 4; size += 8 * 1024) {
            Run run{text, std::nullopt};
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setstacksize(&attr, size);
            pthread_t thread;
            auto body = [](void* p) -> void* {
                auto* r = static_cast<Run*>(p);
                auto laid_out = format_python_expression(r->text, 40, "\n");
                if (!laid_out) r->error = laid_out.error();
                return nullptr;
            };
            ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
            pthread_join(thread, nullptr);
            pthread_attr_destroy(&attr);
            if (!run.error) {
                ++formatted;
                continue;
            }
            ++refused;
            formatted = 0;
            EXPECT_EQ(run.error->kind, FormatErrorKind::Unsupported) << size << ": " << run.error->message;
        }
        // The smallest stack refuses, the large ones format.
        EXPECT_GT(refused, 0u);
        EXPECT_EQ(formatted, 4u);
    }
}

TEST(PythonGuard, RefusesWhatIsNotOneExpression) {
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
