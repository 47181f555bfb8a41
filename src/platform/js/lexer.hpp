// Tokenizer of the JavaScript parser (private to src/platform/js). The parser
// drives it one token at a time and asks for a regular expression or a
// template continuation where the grammar expects one.
#pragma once

#include "platform/js/ast.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zelto::platform::js::detail {

enum class T : std::uint8_t {
    eof, name, private_name, string, number, bigint, regexp, template_part,
    lbrace, rbrace, lparen, rparen, lbracket, rbracket, dot, ellipsis, semicolon, comma,
    lt, gt, le, ge, eq, ne, eq3, ne3, plus, minus, star, slash, percent, starstar,
    inc, dec, shl, sar, shr, amp, pipe, caret, bang, tilde, and_, or_, nullish, question, qdot, colon,
    assign, plus_assign, minus_assign, star_assign, slash_assign, percent_assign, starstar_assign,
    shl_assign, sar_assign, shr_assign, amp_assign, pipe_assign, caret_assign, and_assign, or_assign,
    nullish_assign, arrow, invalid,
};

enum class Kw : std::uint8_t {
    none,
    k_await,
    k_break,
    k_case,
    k_catch,
    k_class,
    k_const,
    k_continue,
    k_debugger,
    k_default,
    k_delete,
    k_do,
    k_else,
    k_enum,
    k_export,
    k_extends,
    k_false,
    k_finally,
    k_for,
    k_function,
    k_if,
    k_implements,
    k_import,
    k_in,
    k_instanceof,
    k_interface,
    k_let,
    k_new,
    k_null,
    k_package,
    k_private,
    k_protected,
    k_public,
    k_return,
    k_static,
    k_super,
    k_switch,
    k_this,
    k_throw,
    k_true,
    k_try,
    k_typeof,
    k_var,
    k_void,
    k_while,
    k_with,
    k_yield,
    k_async,
    k_of,
    k_get,
    k_set,
    k_as,
    k_from,
    k_assert,
    k_target,
    k_meta,
    k_arguments,
    k_eval,
};

// Keyword or contextual word of a name written without escapes (Kw::none otherwise).
[[nodiscard]] Kw keyword_of(std::string_view name) noexcept;
// Reserved in strict module code (await and yield included).
[[nodiscard]] bool is_reserved(Kw kw) noexcept;

struct Token {
    T type = T::eof;
    bool nl_before = false;      // a line terminator precedes the token
    bool escaped = false;        // name or string written with escapes
    bool template_tail = false;  // template part ending with a backquote
    bool cooked_invalid = false; // template part with an escape that has no cooked value
    bool legacy_octal = false;   // number or string with a legacy octal form (strict error)
    Kw kw = Kw::none;            // names without escapes only
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::string_view value;      // name, cooked string/template text, raw number
    std::uint32_t flags_at = 0;  // regular expression: offset of the flags in `value`
};

class Lexer {
public:
    Lexer(std::string_view src, Arena& arena) : src_(src), arena_(arena) {}

    // Scans the next token after the current position. Sets `error` (and
    // gives T::invalid) on a lexical error.
    Token next();
    // Rescans a token starting at `start` ("/" or "/=") as a regular expression.
    Token regexp(std::uint32_t start);
    // Rescans from `start` (a "}") as the continuation of a template.
    Token template_continue(std::uint32_t start);
    // Passes over a "#!" line at the very start (a comment there only).
    void skip_hashbang();

    std::uint32_t pos() const noexcept { return pos_; }
    void reset(std::uint32_t pos) noexcept { pos_ = pos; }

    std::string error;
    std::uint32_t error_pos = 0;

private:
    Token fail(std::uint32_t at, std::string msg);
    bool skip_trivia();  // returns whether a line terminator was passed
    bool line_terminator_at(std::uint32_t at) const;
    void skip_line(std::uint32_t from);  // up to the next line terminator
    Token scan_name(Token t, bool is_private);
    Token scan_number(Token t);
    Token scan_string(Token t, char quote);
    Token scan_template(Token t, std::uint32_t body_start);
    bool read_escape(std::string& out, bool in_template, bool& legacy_octal, bool& invalid);
    bool read_unicode_escape(char32_t& cp);
    char32_t peek_cp(std::uint32_t at, std::uint32_t& len) const;

    std::string_view src_;
    Arena& arena_;
    std::uint32_t pos_ = 0;
};

bool is_id_start(char32_t cp);
bool is_id_continue(char32_t cp);

}  // namespace zelto::platform::js::detail
