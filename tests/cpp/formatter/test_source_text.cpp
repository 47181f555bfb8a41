#include <gtest/gtest.h>

#include <string>

#include "formatter/error.hpp"
#include "formatter/source_text.hpp"
#include "template/parser/parser.hpp"

using namespace zelto::formatter;

TEST(SourceText, DocumentNewlineFollowsTheFirstLineBreak) {
    struct Case {
        std::string text, newline;
    } cases[] = {
        {"", "\n"},           {"abc", "\n"},          {"a\rb\nc", "\r"},    {"a\r", "\r"},
        {"a\r\nb\r", "\r\n"}, {"a\nb\r\n", "\n"},     {"\r\n", "\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(document_newline(c.text), c.newline) << c.text;
}

TEST(SourceText, NormalizeNewlines) {
    NormalizedText n = normalize_newlines("a\r\r\nb\r");
    EXPECT_EQ(n.view(), "a\n\nb\n");
    EXPECT_TRUE(n.is_copy());

    std::string lf_only = "a\nb\n";
    NormalizedText same = normalize_newlines(lf_only);
    EXPECT_FALSE(same.is_copy());
    EXPECT_EQ(same.view().data(), lf_only.data());

    EXPECT_EQ(find_line_break("ab\rc\n"), 2u);
    EXPECT_EQ(find_line_break("abc"), std::nullopt);
}

TEST(SourceText, LayoutExpressionText) {
    struct Case {
        std::string text;
        std::uint64_t indent;
        std::string newline;
        bool force;
        std::string expected;
        std::string prefix = {};
    } cases[] = {
        // One line: trimmed (Unicode white space too), one space inside each delimiter.
        {"  user.name ", 0, "\n", false, "{{ user.name }}"},
        {"\xc2\xa0x\t", 8, "\n", false, "{{ x }}"},
        // Block form: lines at indent + 2, own leading spaces kept, "}}" at indent.
        {"f(\n    a,\n)", 4, "\r\n", false, "{{\r\n      f(\r\n          a,\r\n      )\r\n    }}"},
        // CR LF inside the text is normalised before splitting; blank lines get the inner indent.
        {"a\r\n\r\nb\n", 0, "\n", false, "{{\n  a\n  \n  b\n}}"},
        {"x", 2, "\n", true, "{{\n    x\n  }}"},
        // Under a line indented by tabs each indentation starts with its blanks.
        {"f(\n    a,\n)", 3, "\n", false, "{{\n\t    f(\n\t        a,\n\t    )\n\t  }}", "\t "},
        // An empty expression has no lines to lay out.
        {"", 0, "\n", true, "{{ }}"},
        {" ", 4, "\n", false, "{{ }}"},
        // Lines starting inside a string literal keep their bytes: indenting them changes the value.
        {"f(\n  '''a\nb''',\n  \"\"\"c\n  d\"\"\",\n)", 2, "\n", false,
         "{{\n    f(\n      '''a\nb''',\n      \"\"\"c\n  d\"\"\",\n    )\n  }}"},
        {"f'''{x}\n{y}'''", 0, "\n", false, "{{\n  f'''{x}\n{y}'''\n}}"},
        {"['a\\\nb',\n c]", 0, "\n", false, "{{\n  ['a\\\nb',\n   c]\n}}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layout_expression_text(c.text, c.indent, c.newline, c.force, c.prefix), c.expected) << c.text;
}

TEST(SourceText, CharacterBoundariesAndWidth) {
    std::string t = "a\xc3\xa9z";  // a, e-acute (2 bytes), z
    EXPECT_TRUE(is_valid_span(t, 0, 4));
    EXPECT_FALSE(is_valid_span(t, 2, 3));  // inside the e-acute
    EXPECT_FALSE(is_valid_span(t, 3, 1));  // reversed
    EXPECT_FALSE(is_valid_span(t, 0, 5));  // past the end
    EXPECT_EQ(char_width(t), 3u);
    // Texts longer than a word, characters of every length across its
    // boundaries, stray and invalid bytes: every byte but 10xxxxxx counts.
    const std::string pieces[] = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\x80", "\xff", "\x7f", "\xbf\xc0"};
    std::string long_text;
    for (int i = 0; i < 40; ++i) {
        long_text += pieces[(i * 5 + i / 3) % 8];
        std::uint64_t expected = 0;
        for (unsigned char c : long_text) expected += (c & 0xC0) != 0x80;
        EXPECT_EQ(char_width(long_text), expected) << i;
        for (std::uint64_t limit = 0; limit < 12; ++limit)
            EXPECT_EQ(char_width_upto(long_text, limit), std::min(expected, limit)) << i << " " << limit;
        EXPECT_EQ(measure_text(long_text).width, expected) << i;
        EXPECT_FALSE(measure_text(long_text).breaks) << i;
    }
    // A CR or LF at any place of a text that spans words, and bytes that
    // differ from them in one bit only.
    for (std::size_t at = 0; at < 20; ++at)
        for (char brk : {'\n', '\r'}) {
            std::string text(20, 'x');
            text[at] = brk;
            EXPECT_TRUE(measure_text(text).breaks) << at;
            EXPECT_EQ(measure_text(text).width, 20u);
            text[at] = static_cast<char>(brk ^ 0x80);
            EXPECT_FALSE(measure_text(text).breaks) << at;
            text[at] = static_cast<char>(brk ^ 0x01);
            EXPECT_FALSE(measure_text(text).breaks) << at;
        }
    EXPECT_TRUE(is_formatter_blank(" \t\r\n\f"));
    EXPECT_FALSE(is_formatter_blank(" \v"));
}

TEST(FormatterError, FromParseErrorKeepsTheDiagnostic) {
    auto parsed = zelto::template_::parse_template("<div>{{ x </div>");
    ASSERT_FALSE(parsed.has_value());
    FormatterError e = FormatterError::from_parse_error(parsed.error());
    EXPECT_EQ(e.kind, FormatErrorKind::Syntax);
    EXPECT_EQ(e.code(), "zelto.format.syntax");
    ASSERT_TRUE(e.diagnostic.has_value());
    EXPECT_EQ(e.diagnostic->code, "zelto.parse.syntax");
    EXPECT_TRUE(e.message.starts_with("Parse error: "));
    EXPECT_EQ(e.message, e.diagnostic->message);
    ASSERT_TRUE(e.range.has_value());
    EXPECT_EQ(e.range->first, *e.diagnostic->start_index);
    EXPECT_EQ(e.range->second, *e.diagnostic->end_index);

    // A message-only failure: no range, the diagnostic still there.
    FormatterError m = FormatterError::from_parse_error(zelto::template_::TemplateParseError::message_only("bad"));
    EXPECT_EQ(m.range, std::nullopt);
    ASSERT_TRUE(m.diagnostic.has_value());
    EXPECT_EQ(m.diagnostic->code, "zelto.parse.value");
    EXPECT_EQ(m.fmt(), "Parse error: bad");
}

TEST(FormatterError, CodesByKind) {
    EXPECT_EQ(format_error_code(FormatErrorKind::Suppression), "zelto.format.suppression");
    EXPECT_EQ(format_error_code(FormatErrorKind::SourceInvariant), "zelto.format.invariant");
    EXPECT_EQ(format_error_code(FormatErrorKind::Invariant), "zelto.format.invariant");
    EXPECT_EQ(format_error_code(FormatErrorKind::Unsupported), "zelto.format.unsupported");
    EXPECT_EQ(format_error_code(FormatErrorKind::ProviderInvalid), "zelto.format.provider-invalid");
}
