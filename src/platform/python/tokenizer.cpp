// Python tokenizer: one pass over the text producing every token, comments and
// newlines included. f- and t-strings are split into start, middle and end
// tokens with the replacement fields tokenized in between, so fields nest.
#include <cstdio>
#include <span>

#include "base/char_props.hpp"
#include "base/format.hpp"
#include "base/utf8.hpp"
#include "platform/python/lexer.hpp"
#include "platform/python/python.hpp"

namespace zelto::platform::python {

namespace {

// Callers get all tokens from tokenize(), or just the end of one f- or t-string from
// formatted_string_end(); both run a fresh Tokenizer. Its loop picks a reader by the innermost
// open literal: fstring_literal() for literal text and format specs, step() for the rest, both
// moving pos_ forward. Ordinary brackets and replacement fields share the brackets_ stack, whose
// depth tells which ':' or '}' belongs to a field. The first failure sets failed_, which ends the
// loop. This table is indexed by TokenKind's number, so its order must follow that enum.
constexpr std::string_view token_names[] = {
    "Name", "Int", "Float", "Complex", "String", "FStringStart", "FStringMiddle", "FStringEnd",
    "TStringStart", "TStringMiddle", "TStringEnd", "Comment", "Newline", "NonLogicalNewline",
    "Indent", "Dedent", "EndOfFile", "False", "None", "True", "And", "As", "Assert", "Async",
    "Await", "Break", "Class", "Continue", "Def", "Del", "Elif", "Else", "Except", "Finally", "For",
    "From", "Global", "If", "Import", "In", "Is", "Lambda", "Nonlocal", "Not", "Or", "Pass", "Raise",
    "Return", "Try", "While", "With", "Yield", "Lpar", "Rpar", "Lsqb", "Rsqb", "Lbrace", "Rbrace",
    "Colon", "ColonEqual", "Comma", "Semi", "Plus", "Minus", "Star", "Slash", "Vbar", "Amper", "Less",
    "Greater", "Equal", "Dot", "Percent", "EqEqual", "NotEqual", "LessEqual", "GreaterEqual", "Tilde",
    "CircumFlex", "LeftShift", "RightShift", "DoubleStar", "DoubleSlash", "At", "Ellipsis",
    "Exclamation", "Rarrow", "PlusEqual", "MinusEqual", "StarEqual", "SlashEqual", "PercentEqual",
    "AmperEqual", "VbarEqual", "CircumflexEqual", "LeftShiftEqual", "RightShiftEqual",
    "DoubleStarEqual", "DoubleSlashEqual", "AtEqual",
};

struct KeywordEntry {
    std::string_view text;
    TokenKind kind;
};
// By first letter, so that a name is compared with the few keywords that
// share it (names are the most frequent tokens).
constexpr KeywordEntry keywords_cap_f[] = {{"False", TokenKind::False}};
constexpr KeywordEntry keywords_cap_n[] = {{"None", TokenKind::None}};
constexpr KeywordEntry keywords_cap_t[] = {{"True", TokenKind::True}};
constexpr KeywordEntry keywords_a[] = {{"and", TokenKind::And}, {"as", TokenKind::As}, {"assert", TokenKind::Assert},
                                       {"async", TokenKind::Async}, {"await", TokenKind::Await}};
constexpr KeywordEntry keywords_b[] = {{"break", TokenKind::Break}};
constexpr KeywordEntry keywords_c[] = {{"class", TokenKind::Class}, {"continue", TokenKind::Continue}};
constexpr KeywordEntry keywords_d[] = {{"def", TokenKind::Def}, {"del", TokenKind::Del}};
constexpr KeywordEntry keywords_e[] = {{"elif", TokenKind::Elif}, {"else", TokenKind::Else}, {"except", TokenKind::Except}};
constexpr KeywordEntry keywords_f[] = {{"finally", TokenKind::Finally}, {"for", TokenKind::For}, {"from", TokenKind::From}};
constexpr KeywordEntry keywords_g[] = {{"global", TokenKind::Global}};
constexpr KeywordEntry keywords_i[] = {{"if", TokenKind::If}, {"import", TokenKind::Import}, {"in", TokenKind::In},
                                       {"is", TokenKind::Is}};
constexpr KeywordEntry keywords_l[] = {{"lambda", TokenKind::Lambda}};
constexpr KeywordEntry keywords_n[] = {{"nonlocal", TokenKind::Nonlocal}, {"not", TokenKind::Not}};
constexpr KeywordEntry keywords_o[] = {{"or", TokenKind::Or}};
constexpr KeywordEntry keywords_p[] = {{"pass", TokenKind::Pass}};
constexpr KeywordEntry keywords_r[] = {{"raise", TokenKind::Raise}, {"return", TokenKind::Return}};
constexpr KeywordEntry keywords_t[] = {{"try", TokenKind::Try}};
constexpr KeywordEntry keywords_w[] = {{"while", TokenKind::While}, {"with", TokenKind::With}};
constexpr KeywordEntry keywords_y[] = {{"yield", TokenKind::Yield}};

// The keyword's kind, or Name for any other word.
TokenKind keyword_kind(std::string_view word) noexcept {
    // The bounds are the lengths of the shortest and longest keywords, such as "as" and
    // "nonlocal", and they keep word[0] off an empty view. A longer keyword added to the tables
    // would come out as Name until the upper bound is raised.
    if (word.size() < 2 || word.size() > 8) return TokenKind::Name;
    std::span<const KeywordEntry> candidates;
    // A keyword with a new first letter needs a case here as well as a table. `case` is compared
    // with "class" and "continue" and stays a Name; `match` leaves through the default.
    switch (word[0]) {
    case 'F': candidates = keywords_cap_f; break;
    case 'N': candidates = keywords_cap_n; break;
    case 'T': candidates = keywords_cap_t; break;
    case 'a': candidates = keywords_a; break;
    case 'b': candidates = keywords_b; break;
    case 'c': candidates = keywords_c; break;
    case 'd': candidates = keywords_d; break;
    case 'e': candidates = keywords_e; break;
    case 'f': candidates = keywords_f; break;
    case 'g': candidates = keywords_g; break;
    case 'i': candidates = keywords_i; break;
    case 'l': candidates = keywords_l; break;
    case 'n': candidates = keywords_n; break;
    case 'o': candidates = keywords_o; break;
    case 'p': candidates = keywords_p; break;
    case 'r': candidates = keywords_r; break;
    case 't': candidates = keywords_t; break;
    case 'w': candidates = keywords_w; break;
    case 'y': candidates = keywords_y; break;
    default: return TokenKind::Name;
    }
    for (const KeywordEntry& kw : candidates)
        if (kw.text == word) return kw.kind;
    return TokenKind::Name;
}

// The Name returned with ok == false is only a filler, so callers must look at ok first;
// operator_at() turns it into length 0.
TokenKind single_char_kind(char c, bool& ok) {
    ok = true;
    switch (c) {
    case '(': return TokenKind::Lpar;
    case ')': return TokenKind::Rpar;
    case '[': return TokenKind::Lsqb;
    case ']': return TokenKind::Rsqb;
    case '{': return TokenKind::Lbrace;
    case '}': return TokenKind::Rbrace;
    case ':': return TokenKind::Colon;
    case ',': return TokenKind::Comma;
    case ';': return TokenKind::Semi;
    case '+': return TokenKind::Plus;
    case '-': return TokenKind::Minus;
    case '*': return TokenKind::Star;
    case '/': return TokenKind::Slash;
    case '|': return TokenKind::Vbar;
    case '&': return TokenKind::Amper;
    case '<': return TokenKind::Less;
    case '>': return TokenKind::Greater;
    case '=': return TokenKind::Equal;
    case '.': return TokenKind::Dot;
    case '%': return TokenKind::Percent;
    case '~': return TokenKind::Tilde;
    case '^': return TokenKind::CircumFlex;
    case '@': return TokenKind::At;
    case '!': return TokenKind::Exclamation;
    default: ok = false; return TokenKind::Name;
    }
}

// Setting bit 0x20 folds upper case onto lower case, so one range test serves both: 'Q' (0x51)
// becomes 'q' (0x71), while '[' becomes '{', just past 'z'.
bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// Any byte of a multi-byte UTF-8 character counts as part of a word here. name() therefore gathers
// the whole word first and leaves it to verify_identifier() to decide whether the characters are
// allowed.
bool is_ident_start_byte(unsigned char c) { return is_ascii_letter(c) || c == '_' || c >= 0x80; }
bool is_ident_byte(unsigned char c) { return is_ident_start_byte(c) || is_digit(c); }

struct Unexpected {
    ParseError error;
};

class Tokenizer {
public:
    // Only a view is kept, so the text must outlive the tokenizer. Tokens carry byte offsets into
    // it, not copies.
    explicit Tokenizer(std::string_view src) : s_(src) {}

    // The end of the f- or t-string whose quote is at `quote`, read as run()
    // reads it, with no token kept and the bracket bound on each literal's
    // own brackets; nothing when the word before the quote is no such prefix
    // or the literal is refused before it closes. The literals nested in it
    // go to `nested`, when given.
    std::optional<std::size_t> formatted_string_end(std::size_t quote, std::vector<NestedLiteral>* nested) {
        // Going back up to three bytes is enough to tell a prefix from the tail of a longer word:
        // for `self"` the walk stops with "elf", whose length 3 is refused below, instead of
        // mistaking the final "f" for a prefix.
        std::size_t p = quote;
        while (p > 0 && quote - p < 3 && is_ident_byte(static_cast<unsigned char>(s_[p - 1]))) --p;
        const std::string_view prefix = s_.substr(p, quote - p);
        if (prefix.empty() || prefix.size() > 2 || !valid_prefix(prefix) ||
            prefix.find_first_of("fFtT") == std::string_view::npos)
            return std::nullopt;
        keep_tokens_ = false;
        bounded_ = false;
        nested_ = nested;
        // Reading starts in the middle of a line, so step() must not measure indentation here.
        at_line_start_ = false;
        // Pushes the outermost frame and moves pos_ past the opening quote. The loop then runs
        // until that frame is popped, which is how the end of the literal is noticed.
        string(p, quote);
        while (!failed_ && !frames_.empty()) {
            if (frame_state() != State::Expr) {
                fstring_literal();
                continue;
            }
            if (!step()) break;
        }
        if (failed_ || !frames_.empty()) {
            // What refuses a literal lies inside every literal still open.
            if (nested_ != nullptr)
                for (std::size_t i = 1; i < frames_.size(); ++i) nested_->push_back({frames_[i].opening, std::nullopt});
            return std::nullopt;
        }
        // fstring_literal() left pos_ just after the closing quote or quotes, so this offset is
        // exclusive.
        return pos_;
    }

    // formatted_string_end on a tokenizer whose stacks keep their room on
    // this thread between calls: a template parse reads many short literals.
    static std::optional<std::size_t> formatted_string_end(std::string_view text, std::size_t quote,
                                                           std::vector<NestedLiteral>* nested) {
        // These hold only spare capacity between calls. They are swapped into the tokenizer and
        // must go back empty, since leftover brackets or frames would be taken for open ones by
        // the next call.
        thread_local std::vector<Bracket> brackets;
        thread_local std::vector<Frame> frames;
        Tokenizer t(text);
        t.brackets_.swap(brackets);
        t.frames_.swap(frames);
        auto end = t.formatted_string_end(quote, nested);
        t.brackets_.clear();
        t.frames_.clear();
        t.brackets_.swap(brackets);
        t.frames_.swap(frames);
        return end;
    }

    zelto::expected<std::vector<Token>, ParseError> run() {
        // The whole text is checked before any token is made, because is_ident_byte() accepts
        // every high byte unseen and error messages slice characters out of the text.
        std::size_t bad = base::first_invalid_utf8(s_);
        if (bad < s_.size()) return zelto::unexpected(ParseError{"invalid UTF-8 in source", {bad, bad + 1}});
        // at() answers '\0' for positions past the end, so a real null byte in the text would be
        // indistinguishable from the end in the lookahead tests.
        if (std::size_t z = s_.find('\0'); z != std::string_view::npos)
            return zelto::unexpected(ParseError{"source code cannot contain null bytes", {z, z + 1}});
        // A starting guess of one token per three bytes, plus a few for the closing ones: 300
        // bytes reserve 104. Denser text merely makes the vector grow.
        out_.reserve(s_.size() / 3 + 4);
        while (!failed_) {
            if (!frames_.empty() && frame_state() != State::Expr) {
                fstring_literal();
                continue;
            }
            if (!step()) break;
        }
        // name(), number() and string() report failure through failed_ alone, and step() still
        // returns true after them, so this test decides the outcome. Tokens gathered before the
        // error are dropped.
        if (failed_) return zelto::unexpected(std::move(error_));
        return std::move(out_);
    }

private:
    // Literal and Spec text is read by fstring_literal(), Expr by step(). The state is not stored
    // but worked out from the frame's innermost field.
    enum class State { Literal, Expr, Spec };
    // One open replacement field. It starts in its expression; a ':' at its own bracket level
    // moves it to the spec, and it stays there until its '}' removes it.
    struct Field {
        std::size_t bracket_level;  // brackets_.size() right after the field's '{'
        bool in_spec;
    };
    // One open f- or t-string. `start` is where the prefix begins and is used for error ranges,
    // while `opening` is the quote itself: for `rf"` at offset 10 they are 10 and 12.
    struct Frame {
        std::size_t start;
        std::size_t opening;  // of the quote
        std::size_t brackets_below;  // open when the literal opened
        char quote;
        bool triple;
        bool raw;
        bool is_t;
        // Innermost last. More than one entry means a field inside another field's spec, as in
        // f"{a:{b}}"; a string nested in an expression gets a frame of its own instead.
        std::vector<Field> fields;
    };
    struct Bracket {
        char ch;
        std::size_t pos;
    };

    State frame_state() const {
        // Callers must make sure that a frame is open. Only the innermost field counts: once it
        // closes, the state falls back to the enclosing spec, or to literal text.
        const Frame& f = frames_.back();
        if (f.fields.empty()) return State::Literal;
        return f.fields.back().in_spec ? State::Spec : State::Expr;
    }
    // The field whose expression is being tokenized at its own bracket level.
    Field* field_at_level() {
        if (frames_.empty()) return nullptr;
        Frame& f = frames_.back();
        if (f.fields.empty() || f.fields.back().in_spec) return nullptr;
        // In f"{a[1:2]:>5}" the field's level is 1. The first ':' is met at depth 2 and is an
        // ordinary token; the second is met at depth 1 and starts the spec.
        return f.fields.back().bracket_level == brackets_.size() ? &f.fields.back() : nullptr;
    }

    void fail(std::string description, std::size_t a, std::size_t b, bool too_deep = false) {
        // The first error is kept. Later calls while the readers unwind cannot replace it with a
        // follow-on message.
        if (failed_) return;
        failed_ = true;
        error_ = ParseError{std::move(description), {a, b}, too_deep};
    }
    void emit(TokenKind k, std::size_t a, std::size_t b) {
        if (keep_tokens_) out_.push_back(Token{k, {a, b}});
        // Runs even when tokens are not kept. Comments, indents and line breaks leave the flag
        // alone, so a line holding just a comment does not end in a logical Newline.
        if (!is_trivia(k)) line_has_tokens_ = true;
    }
    // Lookahead may run past the end without a bounds check at each use; the '\0' it yields there
    // matches no digit, quote, bracket or operator.
    char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

    bool push_bracket(char c, std::size_t p) {
        // Unbounded, a literal's own brackets are still held to the bound.
        const std::size_t below = bounded_ || frames_.empty() ? 0 : frames_.back().brackets_below;
        // Tested before the push, so a depth of exactly max_bracket_depth is still accepted. The
        // subtraction cannot wrap: a field's own '{' sits on the stack while its expression is
        // read, and pop_bracket() will not let another bracket close it.
        if (brackets_.size() - below >= max_bracket_depth) {
            fail("too many nested parentheses", p, p + 1, true);
            return false;
        }
        brackets_.push_back({c, p});
        return true;
    }
    bool pop_bracket(char c, std::size_t p) {
        // Inside a replacement field the stack is never empty, since the field's '{' is on it. So
        // f"{a)}" is reported as a mismatch with '{' rather than as an unmatched ')'.
        if (brackets_.empty()) {
            fail(base::format("unmatched '{}'", c), p, p + 1);
            return false;
        }
        char open = brackets_.back().ch;
        char want = open == '(' ? ')' : open == '[' ? ']' : '}';
        if (want != c) {
            fail(base::format("closing parenthesis '{}' does not match opening parenthesis '{}'", c, open), p, p + 1);
            return false;
        }
        brackets_.pop_back();
        return true;
    }

    // One token (or skipped blanks) in the regular state; false at the end.
    bool step() {
        // Indentation matters only for a line that starts outside brackets and outside f- and
        // t-strings. The flag is cleared at once so that the same line is not measured twice.
        if (at_line_start_ && brackets_.empty() && frames_.empty()) {
            at_line_start_ = false;
            std::size_t b = pos_;
            // A form feed sets the indentation back to zero, as for the host.
            // Indentation goes on over backslash continuations, and the column
            // of the first such backslash after blanks is the line's indentation.
            std::size_t column = 0, continued_column = 0;
            while (pos_ < s_.size()) {
                char c = s_[pos_];
                if (c == ' ' || c == '\t' || c == '\f') {
                    // A tab counts as one column like a space. That is enough because only zero
                    // and non-zero columns are told apart below.
                    column = c == '\f' ? 0 : column + 1;
                    ++pos_;
                    continue;
                }
                std::size_t after = continuation_end(pos_);
                // A continuation that ends the text is left to step(), which refuses it.
                if (after == pos_ || after >= s_.size()) break;
                if (continued_column == 0) continued_column = column;
                pos_ = after;
            }
            // The choice shows when a form feed follows the continuation: two blanks, a backslash
            // break, then a form feed leave column at 0, yet the line still counts as indented
            // because continued_column is 2.
            if (continued_column > 0) column = continued_column;
            char c = at(pos_);
            // A last line of blanks is no blank line: the host reads its indentation.
            bool blank = c == '\n' || c == '\r' || c == '#';
            // Only one level is tracked: going from two to eight columns gives no second Indent,
            // and the Dedent comes only on return to column zero.
            if (!blank && column > 0 && indent_ == 0) {
                emit(TokenKind::Indent, b, pos_);
                indent_ = 1;
            } else if (!blank && column == 0 && indent_ == 1) {
                emit(TokenKind::Dedent, pos_, pos_);
                indent_ = 0;
            }
        }
        if (pos_ >= s_.size()) {
            finish();
            return false;
        }
        std::size_t p = pos_;
        unsigned char c = static_cast<unsigned char>(s_[p]);
        switch (c) {
        case ' ':
        case '\t':
        case '\f': ++pos_; return true;
        case '#': {
            std::size_t e = p;
            while (e < s_.size() && s_[e] != '\n' && s_[e] != '\r') ++e;
            emit(TokenKind::Comment, p, e);
            pos_ = e;
            return true;
        }
        case '\\': {
            // An unmoved position means that no line break follows the backslash. A continuation
            // that reaches the end of the text is refused as well, because there is no line left
            // to join.
            pos_ = continuation_end(p);
            if (pos_ == p) {
                fail(p + 1 >= s_.size() ? "unexpected end of input after line continuation character"
                                        : "unexpected character after line continuation character",
                     p, p + 1);
                return false;
            }
            if (pos_ >= s_.size()) {
                fail("unexpected end of input after line continuation character", p, pos_);
                return false;
            }
            return true;
        }
        case '\n':
        case '\r': {
            // "\r\n" is one line break and gives one token; a lone '\r' counts as a break too.
            std::size_t e = (c == '\r' && at(p + 1) == '\n') ? p + 2 : p + 1;
            // Here inside an f- or t-string means inside a replacement field's
            // expression, which may span lines even between single quotes.
            if (brackets_.empty() && frames_.empty()) {
                // `x` followed by a break gives Newline, an empty or comment line
                // NonLogicalNewline. Within brackets or a field, the other branch leaves both
                // flags alone, so the logical line goes on and the next line's blanks are not
                // taken for indentation.
                bool logical = line_has_tokens_;
                emit(logical ? TokenKind::Newline : TokenKind::NonLogicalNewline, p, e);
                line_has_tokens_ = false;
                at_line_start_ = true;
            } else {
                emit(TokenKind::NonLogicalNewline, p, e);
            }
            pos_ = e;
            return true;
        }
        case '"':
        case '\'': string(p, p); return true;
        default: break;
        }
        // The digit after the dot is what makes `.5` a number; without it the dot goes on to
        // operator_at().
        if (is_digit(c) || (c == '.' && is_digit(static_cast<unsigned char>(at(p + 1))))) {
            number(p);
            return true;
        }
        if (is_ident_start_byte(c)) {
            name(p);
            return true;
        }
        // Operators; inside an f-string field ':', '}' and '!' end the expression part.
        if (Field* f = field_at_level()) {
            // This '}' belongs to the field, so its bracket and its Field must go together to keep
            // the two stacks in step. What follows is then read as literal text, or as the spec of
            // an enclosing field.
            if (c == '}') {
                emit(TokenKind::Rbrace, p, p + 1);
                brackets_.pop_back();
                frames_.back().fields.pop_back();
                pos_ = p + 1;
                return true;
            }
            // Comes before operator_at() so that in f"{x:=5}" the ':' starts a spec of "=5"
            // instead of forming ':='. A '!' has no branch here: operator_at() reads `!=` as one
            // operator, and the '!' of `!r` as Exclamation.
            if (c == ':') {
                emit(TokenKind::Colon, p, p + 1);
                f->in_spec = true;
                pos_ = p + 1;
                return true;
            }
        }
        std::size_t len = 1;
        TokenKind k = operator_at(p, len);
        // Characters such as '$' and '?' that start no token end up here.
        if (len == 0) {
            fail(base::format("invalid character '{}'", static_cast<char>(c)), p, p + 1);
            return false;
        }
        // No operator of two or three characters contains a bracket, so these skip the bracket
        // bookkeeping below.
        if (len > 1) {
            emit(k, p, p + len);
            pos_ = p + len;
            return true;
        }
        // The stack is updated before the token is emitted, so a bracket that is too deep or does
        // not match yields no token.
        if (c == '(' || c == '[' || c == '{') {
            if (!push_bracket(static_cast<char>(c), p)) return false;
        } else if (c == ')' || c == ']' || c == '}') {
            if (!pop_bracket(static_cast<char>(c), p)) return false;
        }
        emit(k, p, p + 1);
        pos_ = p + 1;
        return true;
    }

    // The end of a backslash and the line break after it at p; p when there is none.
    std::size_t continuation_end(std::size_t p) const {
        // Returning p unchanged means "no continuation", and callers compare against it. The
        // result is p + 2 for "\n" or a lone "\r", and p + 3 for "\r\n".
        if (at(p) != '\\') return p;
        if (at(p + 1) == '\n') return p + 2;
        if (at(p + 1) == '\r') return at(p + 2) == '\n' ? p + 3 : p + 2;
        return p;
    }

    // The operator at p, longest first; len 0 when there is none.
    TokenKind operator_at(std::size_t p, std::size_t& len) const {
        char c = s_[p], n = at(p + 1), n2 = at(p + 2);
        // Two is the length for every return in the switch that does not set 3 itself. A case that
        // breaks out has found no longer operator, and the end of the function sets 1 or 0; `..`
        // thus gives two Dot tokens.
        len = 2;
        switch (c) {
        case '*':
            if (n == '*') {
                if (n2 == '=') { len = 3; return TokenKind::DoubleStarEqual; }
                return TokenKind::DoubleStar;
            }
            if (n == '=') return TokenKind::StarEqual;
            break;
        case '/':
            if (n == '/') {
                if (n2 == '=') { len = 3; return TokenKind::DoubleSlashEqual; }
                return TokenKind::DoubleSlash;
            }
            if (n == '=') return TokenKind::SlashEqual;
            break;
        case '<':
            if (n == '<') {
                if (n2 == '=') { len = 3; return TokenKind::LeftShiftEqual; }
                return TokenKind::LeftShift;
            }
            if (n == '=') return TokenKind::LessEqual;
            break;
        case '>':
            if (n == '>') {
                if (n2 == '=') { len = 3; return TokenKind::RightShiftEqual; }
                return TokenKind::RightShift;
            }
            if (n == '=') return TokenKind::GreaterEqual;
            break;
        case '.':
            if (n == '.' && n2 == '.') { len = 3; return TokenKind::Ellipsis; }
            break;
        case '!': if (n == '=') return TokenKind::NotEqual; break;
        case '%': if (n == '=') return TokenKind::PercentEqual; break;
        case '&': if (n == '=') return TokenKind::AmperEqual; break;
        case '+': if (n == '=') return TokenKind::PlusEqual; break;
        case '-':
            if (n == '=') return TokenKind::MinusEqual;
            if (n == '>') return TokenKind::Rarrow;
            break;
        case ':': if (n == '=') return TokenKind::ColonEqual; break;
        case '=': if (n == '=') return TokenKind::EqEqual; break;
        case '@': if (n == '=') return TokenKind::AtEqual; break;
        case '^': if (n == '=') return TokenKind::CircumflexEqual; break;
        case '|': if (n == '=') return TokenKind::VbarEqual; break;
        default: break;
        }
        bool ok = false;
        TokenKind k = single_char_kind(c, ok);
        len = ok ? 1 : 0;
        return k;
    }

    void finish() {
        // Open literals are reported before open brackets, because an unfinished field also leaves
        // its '{' on brackets_ and would otherwise be described as a bracket that was never
        // closed.
        if (!frames_.empty()) {
            const Frame& f = frames_.back();
            fail(base::format("unterminated {}{}-string literal", f.triple ? "triple-quoted " : "", f.is_t ? 't' : 'f'),
                 f.start, s_.size());
            return;
        }
        if (!brackets_.empty()) {
            fail(base::format("'{}' was never closed", brackets_.back().ch), brackets_.back().pos, brackets_.back().pos + 1);
            return;
        }
        // A last line without a line break still gets its Newline, of zero width, so "a" and "a\n"
        // give the same kinds of token. The order is Newline, then Dedent, then EndOfFile.
        if (line_has_tokens_) emit(TokenKind::Newline, s_.size(), s_.size());
        if (indent_ == 1) emit(TokenKind::Dedent, s_.size(), s_.size());
        emit(TokenKind::EndOfFile, s_.size(), s_.size());
    }

    void name(std::size_t p) {
        std::size_t e = p;
        bool ascii = true;
        while (e < s_.size() && is_ident_byte(static_cast<unsigned char>(s_[e]))) {
            if (static_cast<unsigned char>(s_[e]) >= 0x80) ascii = false;
            ++e;
        }
        std::string_view text = s_.substr(p, e - p);
        char q = at(e);
        // The prefix test comes before the keyword lookup, and the quote must follow directly.
        // `rb'x'` is one string, whereas in `if'x'` the "i" is no prefix letter, so an If token
        // comes first and the string is read next.
        if ((q == '"' || q == '\'') && text.size() <= 2 && ascii && valid_prefix(text)) {
            string(p, e);
            return;
        }
        if (!ascii && !verify_identifier(p, e)) return;
        // All keywords are ASCII, so a word with any other character is a Name without a lookup.
        emit(ascii ? keyword_kind(text) : TokenKind::Name, p, e);
        pos_ = e;
    }

    bool verify_identifier(std::size_t p, std::size_t e) {
        std::size_t i = p;
        bool first = true;
        while (i < e) {
            base::Decoded d = base::decode_utf8(s_, i);
            // Decodes whole characters, so the error range covers the offending character and not
            // just its first byte. The first must be '_' or an identifier start; later ones,
            // digits included, need only be allowed to continue a word.
            bool ok = first ? (d.cp == '_' || base::is_xid_start(d.cp)) : base::is_xid_continue(d.cp);
            if (!ok) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(d.cp));
                if (base::is_printable(d.cp))
                    fail(base::format("invalid character '{}' ({})", s_.substr(i, d.len), std::string_view(hex)), i, i + d.len);
                else
                    fail(base::format("invalid non-printable character {}", std::string_view(hex)), i, i + d.len);
                return false;
            }
            first = false;
            i += d.len;
        }
        return true;
    }

    static bool valid_prefix(std::string_view t) {
        // Letters are counted regardless of case and order. 'r' may stand alone or with one of b,
        // f or t; 'u' must stand alone; b, f and t exclude each other. "Rb" and "fr" pass, "ur",
        // "bf" and "rr" do not. An empty prefix also passes, so callers that need one test for it
        // themselves.
        int r = 0, b = 0, u = 0, f = 0, tt = 0;
        for (char c : t) {
            switch (c | 0x20) {
            case 'r': ++r; break;
            case 'b': ++b; break;
            case 'u': ++u; break;
            case 'f': ++f; break;
            case 't': ++tt; break;
            default: return false;
            }
        }
        if (r > 1 || b > 1 || u > 1 || f > 1 || tt > 1) return false;
        if (u && t.size() > 1) return false;
        if (b + f + tt > 1) return false;
        return true;
    }

    // A string literal whose prefix runs from p to q (the opening quote).
    void string(std::size_t p, std::size_t q) {
        bool raw = false, is_f = false, is_t = false;
        for (std::size_t i = p; i < q; ++i) {
            char c = static_cast<char>(s_[i] | 0x20);
            raw |= c == 'r';
            is_f |= c == 'f';
            is_t |= c == 't';
        }
        char quote = s_[q];
        // Two quotes with no third are an empty string: the body then starts at the second quote,
        // which closes it at once.
        bool triple = at(q + 1) == quote && at(q + 2) == quote;
        std::size_t body = q + (triple ? 3 : 1);
        if (is_f || is_t) {
            emit(is_t ? TokenKind::TStringStart : TokenKind::FStringStart, p, body);
            // Only the opening is consumed here; the main loop sends the body to
            // fstring_literal(). The current bracket count is stored so that push_bracket() can
            // tell this literal's brackets from those around it.
            frames_.push_back(Frame{p, q, brackets_.size(), quote, triple, raw, is_t, {}});
            pos_ = body;
            return;
        }
        std::size_t i = body;
        while (true) {
            if (i >= s_.size()) {
                fail(triple ? "unterminated triple-quoted string literal" : "unterminated string literal", p, s_.size());
                return;
            }
            char c = s_[i];
            if (c == '\\') {
                // The character after a backslash is skipped in raw strings too, so r"\"" does not
                // end at the middle quote. An escaped "\r\n" is skipped as a whole; otherwise its
                // '\n' would end a single-quoted string.
                i += (at(i + 1) == '\r' && at(i + 2) == '\n') ? 3 : 2;
                continue;
            }
            if (c == quote) {
                if (!triple) {
                    ++i;
                    break;
                }
                // A lone quote, or a pair, inside a triple-quoted string is ordinary text.
                if (at(i + 1) == quote && at(i + 2) == quote) {
                    i += 3;
                    break;
                }
            }
            if ((c == '\n' || c == '\r') && !triple) {
                fail("unterminated string literal", p, i);
                return;
            }
            ++i;
        }
        if (i > s_.size()) i = s_.size();
        emit(TokenKind::String, p, i);
        pos_ = i;
    }

    // Literal text of an f-string (or of a format spec) up to the next field or the end.
    void fstring_literal() {
        Frame& f = frames_.back();
        bool spec = frame_state() == State::Spec;
        TokenKind middle = f.is_t ? TokenKind::TStringMiddle : TokenKind::FStringMiddle;
        std::size_t start = pos_;
        std::size_t i = pos_;
        // Empty stretches give no middle token: f"{x}" has its start, the field's tokens and its
        // end, with nothing between the quote and the brace.
        auto flush = [&](std::size_t end) {
            if (end > start) emit(middle, start, end);
        };
        while (true) {
            if (i >= s_.size()) {
                fail(base::format("unterminated {}{}-string literal", f.triple ? "triple-quoted " : "", f.is_t ? 't' : 'f'),
                     f.start, s_.size());
                return;
            }
            char c = s_[i];
            if (c == f.quote && (!f.triple || (at(i + 1) == f.quote && at(i + 2) == f.quote))) {
                // The closing quote always ends the search, even in a spec, where it means that
                // the field's '}' is missing, as in f"{x:>5".
                if (spec) {
                    fail(base::format("{}-string: expecting '}}'", f.is_t ? 't' : 'f'), i, i + 1);
                    return;
                }
                flush(i);
                std::size_t e = i + (f.triple ? 3 : 1);
                emit(f.is_t ? TokenKind::TStringEnd : TokenKind::FStringEnd, i, e);
                // The literal is recorded before the pop, since `f` refers to the frame being
                // removed. The size test leaves out the outermost literal, whose end is the return
                // value. Inner literals close first and are therefore listed first.
                if (nested_ != nullptr && frames_.size() > 1) nested_->push_back({f.opening, e});
                frames_.pop_back();
                pos_ = e;
                return;
            }
            if ((c == '\n' || c == '\r') && !f.triple) {
                fail(base::format("unterminated {}-string literal", f.is_t ? 't' : 'f'), f.start, i);
                return;
            }
            if (c == '\\') {
                char n = at(i + 1);
                // Only the backslash is skipped, so the brace keeps its meaning: f"\{x}" still
                // opens a field.
                if (n == '{' || n == '}') {
                    ++i;
                } else if (!f.raw && n == 'N' && at(i + 2) == '{') {
                    // The braces of `\N{...}` hold a character name and open no field. If no '}'
                    // comes before the quote, a '\n' or the end, the scan stops there and the main
                    // loop deals with that character. In a raw literal the brace does open a
                    // field.
                    std::size_t j = i + 3;
                    while (j < s_.size() && s_[j] != '}' && s_[j] != f.quote && s_[j] != '\n') ++j;
                    i = (j < s_.size() && s_[j] == '}') ? j + 1 : j;
                } else {
                    i += (n == '\r' && at(i + 2) == '\n') ? 3 : 2;
                }
                continue;
            }
            if (c == '{') {
                // Doubling is an escape in literal text only. In a spec each '{' opens a field of
                // its own.
                if (!spec && at(i + 1) == '{') {
                    i += 2;
                    continue;
                }
                flush(i);
                std::size_t in_spec = 0;
                // In f"{a:{b:{c}}}" the count is 0 at the first '{', 1 at the second and 2 at the
                // third; one more '{' in the spec of c would make 3 and be refused.
                for (const Field& fl : f.fields) in_spec += fl.in_spec ? 1 : 0;
                // A field, a field in its spec and one more in that field's spec.
                if (in_spec >= 3) {
                    fail(base::format("{}-string: expressions nested too deeply", f.is_t ? 't' : 'f'), i, i + 1);
                    return;
                }
                if (!push_bracket('{', i)) return;
                emit(TokenKind::Lbrace, i, i + 1);
                // Must follow push_bracket(), because the level has to include the field's own
                // '{'. Pushed earlier, it would never match in field_at_level() and the field
                // could not close.
                f.fields.push_back(Field{brackets_.size(), false});
                pos_ = i + 1;
                return;
            }
            if (c == '}') {
                if (!spec) {
                    // Literal text only. In a spec two closing braces end two fields one after the
                    // other, as in f"{a:{b}}", where the last '}' closes the field of a.
                    if (at(i + 1) == '}') {
                        i += 2;
                        continue;
                    }
                    fail(base::format("{}-string: single '}}' is not allowed", f.is_t ? 't' : 'f'), i, i + 1);
                    return;
                }
                flush(i);
                emit(TokenKind::Rbrace, i, i + 1);
                brackets_.pop_back();
                f.fields.pop_back();
                pos_ = i + 1;
                return;
            }
            ++i;
        }
    }

    // Decimal digits with single underscores between them; returns the end.
    std::size_t decimal_tail(std::size_t i) {
        while (true) {
            while (is_digit(static_cast<unsigned char>(at(i)))) ++i;
            if (at(i) != '_') return i;
            ++i;
            // An underscore needs a digit after it, so both `1_` and `1__0` fail. The offset
            // returned does not reveal this, and callers must test failed_.
            if (!is_digit(static_cast<unsigned char>(at(i)))) {
                fail("invalid decimal literal", i - 1, i);
                return i;
            }
        }
    }

    // After a number: a letter may only start one of the keywords that can
    // follow a number directly (`1if x else 2`), as the host tokenizer allows.
    bool end_of_number(std::size_t i, std::string_view what) {
        unsigned char c = static_cast<unsigned char>(at(i));
        if (!is_ident_byte(c)) return true;
        // Only the first letters are compared; name() reads the word afterwards. In `0x1for` the
        // hexadecimal digits take "1f", and the "or" left over lets the number end there.
        auto next_is = [&](std::string_view w) { return s_.substr(i, w.size()) == w; };
        bool keyword = next_is("and") || next_is("else") || next_is("for") || next_is("if") || next_is("in") ||
                       next_is("is") || next_is("not") || next_is("or");
        if (keyword) return true;
        fail(base::format("invalid {} literal", what), i, i + 1);
        return false;
    }

    void number(std::size_t p) {
        std::size_t i = p;
        TokenKind kind = TokenKind::Int;
        auto radix = [&](auto is_ok, std::string_view what) {
            // Skips the "0x", "0o" or "0b". Each round then allows one underscore before at least
            // one digit, so `0x_1f` passes and `0x` or `0x1_` fails. A return from this lambda
            // does not leave number(); the failed_ test at the end stops the token.
            i += 2;
            do {
                if (at(i) == '_') ++i;
                if (!is_ok(static_cast<unsigned char>(at(i)))) {
                    if (is_digit(static_cast<unsigned char>(at(i))))
                        fail(base::format("invalid digit '{}' in {} literal", at(i), what), i, i + 1);
                    else
                        fail(base::format("invalid {} literal", what), p, i + 1 > s_.size() ? s_.size() : i + 1);
                    return;
                }
                while (is_ok(static_cast<unsigned char>(at(i)))) ++i;
            } while (at(i) == '_');
            if (!end_of_number(i, what)) return;
        };
        char c0 = s_[p];
        char c1 = static_cast<char>(at(p + 1) | 0x20);
        if (c0 == '0' && c1 == 'x') {
            radix([](unsigned char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }, "hexadecimal");
        } else if (c0 == '0' && c1 == 'o') {
            radix([](unsigned char c) { return c >= '0' && c <= '7'; }, "octal");
        } else if (c0 == '0' && c1 == 'b') {
            radix([](unsigned char c) { return c == '0' || c == '1'; }, "binary");
        } else {
            bool leading_zero_digits = false;
            if (c0 == '0') {
                // Zeros only, or a float or imaginary number starting with zeros.
                ++i;
                // Runs of zeros may be joined by underscores, so `00` and `0_0` are valid integers
                // with the value zero.
                while (true) {
                    while (at(i) == '0') ++i;
                    if (at(i) != '_') break;
                    ++i;
                    if (!is_digit(static_cast<unsigned char>(at(i)))) {
                        fail("invalid decimal literal", i - 1, i);
                        return;
                    }
                }
                if (is_digit(static_cast<unsigned char>(at(i)))) {
                    // Not an error yet: `0123.5`, `0123e1` and `0123j` are valid, and only a plain
                    // integer such as `0123` is refused further down.
                    leading_zero_digits = true;
                    i = decimal_tail(i);
                    if (failed_) return;
                }
            } else if (c0 != '.') {
                i = decimal_tail(i);
                if (failed_) return;
            }
            bool is_float = false;
            // Digits after the point are optional, so `1.` is a float. For a number like `.5`, i
            // is still at p, and this is where its reading begins.
            if (at(i) == '.') {
                is_float = true;
                ++i;
                if (is_digit(static_cast<unsigned char>(at(i)))) {
                    i = decimal_tail(i);
                    if (failed_) return;
                }
            }
            // An 'e' without digits is not consumed, which lets `1else` end the number at 1 and
            // pass end_of_number(). After a sign there is no such reading, so `1e+` fails at once.
            if ((at(i) | 0x20) == 'e') {
                std::size_t e = i + 1;
                if (at(e) == '+' || at(e) == '-') {
                    ++e;
                    if (!is_digit(static_cast<unsigned char>(at(e)))) {
                        fail("invalid decimal literal", p, e);
                        return;
                    }
                }
                if (is_digit(static_cast<unsigned char>(at(e)))) {
                    is_float = true;
                    i = decimal_tail(e);
                    if (failed_) return;
                }
            }
            // Tested first because the suffix makes any of the forms above imaginary, including
            // those with leading zeros.
            if ((at(i) | 0x20) == 'j') {
                kind = TokenKind::Complex;
                ++i;
            } else if (is_float) {
                kind = TokenKind::Float;
            } else if (leading_zero_digits) {
                fail("leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers",
                     p, i);
                return;
            }
            if (!end_of_number(i, "decimal")) return;
        }
        // Catches a failure inside radix(), so that no token is emitted for a malformed number.
        if (failed_) return;
        emit(kind, p, i);
        pos_ = i;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::vector<Token> out_;
    // Holds the '{' of open replacement fields as well as ordinary brackets, across all open
    // literals.
    std::vector<Bracket> brackets_;
    std::vector<Frame> frames_;
    bool keep_tokens_ = true;
    // Brackets nest at most max_bracket_depth deep; else those of each f- or
    // t-string do, apart from those opened before it.
    bool bounded_ = true;
    // Not owned; null when the caller does not want the nested literals.
    std::vector<NestedLiteral>* nested_ = nullptr;
    // Starts true so that the first line's indentation is measured too.
    bool at_line_start_ = true;
    bool line_has_tokens_ = false;
    // Either 0 or 1: whether an Indent is waiting for its Dedent.
    int indent_ = 0;
    bool failed_ = false;
    ParseError error_;
};

}  // namespace

std::string_view token_kind_name(TokenKind kind) { return token_names[static_cast<unsigned>(kind)]; }

// emit() relies on this to decide whether a line has content. Newline is included although it ends
// a logical line, and so is Indent, which by itself does not make a line count as filled.
bool is_trivia(TokenKind k) noexcept {
    return k == TokenKind::Comment || k == TokenKind::Newline || k == TokenKind::NonLogicalNewline ||
           k == TokenKind::Indent || k == TokenKind::Dedent || k == TokenKind::EndOfFile;
}

// Words such as `match` and `type` are not in the tables and give false; `True`, `False` and
// `None` give true.
bool is_keyword(std::string_view word) noexcept { return keyword_kind(word) != TokenKind::Name; }

std::string error_text(const ParseError& e) {
    // The range is in bytes and its end is exclusive, so a single bad byte at offset 3 reads
    // "3..4".
    return base::format("{} at byte range {}..{}", e.description, e.range.start, e.range.end);
}

zelto::expected<std::vector<Token>, ParseError> tokenize(std::string_view source) { return Tokenizer(source).run(); }

std::optional<std::size_t> formatted_string_end(std::string_view text, std::size_t quote,
                                                std::vector<NestedLiteral>* nested) {
    // The tokenizer takes the character at `quote` as the delimiter to look for without checking
    // it, so a position out of range or on another character has to be turned away here.
    if (quote >= text.size() || (text[quote] != '"' && text[quote] != '\'')) return std::nullopt;
    return Tokenizer::formatted_string_end(text, quote, nested);
}

std::optional<std::size_t> deepest_bracket(std::string_view source) {
    auto tokens = tokenize(source);
    // Text that cannot be tokenized has no depth, and that includes text nested deeper than
    // max_bracket_depth.
    if (!tokens) return std::nullopt;
    std::size_t depth = 0, deepest = 0;
    for (const Token& t : *tokens) {
        switch (t.kind) {
            case TokenKind::Lpar:
            case TokenKind::Lsqb:
            case TokenKind::Lbrace:
                // The braces of replacement fields count, since they are tokens too, while
                // brackets in comments and plain strings do not: f"{a[0]}" gives 2 and "((" gives
                // 0. The increment comes first, so the opening bracket itself is counted.
                deepest = std::max(deepest, ++depth);
                break;
            case TokenKind::Rpar:
            case TokenKind::Rsqb:
            case TokenKind::Rbrace:
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return deepest;
}

}  // namespace zelto::platform::python
