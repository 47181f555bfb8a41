// Tokens with kinds and byte ranges, and the tokenizer's errors.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/python/python.hpp"

using namespace zelto::platform::python;

namespace {

// "Kind:text" per token, blank-separated; EndOfFile left out.
std::string dump_tokens(std::string_view src) {
    auto toks = tokenize(src);
    // Errors come back in the same string type behind a marker, so the tables for tokens and for
    // errors can share this function.
    if (!toks) return "error: " + error_text(toks.error());
    std::string out;
    for (const Token& t : *toks) {
        // The end token closes each dump in the same way, so listing it would add nothing to the
        // expected texts.
        if (t.kind == TokenKind::EndOfFile) break;
        if (!out.empty()) out += ' ';
        out += token_kind_name(t.kind);
        out += ':';
        // The text is cut from the source by the token's range, so each comparison checks ranges
        // as well as kinds. A token without text leaves just its kind and colon: for "1" the dump
        // is "Int:1 Newline:", since a Newline is supplied where the source has no line break. The
        // Indent of " 1" shows two blanks, its own text and the separator.
        out += t.range.slice(src);
    }
    return out;
}

struct Case {
    const char* src;
    const char* want;
};

// Several rows turn on context. Outside a field := is one token, while in "f'{x:=5}'" the colon
// ends the expression and =5 is spec text. A colon inside inner braces, as in "f'{ {1: 2}[1] }'",
// starts no spec. In "0x1for" the f still counts as a hex digit, so the number is 0x1f and the
// rest is the keyword or.
TEST(PythonTokenizer, KindsAndText) {
    const Case cases[] = {
        // comments, newlines inside and outside brackets
        {"a  # note\n", "Name:a Comment:# note Newline:\n"},
        {"x((\n  a+b\n))\n", "Name:x Lpar:( Lpar:( NonLogicalNewline:\n Name:a Plus:+ Name:b NonLogicalNewline:\n Rpar:) Rpar:) Newline:\n"},
        {"x((\r\na\r))\r\n", "Name:x Lpar:( Lpar:( NonLogicalNewline:\r\n Name:a NonLogicalNewline:\r Rpar:) Rpar:) Newline:\r\n"},
        {"\f1", "Int:1 Newline:"},
        {"# only\n\n1", "Comment:# only NonLogicalNewline:\n NonLogicalNewline:\n Int:1 Newline:"},
        {" 1", "Indent:  Int:1 Newline: Dedent:"},
        {"a \\\n+ b", "Name:a Plus:+ Name:b Newline:"},
        // keywords and operators
        {"(None for x in y)", "Lpar:( None:None For:for Name:x In:in Name:y Rpar:) Newline:"},
        {"a**=b//c:=d!=e->f...", "Name:a DoubleStarEqual:**= Name:b DoubleSlash:// Name:c ColonEqual::= Name:d NotEqual:!= Name:e Rarrow:-> Name:f Ellipsis:... Newline:"},
        // numbers, including a keyword glued to a number
        {"0x_1F 0o7 0b1 1_0 1. .5 1e-3 1_0.5j 00 01.5", "Int:0x_1F Int:0o7 Int:0b1 Int:1_0 Float:1. Float:.5 Float:1e-3 Complex:1_0.5j Int:00 Float:01.5 Newline:"},
        {"1if x else 2", "Int:1 If:if Name:x Else:else Int:2 Newline:"},
        {"0x1for", "Int:0x1f Or:or Newline:"},
        {"1 .real", "Int:1 Dot:. Name:real Newline:"},
        // strings and f-strings
        {"rb'\\d' U\"x\" '''a\nb'''", "String:rb'\\d' String:U\"x\" String:'''a\nb''' Newline:"},
        {"f'a{x!r:>{w}}b'", "FStringStart:f' FStringMiddle:a Lbrace:{ Name:x Exclamation:! Name:r Colon:: FStringMiddle:> Lbrace:{ Name:w Rbrace:} Rbrace:} FStringMiddle:b FStringEnd:' Newline:"},
        {"f'{{}}{x=}'", "FStringStart:f' FStringMiddle:{{}} Lbrace:{ Name:x Equal:= Rbrace:} FStringEnd:' Newline:"},
        {"f'{x:=5}'", "FStringStart:f' Lbrace:{ Name:x Colon:: FStringMiddle:=5 Rbrace:} FStringEnd:' Newline:"},
        {"f'{ {1: 2}[1] }'", "FStringStart:f' Lbrace:{ Lbrace:{ Int:1 Colon:: Int:2 Rbrace:} Lsqb:[ Int:1 Rsqb:] Rbrace:} FStringEnd:' Newline:"},
        {"f'{f'{x}'}'", "FStringStart:f' Lbrace:{ FStringStart:f' Lbrace:{ Name:x Rbrace:} FStringEnd:' Rbrace:} FStringEnd:' Newline:"},
        {"t'{a}'", "TStringStart:t' Lbrace:{ Name:a Rbrace:} TStringEnd:' Newline:"},
        {"f'\\N{DASH}{x}'", "FStringStart:f' FStringMiddle:\\N{DASH} Lbrace:{ Name:x Rbrace:} FStringEnd:' Newline:"},
        {"\xc3\xa9 + \xe2\x84\x8cx", "Name:\xc3\xa9 Plus:+ Name:\xe2\x84\x8cx Newline:"},
    };
    // The whole dump is compared, so a surplus, missing or misplaced token fails the row as surely
    // as a wrong kind.
    for (const Case& c : cases) EXPECT_EQ(dump_tokens(c.src), c.want) << c.src;
}

// The place of a bracket error depends on its sort: an unclosed bracket is reported where it was
// opened, 0..1 in "(a", but a stray or mismatched one at the closing bracket, 2..3 in "(a]".
TEST(PythonTokenizer, Errors) {
    const Case cases[] = {
        {"(a", "'(' was never closed at byte range 0..1"},
        {"a)", "unmatched ')' at byte range 1..2"},
        {"(a]", "closing parenthesis ']' does not match opening parenthesis '(' at byte range 2..3"},
        {"'abc", "unterminated string literal at byte range 0..4"},
        {"'''abc", "unterminated triple-quoted string literal at byte range 0..6"},
        {"f'{x", "unterminated f-string literal at byte range 0..4"},
        {"f'}'", "f-string: single '}' is not allowed at byte range 2..3"},
        {"f'{x:{y:{z:{w}}}}'", "f-string: expressions nested too deeply at byte range 11..12"},
        {"a $ b", "invalid character '$' at byte range 2..3"},
        {"x\xc2\xb2", "invalid character '\xc2\xb2' (U+00B2) at byte range 1..3"},
        {"a\xc2\xa0" "b", "invalid non-printable character U+00A0 at byte range 1..3"},
        {"01", "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers at byte range 0..2"},
        {"1__0", "invalid decimal literal at byte range 1..2"},
        {"1.real", "invalid decimal literal at byte range 2..3"},
        {"0b2", "invalid digit '2' in binary literal at byte range 2..3"},
        {"0x", "invalid hexadecimal literal at byte range 0..2"},
        {"a\\ b", "unexpected character after line continuation character at byte range 1..2"},
        {"\xff", "invalid UTF-8 in source at byte range 0..1"},
    };
    for (const Case& c : cases) EXPECT_EQ(dump_tokens(c.src), std::string("error: ") + c.want) << c.src;
    // The explicit length is needed: a view made from the bare pointer would stop at the null byte
    // and hold just the a.
    auto nul = tokenize(std::string_view("a\0b", 3));
    ASSERT_FALSE(nul);
    EXPECT_EQ(error_text(nul.error()), "source code cannot contain null bytes at byte range 1..2");
}

TEST(PythonTokenizer, BracketLimitMatchesHost) {
    // Exactly 200 open brackets are still allowed, which fixes the limit from below.
    std::string ok = std::string(200, '(') + "1" + std::string(200, ')');
    EXPECT_TRUE(tokenize(ok));
    std::string deep = std::string(201, '(') + "1" + std::string(201, ')');
    auto r = tokenize(deep);
    ASSERT_FALSE(r);
    // The 201st bracket stands at offset 200, so the error names the first bracket over the limit
    // and not the whole run.
    EXPECT_EQ(error_text(r.error()), "too many nested parentheses at byte range 200..201");
    EXPECT_TRUE(r.error().too_deep);
    // An unclosed bracket is a plain syntax error. The flag lets a caller tell the two refusals
    // apart without reading the message.
    EXPECT_FALSE(tokenize("(a").error().too_deep);
}

TEST(PythonTokenizer, TriviaKinds) {
    for (TokenKind k : {TokenKind::Comment, TokenKind::Newline, TokenKind::NonLogicalNewline, TokenKind::Indent,
                        TokenKind::Dedent, TokenKind::EndOfFile})
        EXPECT_TRUE(is_trivia(k));
    EXPECT_FALSE(is_trivia(TokenKind::Name));
    // The literal text of an f-string is content: a caller that skipped it as trivia would lose
    // part of the string.
    EXPECT_FALSE(is_trivia(TokenKind::FStringMiddle));
}

TEST(PythonTokenizer, KeywordsAndNearMisses) {
    // Every keyword tokenizes as itself; words that share a first letter,
    // a prefix or a case with one stay names.
    const char* keywords[] = {"False", "None", "True", "and", "as", "assert", "async", "await", "break", "class",
                              "continue", "def", "del", "elif", "else", "except", "finally", "for", "from", "global",
                              "if", "import", "in", "is", "lambda", "nonlocal", "not", "or", "pass", "raise",
                              "return", "try", "while", "with", "yield"};
    for (const char* word : keywords) {
        // The lookup function and the tokenizer are checked separately, because either could miss
        // a word that the other knows.
        EXPECT_TRUE(is_keyword(word)) << word;
        auto toks = tokenize(word);
        ASSERT_TRUE(toks.has_value()) << word;
        // The word is the whole source, so its token comes first; any kind other than Name will do
        // here.
        EXPECT_NE((*toks)[0].kind, TokenKind::Name) << word;
    }
    for (const char* word : {"false", "NONE", "an", "asserts", "i", "ifs", "nonlocals", "Try", "x", "_", "y", "zip",
                             "elifx", "fo", "yields", "continued", "T", "é"}) {
        EXPECT_FALSE(is_keyword(word)) << word;
        // The full dump shows that the word stayed in one piece: ifs must not split into the
        // keyword if and a name s.
        EXPECT_EQ(dump_tokens(word), std::string("Name:") + word + " Newline:") << word;
    }
}

}  // namespace

namespace {

// The end of the f- or t-string at `quote` as tokenize gives it: the end of
// the end token that closes the literal's own start token.
std::optional<std::size_t> end_by_tokenize(std::string_view text, std::size_t prefix) {
    // Reading starts at the literal's prefix, so what stands before it has no influence. Token
    // ranges then count from there, which is why the prefix is added back to the result.
    auto toks = tokenize(text.substr(prefix));
    if (!toks) return std::nullopt;
    int depth = 0;
    for (const Token& t : *toks) {
        const bool start = t.kind == TokenKind::FStringStart || t.kind == TokenKind::TStringStart;
        const bool end = t.kind == TokenKind::FStringEnd || t.kind == TokenKind::TStringEnd;
        // A start token adds one and an end token takes one away. With one literal nested in
        // another the depth goes 1, 2, 1, 0, and the return to 0 marks the outer end; stopping at
        // the first end token would give the inner one.
        depth += start ? 1 : end ? -1 : 0;
        if (end && depth == 0) return prefix + t.range.end;
    }
    // Reached when the tokens hold no f- or t-string that closes.
    return std::nullopt;
}

}  // namespace

TEST(PythonTokenizer, FormattedStringEnd) {
    struct EndCase {
        std::string_view text;
        // Both are byte offsets into text: prefix is that of the first prefix letter, quote that
        // of the opening quote. In the rF row they are 4 and 6.
        std::size_t prefix, quote;
        // One past the closing quote, or empty where no formatted string can be read. In the first
        // row the quoted braces at 4 and 5 belong to a string inside the field, the brace at 7
        // closes the field and the quote at 8 ends the literal, which gives 9.
        std::optional<std::size_t> end;
    };
    const EndCase cases[] = {
        {R"(f"{"}}"}" tail }})", 0, 1, 9},
        {R"(x + rF'{a['#']!r:>{w}}' + 1)", 4, 6, 23},
        {"t'''{x # }}\n}'''", 0, 1, 16},
        {R"(f"{f"{"}}"}"}")", 0, 1, 14},
        {R"(f"a\"{b}")", 0, 1, 9},
        {R"(f"{")", 0, 1, std::nullopt},         // the field never closes
        {"f'a\nb'", 0, 1, std::nullopt},          // a line break in a one-quote literal
        {R"(b"{")", 0, 1, std::nullopt},         // no f or t in the prefix
        {R"(elif"{x}")", 0, 4, std::nullopt},    // a keyword, not a prefix
        {R"(xf"{x}")", 0, 2, std::nullopt},
        {R"("{x}")", 0, 0, std::nullopt},
        {"f x", 0, 1, std::nullopt},              // no quote there
    };
    for (const EndCase& c : cases) {
        // The function is given the quote, not the prefix, and has to judge the letters before the
        // quote itself.
        EXPECT_EQ(formatted_string_end(c.text, c.quote), c.end) << c.text;
        // The text is cut at the expected end before the second reading, because tokenize would
        // refuse what may follow, such as the unmatched braces after tail.
        if (c.end) { EXPECT_EQ(end_by_tokenize(c.text.substr(0, *c.end), c.prefix), c.end) << c.text; }
    }
}

// What a reading reports of the literals nested in it is what reading from
// their own quotes gives, refusals included; the bracket bound holds for each
// literal's own brackets.
TEST(PythonTokenizer, FormattedStringEndOfNestedLiterals) {
    // The outer literal opens one brace and 150 parentheses, and so does the inner one. Each stays
    // below 200 on its own, but together they exceed it.
    const std::string deep = "f'{" + std::string(150, '(') + "f'{" + std::string(150, '(') + "x" +
                             std::string(150, ')') + "}'" + std::string(150, ')') + "}'";
    // In each text the outer quote is at offset 1, which the calls below rely on. Some of the
    // literals never close or hold an invalid character, so refusals are compared as well.
    const std::string_view texts[] = {
        R"(f"{f"{"}}"}"} {f'{x}'}")", R"(f"{f"{f"{x)", R"(t'''{f"{a}" + f'{b:{c}}'}''')", R"(f"{f'{x' }")",
        R"(f"{f"{1 $ 2}"}")", deep,
    };
    for (std::string_view text : texts) {
        std::vector<NestedLiteral> nested;
        auto end = formatted_string_end(text, 1, &nested);
        // Asking for the nested literals must not change the answer for the outer one.
        EXPECT_EQ(end, formatted_string_end(text, 1)) << text;
        // Nested literals are reported even when the outer reading fails; without this check an
        // empty list would let the loop below pass with nothing compared.
        EXPECT_FALSE(nested.empty()) << text;
        for (const NestedLiteral& n : nested) EXPECT_EQ(n.end, formatted_string_end(text, n.quote)) << text;
    }
    // The end is the full length, so the reading went through both literals to the last quote.
    EXPECT_EQ(formatted_string_end(deep, 1), deep.size());
    EXPECT_FALSE(tokenize(deep));  // 301 brackets open at once
    // One brace and 200 parentheses make 201 open brackets within a single literal, one more than
    // allowed.
    const std::string too_deep = "f'{" + std::string(200, '(') + "x" + std::string(200, ')') + "}'";
    EXPECT_EQ(formatted_string_end(too_deep, 1), std::nullopt);
}
