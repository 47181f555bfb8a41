#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formatter/embedded_text.hpp"

using namespace zelto::formatter;

namespace {

constexpr auto Js = EmbeddedLanguage::JavaScript;
constexpr auto Css = EmbeddedLanguage::Css;

struct TextCase {
    std::string_view input;
    std::string_view expected;
};

TEST(EmbeddedText, Dedent) {
    const TextCase cases[] = {
        {"\n\n    a\n      b\n\n", "a\n  b"},
        {"  a\r\n\tb", " a\nb"},  // TAB and SPACE count one byte each
        {"x\ry\r\n\rz", "x\ny\n\nz"},
        {" \n\t\n  ", ""},
        {"", ""},
        {"    a\n  \n    b", "a\n  \nb"},        // shorter inner blank line unchanged
        {"    a\n      \n    b", "a\n  \nb"},      // longer one loses the common bytes
        {"  a\n\n  b\n", "a\n\nb"},
        {"\xC2\xA0" "a\n  b", "\xC2\xA0" "a\n  b"},  // NO-BREAK SPACE is content
        {"  \xC2\xA0\xC2\xA0\n  b", "\xC2\xA0\xC2\xA0\nb"},
        {"\x0B" "a\n b", "\x0B" "a\n b"},  // VT is no white space here
        {"\f\n  a", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(dedent_embedded_body(c.input), c.expected) << c.input;
}

struct ScanCase {
    std::string_view text;
    EmbeddedLanguage language;
    bool finding;
};

TEST(EmbeddedText, JavaScriptScan) {
    const ScanCase cases[] = {
        // strings
        {"a = 'x\\\ny'", Js, true},
        {"a = 'x\\\r\ny'", Js, true},
        {"a = \"x\ny\"", Js, true},
        {"a = 'x\xE2\x80\xA8y'", Js, true},
        {"a = 'x\\\xE2\x80\xA9y'", Js, true},
        {"a = 'it\\'s'\nb = 1", Js, false},
        {"a = 'unclosed", Js, false},
        // template literals
        {"a = `x\ny`", Js, true},
        {"a = `a${b}c`", Js, false},
        {"a = `a${b\n}c`", Js, true},
        {"a = `a${`b`}c`", Js, true},
        {"a = `a${b // c\n}`", Js, true},
        {"a = `a${ {x: 1}.x }c`;\nb()", Js, false},
        {"a = `a${f({})}`;\nb", Js, false},
        {"a = `a${b", Js, true},           // end inside a substitution
        {"a = `abc", Js, false},           // end inside the literal
        {"a = `a${/x\n/}`", Js, true},     // regex reaching a break inside a substitution
        {"a = `\\`\n`", Js, true},
        // comments
        {"// x ' \" `\nf()", Js, false},
        {"/* one\ntwo */", Js, true},
        {"/* one two */\nf()", Js, false},
        {"/* unclosed\n", Js, true},
        {"/* unclosed", Js, false},
        {"/*/ x */ f()", Js, false},
        {"/* a \xE2\x80\xA8 */", Js, true},
        // regular expressions and divisions
        {"return /'/.test(s)", Js, false},
        {"x = a / b + 'c'", Js, true},
        {"x = a / b", Js, false},
        {"x = a / b\ny = 'c'", Js, false},
        {"x = a / b\xE2\x80\xA8y = 'c'", Js, false},
        {"x = /'/g; y = 1", Js, false},
        {"x = /[/']/.test(s)", Js, false},
        {"x = /\\/'/", Js, false},
        {"f(/'/)", Js, false},
        {"x = y.return / 2 + 'c'", Js, true},   // a word after '.' is no keyword
        {"typeof /'/", Js, false},
        {"x = 1 / 2 + 'c'", Js, true},          // after a number: division
        {"x = 1.5e3 / 2 + 'c'", Js, true},
        {"x = a[0] / 2 + 'c'", Js, true},       // after ']': division
        {"x = (a) / 2 + 'c'", Js, true},
        {"x = a++ / 2 + 'c'", Js, true},        // "++" keeps the division
        {"x = ++ /'/.source", Js, false},       // "++" keeps regex_allowed
        {"x = a.# / 2 + 'c'", Js, true},
        {"x = \xC3\xA9 / 2 + 'c'", Js, true},  // non-ASCII clears regex_allowed
        {"x = 'a' / 2 + 'c'", Js, true},        // after a string: division
        {"x = `a` / 2 + 'c'", Js, true},
        {"x = /a/ / 2 + 'c'", Js, true},        // after a regex: division
        {"x = $a / 2 + 'c'", Js, true},
        {"x = _ / 2 + 'c'", Js, true},
        {"x = a\n/'/.test(s)", Js, true},       // line breaks keep the flags
        {"}\n/'/.test(s)", Js, true},
        {"{\n/'/.test(s)", Js, false},
        {"x = 0\n", Js, false},
        {"", Js, false},
        {"\x0B/'/.test(s)", Js, true},          // VT clears regex_allowed
    };
    for (const auto& c : cases)
        EXPECT_EQ(contains_unsafe_multiline_token(c.text, c.language), c.finding) << c.text;
}

TEST(EmbeddedText, CssScan) {
    const ScanCase cases[] = {
        {"a { content: 'x\\\ny' }", Css, true},
        {"a { content: \"x\ny\" }", Css, true},
        {"a { content: 'x\xE2\x80\xA8y' }", Css, false},
        {"a {\n  color: red;\n}\n", Css, false},
        {"/* one\ntwo */", Css, true},
        {"/* unclosed\n", Css, true},
        {"/* unclosed", Css, false},
        {"a { b: c \\\n d }", Css, true},
        {"a { b: '\\'' }\nb {}", Css, false},
        {"a { b: '/*' }\nb {}", Css, false},
        {"a { b: 'unclosed", Css, false},
        {"a { b: `x\ny` }", Css, false},  // backticks are ordinary in CSS
        {"// x\ny", Css, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contains_unsafe_multiline_token(c.text, c.language), c.finding) << c.text;
}

TEST(EmbeddedText, Sentinels) {
    const ScanCase cases[] = {
        {"@CHARSET \"utf-8\";", Css, true},
        {"@charset \"utf-8\";", Css, true},
        {"@charse", Css, false},
        {" @charset", Css, false},
        {"#!/usr/bin/env node\nf()", Js, true},
        {"#!", Css, false},
        {"@charset", Js, false},
        {"\xEF\xBB\xBF" "a", Js, true},
        {"\xEF\xBB\xBF" "a", Css, true},
        {"\xEF\xBB", Css, false},
        {"", Js, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(starts_with_position_sentinel(c.text, c.language), c.finding) << c.text;
}

TEST(EmbeddedText, Reindent) {
    EXPECT_EQ(reindent_embedded_output("a\n\nb", 4, "\n"), "\n    a\n    \n    b\n  ");
    EXPECT_EQ(reindent_embedded_output("  a();\r\n  b();\r\n", 2, "\r\n"), "\r\n  a();\r\n  b();\r\n");
    EXPECT_EQ(reindent_embedded_output("x", 0, "\r"), "\rx\r");
    EXPECT_EQ(reindent_embedded_output("x", 1, "\n"), "\n x\n");
    // After the blanks of a line indented by tabs.
    EXPECT_EQ(reindent_embedded_output("a\nb", 3, "\n", "\t"), "\n\t  a\n\t  b\n\t");
    EXPECT_EQ(reindent_embedded_output(" \n\t\n", 4, "\n"), "");
    EXPECT_EQ(reindent_embedded_output("", 4, "\n"), "");
}

// One-line scripts with many divisions read each byte a bounded number of
// times: a long line of divisions with no quote after them on their line
// stays a plain "no finding" however far the quote before them lies.
TEST(EmbeddedText, DivisionsOnOneLongLine) {
    std::string text = "s = 'a';";
    for (int k = 0; k < 20000; ++k) text += "x = a / b / c;";
    EXPECT_FALSE(contains_unsafe_multiline_token(text, Js));
    text += "\ny = 'q'";
    EXPECT_FALSE(contains_unsafe_multiline_token(text, Js));
    text.insert(text.size() - 9, "'");
    EXPECT_TRUE(contains_unsafe_multiline_token(text, Js));
}

}  // namespace
