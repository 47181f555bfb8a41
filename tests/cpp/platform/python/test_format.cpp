// Formatter: exact layouts per style rule (each output is also checked to be a
// fixed point), comments, line endings, errors and deep input; the lenient
// expression entry point.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

#include "platform/python/format.hpp"

using namespace zelto::platform::python;

namespace {

struct Case {
    const char* src;
    std::size_t width;
    const char* want;
};

std::string format(std::string_view src, std::size_t width, std::string_view line_ending = "\n") {
    FormatOptions o;
    o.line_width = width;
    o.line_ending = line_ending;
    auto r = format_module(src, o);
    return r ? *r : "error: " + error_text(r.error());
}

void check(const Case* cases, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        std::string got = format(c.src, c.width);
        EXPECT_EQ(got, c.want) << "input: " << c.src;
        if (got.rfind("error: ", 0) != 0) {
            EXPECT_EQ(format(got, c.width), got) << "not a fixed point: " << got;
        }
    }
}

TEST(PythonFormat, OneLineWhenItFits) {
    const Case cases[] = {
        {"f( a ,b )", 88, "f(a, b)\n"},
        {"x  =  1" /* not an expression statement */, 88, "error: invalid syntax at byte range 3..4"},
        {"a+b*c-d", 88, "a + b * c - d\n"},
        {"[ 1,2 ]; { 'a' :b }", 88, "[1, 2]; {'a': b}\n"},
        {"f(a)(b)[c] . d", 88, "f(a)(b)[c].d\n"},
        {"not(a)or -b and ~ c", 88, "not (a) or -b and ~c\n"},
        {"a if b else c", 88, "a if b else c\n"},
        {"a not in b is not c", 88, "a not in b is not c\n"},
        {"lambda x , *a , y=1 , **k : x", 88, "lambda x, *a, y=1, **k: x\n"},
        {"lambda : 0", 88, "lambda: 0\n"},
        {"f(* a, ** k, key = 1)", 88, "f(*a, **k, key=1)\n"},
        {"[x for x in y if x async for z in w]", 88, "[x for x in y if x async for z in w]\n"},
        {"(y:=f(x))", 88, "(y := f(x))\n"},
        {"await  x;(yield)", 88, "await x; (yield)\n"},
        {"1 .real + 1.5.real", 88, "1 .real + 1.5.real\n"},
    };
    check(cases, std::size(cases));
}

TEST(PythonFormat, PowerAndSliceSpacing) {
    const Case cases[] = {
        {"x ** 2 + a.b ** -c + f(x) ** 2 + x ** f(y) + (-1) ** n + 5 ** x[0]", 88,
         "x**2 + a.b**-c + f(x) ** 2 + x ** f(y) + (-1) ** n + 5 ** x[0]\n"},
        {"a[1 : 2] + a[x:y:z] + a[-1 :] + a[::2]", 88, "a[1:2] + a[x:y:z] + a[-1:] + a[::2]\n"},
        {"a[x+1 :] + a[: f(y)] + a[lo+1:hi, ::f(s)] + a[b.c:d]", 88,
         "a[x + 1 :] + a[: f(y)] + a[lo + 1 : hi, :: f(s)] + a[b.c : d]\n"},
        {"a[1:2, x]", 88, "a[1:2, x]\n"},
    };
    check(cases, std::size(cases));
}

TEST(PythonFormat, NumbersTakeTheirCaseStringsKeepTheirBytes) {
    const Case cases[] = {
        {"0XABCdef + 0O17 + 0B1 + 1E5 + 10J + 0xabc + 1_000", 88,
         "0xABCDEF + 0o17 + 0b1 + 1e5 + 10j + 0xABC + 1_000\n"},
        {"Rb'\\x' + U\"a\" + f'{x!r:>{w}}' + '''a\nb'''", 88, "Rb'\\x' + U\"a\" + f'{x!r:>{w}}' + '''a\nb'''\n"},
    };
    check(cases, std::size(cases));
}

TEST(PythonFormat, SplitsAtTheLastOpeningBracketThenAtDelimiters) {
    const Case cases[] = {
        // The body fits on its own line: it stays whole.
        {"function_name(argument_one, argument_two)", 30,
         "function_name(\n  argument_one, argument_two\n)\n"},
        // It does not: one element per line and a trailing comma.
        {"function_name(argument_one, argument_two)", 20,
         "function_name(\n  argument_one,\n  argument_two,\n)\n"},
        // Operators lead the continuation lines; a lower-priority part splits further.
        {"f(aaaa + bbbb * cccc - dddd)", 12, "f(\n  aaaa\n  + bbbb\n  * cccc\n  - dddd\n)\n"},
        {"f(aaaa and bbbb or not cccc)", 12, "f(\n  aaaa\n  and bbbb\n  or not cccc\n)\n"},
        {"f(aaaa if bbbb else cccc)", 12, "f(\n  aaaa\n  if bbbb\n  else cccc\n)\n"},
        {"f(a == bbbbbbbbbb in cccc)", 12, "f(\n  a\n  == bbbbbbbbbb\n  in cccc\n)\n"},
        {"f('aaaa' 'bbbb' 'cccc')", 12, "f(\n  'aaaa'\n  'bbbb'\n  'cccc'\n)\n"},
        {"[xxxx for xxxx in yyyy if zzzz]", 16, "[\n  xxxx\n  for xxxx in yyyy\n  if zzzz\n]\n"},
        // Commas of lambda parameters and comprehension targets never split.
        {"f(lambda aaa, bbb: aaa, ccc)", 14, "f(\n  lambda aaa, bbb: aaa,\n  ccc,\n)\n"},
        {"[k for kkkk, vvvv in d]", 12, "[\n  k\n  for kkkk, vvvv in d\n]\n"},
        // Earlier brackets stay whole while the line up to the last one fits.
        {"first(a)(second_argument, third)", 24,
         "first(a)(\n  second_argument, third\n)\n"},
        {"outer(inner(alpha, beta), gamma)", 24,
         "outer(\n  inner(alpha, beta),\n  gamma,\n)\n"},
        // A sole parenthesised argument hugs its call's bracket.
        {"x((aaaa, bbbb, cccc))", 12, "x((\n  aaaa,\n  bbbb,\n  cccc,\n))\n"},
        // Nothing splits outside brackets, and empty brackets never split.
        {"aaaa + bbbb + f()", 4, "aaaa + bbbb + f()\n"},
        {"f(a)", 0, "f(\n  a\n)\n"},
    };
    check(cases, std::size(cases));
}

TEST(PythonFormat, MagicTrailingComma) {
    const Case cases[] = {
        {"f(a,)", 88, "f(\n  a,\n)\n"},
        {"[1, 2,]", 88, "[\n  1,\n  2,\n]\n"},
        {"{'a': 1,}", 88, "{\n  'a': 1,\n}\n"},
        // A one-element tuple and a one-element subscript tuple keep their comma on one line.
        {"(a,) + x[a,]", 88, "(a,) + x[a,]\n"},
        {"((a, b,),)", 88, "(\n  (\n    a,\n    b,\n  ),\n)\n"},
        {"x[a, b,]", 88, "x[\n  a,\n  b,\n]\n"},
    };
    check(cases, std::size(cases));
}

TEST(PythonFormat, CommentsStayBetweenTheSameTokens) {
    const Case cases[] = {
        {"f(a, b)  # note", 88, "f(a, b)  # note\n"},
        {"f(a,  # after a\n  b)", 88, "f(\n  a,  # after a\n  b,\n)\n"},
        {"[  # first\n a]", 88, "[  # first\n  a\n]\n"},
        {"[\n# own line\na, b]", 88, "[\n  # own line\n  a, b\n]\n"},
        // No comma may come between the last element and its comment.
        {"[a,\n b  # last\n]", 88, "[\n  a,\n  b  # last\n]\n"},
        {"[a,\n b\n # closing\n]", 88, "[\n  a,\n  b\n  # closing\n]\n"},
        // A comment before a comma keeps the comma after it.
        {"f(a  # c\n , b)", 88, "f(\n  a  # c\n  ,\n  b,\n)\n"},
        {"f(  # c\n)", 88, "f(  # c\n)\n"},
        // Inside a doubled pair, a body ending in a comment keeps its top level whole.
        {"x((aaaa + bbbb  # c\n))", 4, "x((\n  aaaa + bbbb  # c\n))\n"},
        {"x((aaaa + f(bbbb)\n# c\n))", 4, "x((\n  aaaa + f(\n    bbbb\n  )\n  # c\n))\n"},
        // ... and a body holding a multi-line literal is not indented.
        {"x((f(a, '''\n  s''')))", 4, "x((\nf(\n  a,\n  '''\n  s''',\n)\n))\n"},
        {"x((# c\naaaa + bbbb))", 4, "x((  # c\n  aaaa + bbbb\n))\n"},
        {"x((\n# c\naaaa + bbbb))", 4, "x((\n  # c\n  aaaa + bbbb\n))\n"},
        // Text as written, trailing blanks dropped; numbers beside a comment keep their case.
        {"f(#x   \n 0XAB)", 88, "f(  #x\n  0XAB\n)\n"},
        // Comment lines and blank lines between statements (at most two kept).
        {"# head\na\n\n\n\n# mid\nb  # tail\n", 88, "# head\na\n\n\n# mid\nb  # tail\n"},
    };
    check(cases, std::size(cases));
}

TEST(PythonFormat, LineEndingsAndEmptyInput) {
    EXPECT_EQ(format("f(a,)\r\nb", 88, "\r\n"), "f(\r\n  a,\r\n)\r\nb\r\n");
    EXPECT_EQ(format("f(a,)\rb", 88, "\r"), "f(\r  a,\r)\rb\r");
    EXPECT_EQ(format("", 88), "");
    EXPECT_EQ(format("\n\n  \n", 88), "");
}

TEST(PythonFormat, ErrorsAndDeepInput) {
    EXPECT_EQ(format("f(a", 88), "error: '(' was never closed at byte range 1..2");
    EXPECT_EQ(format("a b", 88), "error: invalid syntax at byte range 2..3");
    EXPECT_EQ(format(std::string(100000, '('), 88).rfind("error: too many nested parentheses", 0), 0u);
    // The deepest nesting the parser takes formats without exhausting the stack.
    std::string deep = std::string(max_bracket_depth, '[') + std::string(max_bracket_depth, ']');
    EXPECT_EQ(format(deep, 1000), deep + "\n");
    std::string split = format(deep, 0);
    EXPECT_EQ(format(split, 0), split);
    std::string unary(2900, '-');
    unary += "x";
    EXPECT_EQ(format(unary, 88), unary + "\n");
}

TEST(PythonFormat, DeepInputOnASmallStack) {
    // Every bracket level holds nearly every delimiter priority: the deepest layout.
    std::string deep;
    for (std::size_t i = 0; i + 1 < max_bracket_depth; ++i)
        deep += "[a if d else e or f and not g < h | i ^ j & k << l + m * n ** o(p), 's' 't', ";
    deep += "x" + std::string(max_bracket_depth - 1, ']');
    struct Run {
        std::string text, result;
    } run{deep, ""};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    auto body = [](void* p) -> void* {
        auto* r = static_cast<Run*>(p);
        r->result = format(r->text, 40);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    // The parser or the layout may run out of room first: either way an orderly error.
    bool refused = run.result.rfind("error: expression nested too deeply at byte range ", 0) == 0 ||
                   run.result.rfind("error: too deeply nested to format at byte range ", 0) == 0;
    EXPECT_TRUE(refused || run.result.rfind("[\n", 0) == 0) << run.result.substr(0, 200);
}

TEST(PythonFormat, IdentityIsNameVersionAndBuild) {
    EXPECT_EQ(PYTHON_PROVIDER_IDENTITY.size(), 22u);
    EXPECT_EQ(PYTHON_PROVIDER_IDENTITY.rfind("zelto-pyfmt@", 0), 0u);
}

TEST(PythonLenientExpression, AcceptsBlanksLinesAndCommentsAround) {
    const char* accepted[] = {" x ", "# c\n  x\n", "a  # note\n", "\n\n  a +\\\n b\n\n", "\r\n x\r\n", "\r x\r",
                              "\t(a,\n b)\n# end", " a\n  ", "\n  (\n    a\n  )\n    ", "a\n   \n"};
    for (const char* src : accepted) EXPECT_TRUE(parse_expression_lenient(src)) << src;
    const char* refused[] = {"", "  # only a comment\n", " x\n y", "x\n  y", "x y", "a\n  b\n  "};
    for (const char* src : refused) EXPECT_FALSE(parse_expression_lenient(src)) << src;
    // The strict entry point still refuses the leading indent.
    EXPECT_FALSE(parse_expression(" x"));
}

}  // namespace
