// Python expressions: tokenizer, parser (one expression, or a module of
// expression statements), printer, comparison form and debug rendering.
// One language on every host, whatever the host's version: Python 3.10
// expressions, f-strings as Python 3.12 reads them (quotes reused in fields,
// starred fields, line breaks in a field's expression, fields nested three
// deep; a line break in a single-quoted format spec stays refused), starred
// subscripts and t-strings. Tree types are in syntax.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/python/syntax.hpp"

namespace zelto::platform::python {

enum class TokenKind : std::uint8_t {
    Name, Int, Float, Complex, String,
    FStringStart, FStringMiddle, FStringEnd,
    TStringStart, TStringMiddle, TStringEnd,
    Comment, Newline, NonLogicalNewline, Indent, Dedent, EndOfFile,
    // keywords
    False, None, True, And, As, Assert, Async, Await, Break, Class, Continue, Def, Del, Elif, Else,
    Except, Finally, For, From, Global, If, Import, In, Is, Lambda, Nonlocal, Not, Or, Pass, Raise,
    Return, Try, While, With, Yield,
    // operators and delimiters
    Lpar, Rpar, Lsqb, Rsqb, Lbrace, Rbrace, Colon, ColonEqual, Comma, Semi, Plus, Minus, Star,
    Slash, Vbar, Amper, Less, Greater, Equal, Dot, Percent, EqEqual, NotEqual, LessEqual,
    GreaterEqual, Tilde, CircumFlex, LeftShift, RightShift, DoubleStar, DoubleSlash, At, Ellipsis,
    Exclamation, Rarrow, PlusEqual, MinusEqual, StarEqual, SlashEqual, PercentEqual, AmperEqual,
    VbarEqual, CircumflexEqual, LeftShiftEqual, RightShiftEqual, DoubleStarEqual,
    DoubleSlashEqual, AtEqual,
};

struct Token {
    TokenKind kind;
    ByteRange range;
};

// Stable name of a token kind ("Name", "Comment", "For", "Rpar", ...).
[[nodiscard]] std::string_view token_kind_name(TokenKind kind);
// Comments, newlines of both kinds, indents, dedents and the end of file.
[[nodiscard]] bool is_trivia(TokenKind kind) noexcept;

struct ParseError {
    std::string description;
    ByteRange range;
    // Refused for how deep it stands (open brackets, recursion, the thread's
    // stack), not for its syntax: the same text parses where it nests less.
    bool too_deep = false;
};
// "<description> at byte range A..B".
[[nodiscard]] std::string error_text(const ParseError& e);

// Nesting limits: brackets (as the host interpreter counts them) and the depth
// of recursion through operators, lambdas and conditional expressions.
inline constexpr std::size_t max_bracket_depth = 200;
inline constexpr std::size_t max_nesting_depth = 3000;
// Longest decimal integer literal, as the host converts by default.
inline constexpr std::size_t max_int_digits = 4300;

// Owns the copy of the parsed source, every node and every token. Views into
// `source` and node pointers stay valid while this object lives (moving it keeps them).
struct ParsedExpression {
    Arena arena;
    std::string_view source;
    Expr* expr = nullptr;
    std::vector<Token> tokens;  // comments included, ending with EndOfFile
};
struct ParsedModule {
    Arena arena;
    std::string_view source;
    std::vector<Expr*> body;  // one expression per statement
    std::vector<Token> tokens;
};

// The tokens of a whole text; fails on the first lexical error.
[[nodiscard]] zelto::expected<std::vector<Token>, ParseError> tokenize(std::string_view source);

// The end (the offset after its closing quote) of the f- or t-string whose
// opening quote is at `quote` in `text`, read as tokenize reads it: its
// replacement fields are expressions, so strings inside them (its own quotes
// included), nested f-strings, brackets and comments end no literal. Nothing
// when the word just before the quote is no prefix holding f or t, or when
// tokenize would refuse the literal before it closes (the text after it plays
// no part). Here tokenize's bound on open brackets holds for the brackets of
// each literal apart from those around it, so that the answer for a literal
// never depends on what encloses it: the same reading from the quote of a
// literal nested in this one gives what `nested` receives for it (its end,
// or nothing when this one was refused while it was open).
struct NestedLiteral {
    std::size_t quote;
    std::optional<std::size_t> end;
};
[[nodiscard]] std::optional<std::size_t> formatted_string_end(std::string_view text, std::size_t quote,
                                                              std::vector<NestedLiteral>* nested = nullptr);

// Deepest nesting of brackets that the text's tokens open (f-string
// replacement fields included, brackets inside string literals not); nothing
// when the tokenizer refuses the text (too many open brackets among the
// reasons).
[[nodiscard]] std::optional<std::size_t> deepest_bracket(std::string_view source);

// Positions (in ascending order) of the line starts of `text`, after each LF,
// that lie inside a string literal: later lines of a triple-quoted string and
// lines after a backslash-newline inside quotes. Re-indenting such a line
// would change the literal's value. Empty when the text does not tokenize.
[[nodiscard]] std::vector<std::size_t> line_starts_inside_strings(std::string_view text);

// The text must be exactly one expression (as for eval: blank lines and
// comments may surround it, the top level may be an unparenthesised tuple).
[[nodiscard]] zelto::expected<ParsedExpression, ParseError> parse_expression(std::string_view source);
// As parse_expression, but white space, line breaks and comment lines may
// surround the expression and it may start indented (attribute values reach
// the formatter untrimmed).
[[nodiscard]] zelto::expected<ParsedExpression, ParseError> parse_expression_lenient(std::string_view source);
// Statements separated by newlines or ";", each one expression (a starred
// tuple allowed); indentation is refused.
[[nodiscard]] zelto::expected<ParsedModule, ParseError> parse_module(std::string_view source);

// An expression prints on one line: the indentation unit and line ending are
// part of the code generator's options but nothing in an expression uses them.
struct PrintOptions {
    std::string_view indent = "    ";
    std::string_view line_ending = "\n";
    bool force_single_quotes = false;
};
// Python source of `e` at the lowest precedence: a top-level tuple has no
// parentheses. Literals from source keep their text; generated string
// literals are quoted with ' unless the text holds ' and no ".
// Output of a tree too deep for the thread's stack is cut short: callers that
// may meet such trees use the form with PrintFacts below.
[[nodiscard]] std::string print_expression(const Expr& e, const PrintOptions& options = {});

// What printing learnt about its output besides the text.
struct PrintFacts {
    // Deepest nesting of brackets that the output's tokens open (f-string
    // replacement fields included, brackets inside string literals not).
    std::size_t deepest_bracket = 0;
    // False when the output copies source text whose brackets could not be
    // counted (a self-documenting f-string field the tokenizer refuses on
    // its own): tokenize the whole output to know.
    bool bracket_count_exact = true;
    // The tree was too deep for the stack left to this thread: the output is
    // incomplete and must not be used.
    bool too_deep = false;
    // Most expression nodes open at once on one path, and the deepest place,
    // as the host's compiler and parser count them when they read the output
    // as an eval text; their bounds are in host_nesting.hpp. A self-documenting
    // field's copied text counts as its expression in the fewest parentheses,
    // and each of the text's brackets as the costliest bracket.
    std::size_t deepest_node = 0;
    std::size_t deepest_parser_level = 0;
};
[[nodiscard]] std::string print_expression(const Expr& e, const PrintOptions& options, PrintFacts& facts);

// Quotes `value` as a plain string literal the way print_expression does.
[[nodiscard]] std::string quote_string(std::string_view value, bool prefer_double = false);

// Position-free, quote-free structure of an expression, compared by value:
// equal exactly when the two syntax trees are equal apart from positions,
// parentheses, quote styles and literal spellings of the same value.
struct ComparisonForm {
    std::string text;
    friend bool operator==(const ComparisonForm&, const ComparisonForm&) = default;
};
[[nodiscard]] ComparisonForm comparison_form(const Expr& e);

// "Kind(field: value, ...)" with byte ranges, for messages.
[[nodiscard]] std::string debug_render(const Expr& e);

// The NFKC form of a text, as identifiers are normalised (ASCII unchanged).
[[nodiscard]] std::string normalize_identifier(std::string_view text);

// A hard keyword (`if`, `None`, ...; not the soft ones such as `match`). An
// identifier equals one only when written with compatibility characters.
[[nodiscard]] bool is_keyword(std::string_view word) noexcept;

// A generated string literal node (no prefix, single-quote preference).
[[nodiscard]] Expr* make_string_literal(Arena& arena, std::string_view text, ByteRange range);

}  // namespace zelto::platform::python
