// Stand-in providers until the expression-language providers land: the four
// refusing providers with their fixed messages, and an interim Python reader
// that finds names and comments lexically (names that are read, not attribute
// names, keywords or keyword-argument names). The Python provider proper reads
// expressions through the sandbox and replaces this reader.
#include "template/parser/expression_seam.hpp"

#include <array>
#include <cstddef>

#include "base/utf8.hpp"

namespace zelto::template_::parser {

namespace {

// Holds views of its messages, not copies, so the texts passed in must outlive the object. String
// literals, as select_expression_language passes, do.
class RefusingLanguage final : public ExpressionLanguage {
public:
    RefusingLanguage(std::string_view expression_message, std::string_view for_message)
        : expression_message_(expression_message), for_message_(for_message) {}
    // The text is not looked at: even an empty expression gets the fixed message.
    Result<ParsedExpression, std::string> parse_expression(std::string_view) const override {
        return unexpected(std::string(expression_message_));
    }
    Result<ForClauseVariables, std::string> extract_for_loop_variables(std::string_view) const override {
        return unexpected(std::string(for_message_));
    }

private:
    std::string_view expression_message_;
    std::string_view for_message_;
};

// The size is written out and must follow the list: with too few entries the array would be padded
// with empty views. The order is free, since is_keyword searches linearly. Words such as match and
// type are absent and so count as names.
constexpr std::array<std::string_view, 35> python_keywords = {
    "False", "None",   "True",    "and",      "as",   "assert", "async",  "await", "break",
    "class", "continue", "def",   "del",      "elif", "else",   "except", "finally", "for",
    "from",  "global", "if",      "import",   "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",   "raise",   "return",   "try",  "while",  "with",   "yield"};

bool is_keyword(std::string_view word) {
    for (std::string_view k : python_keywords)
        if (k == word) return true;
    return false;
}

// Setting bit 0x20 folds upper case onto lower case, and comparing with an unsigned number makes
// values below 'a' wrap to huge ones, so one test covers both ends: '@' gives -1 and '[' gives 26,
// and both fail. Bytes from 0x80 up are accepted, which keeps a UTF-8 name in one piece.
bool is_name_start(unsigned char c) { return c == '_' || (c | 0x20) - 'a' < 26u || c >= 0x80; }
bool is_name_char(unsigned char c) { return is_name_start(c) || c - '0' < 10u; }

// Asked only about a word that stands directly before a quote. It tells rb"x", one literal, from a
// name that happens to touch a string.
bool is_string_prefix(std::string_view word) {
    if (word.size() > 2) return false;
    for (char c : word)
        if (std::string_view("rbfuRBFU").find(c) == std::string_view::npos) return false;
    return true;
}

// Walks one expression text, keeping the line and column of the cursor.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // One pass from left to right, so names and comments come out in text order, which
    // extract_for_loop_variables relies on. A name is listed once per use: "a + a" gives two
    // tokens. Call it once per Scanner, since the cursor is not rewound.
    Result<ParsedExpression, std::string> run() {
        ParsedExpression out;
        int depth = 0;
        char last_significant = 0;
        bool any = false;
        while (pos_ < text_.size()) {
            unsigned char c = static_cast<unsigned char>(text_[pos_]);
            // A backslash counts as blank so that line continuations pass. Blanks leave
            // last_significant alone, so in "a . b" the b is still seen as an attribute.
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\\') {
                advance(1);
                continue;
            }
            any = true;
            if (c == '#') {
                std::size_t start = pos_;
                auto lc = line_col_;
                // The line break is left for the next round, where the blank branch steps over it
                // and advance counts the line.
                std::size_t stop = text_.find_first_of("\r\n", pos_);
                if (stop == std::string_view::npos) stop = text_.size();
                advance(stop - pos_);
                Token token{std::string(text_.substr(start, stop - start)), start, stop, lc};
                // The value is the comment without its "#", hence one byte and one column further
                // on. In "a # hi" the token covers 2 to 6 and starts at column 3, the value covers
                // 3 to 6 and starts at column 4.
                Token value{std::string(text_.substr(start + 1, stop - start - 1)), start + 1, stop,
                            {lc.first, lc.second + 1}};
                out.comments.push_back({std::move(token), std::move(value)});
                continue;
            }
            if (c == '"' || c == '\'') {
                if (!skip_string()) return unexpected(std::string("Parse error: unterminated string literal"));
                last_significant = 'x';
                continue;
            }
            if (is_name_start(c)) {
                std::size_t start = pos_;
                auto lc = line_col_;
                std::size_t end = pos_;
                while (end < text_.size() && is_name_char(static_cast<unsigned char>(text_[end]))) ++end;
                std::string_view word = text_.substr(start, end - start);
                // The cursor must stand right behind the word before the tests below, because both
                // the prefix check and is_keyword_argument look at what follows from pos_.
                advance(end - start);
                if (pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\'') && is_string_prefix(word)) {
                    if (!skip_string()) return unexpected(std::string("Parse error: unterminated string literal"));
                    last_significant = 'x';
                    continue;
                }
                // Taken before last_significant is overwritten. In "user.name" the word user is
                // recorded, the dot is remembered, and name is dropped as an attribute.
                bool is_attribute = last_significant == '.';
                last_significant = 'x';
                if (is_attribute || is_keyword(word) || is_keyword_argument(depth)) continue;
                out.used_variables.push_back(Token{std::string(word), start, end, lc});
                continue;
            }
            // Letters and dots are taken along with the digits, so the e of 1e5 and the xff of
            // 0xff are not read as names, and the dot in 1.5 does not mark what follows as an
            // attribute.
            if (c - '0' < 10u) {
                while (pos_ < text_.size() &&
                       (is_name_char(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.'))
                    advance(1);
                last_significant = '0';
                continue;
            }
            if (c == '(' || c == '[' || c == '{') ++depth;
            if (c == ')' || c == ']' || c == '}') {
                // Stops at the first closer that has no opener before it. "a) + (b" fails here
                // although its totals balance, and the check after the loop could not tell.
                if (--depth < 0) return unexpected(std::string("Parse error: unmatched closing bracket"));
            }
            last_significant = static_cast<char>(c);
            advance(1);
        }
        if (depth != 0) return unexpected(std::string("Parse error: unclosed bracket"));
        if (!any) return unexpected(std::string("Parse error: expected an expression"));
        return out;
    }

private:
    // Moves at least n bytes, always by whole characters, and is the one place that keeps line and
    // column in step with pos_. A multi-byte character adds one column: advance(1) on a two-byte
    // letter moves two bytes and one column. Only "\n" starts a new line.
    void advance(std::size_t n) {
        for (std::size_t end = pos_ + n; pos_ < end;) {
            unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c == '\n') {
                ++line_col_.first;
                line_col_.second = 1;
                ++pos_;
            } else {
                ++line_col_.second;
                // The lower bound of 1 keeps the loop moving even if the decoder reports a length
                // of zero.
                pos_ += c < 0x80 ? 1 : std::max<std::size_t>(1, base::decode_utf8(text_, pos_).len);
            }
        }
        if (pos_ > text_.size()) pos_ = text_.size();
    }

    // Expects the cursor on the opening quote and leaves it behind the closing one. It returns
    // false when the literal does not end, and the caller then gives up the whole text. An empty
    // literal "" is not taken for a triple quote, since three equal characters are needed.
    bool skip_string() {
        char quote = text_[pos_];
        bool triple = text_.substr(pos_, 3) == std::string(3, quote);
        advance(triple ? 3 : 1);
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            // The escaped character is skipped together with the backslash, so an escaped quote
            // does not close the literal and an escaped line break does not end a single-quoted
            // one. A backslash at the very end moves by one and the loop runs out.
            if (c == '\\') {
                advance(pos_ + 1 < text_.size() ? 2 : 1);
                continue;
            }
            if (c == quote && (!triple || text_.substr(pos_, 3) == std::string(3, quote))) {
                advance(triple ? 3 : 1);
                return true;
            }
            if (c == '\n' && !triple) return false;
            advance(1);
        }
        return false;
    }

    // A name followed by a single "=" inside brackets names a keyword argument.
    bool is_keyword_argument(int depth) const {
        // In "f(x=y)" x is skipped and f and y are recorded; in "f(x == y)" the second "=" makes
        // it a comparison and x is recorded too. Outside brackets a name before "=" is recorded
        // like any other.
        if (depth == 0) return false;
        std::size_t p = pos_;
        while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
        return p < text_.size() && text_[p] == '=' && (p + 1 >= text_.size() || text_[p + 1] != '=');
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::pair<std::uint64_t, std::uint64_t> line_col_{1, 1};
};

// Each call builds its own Scanner, so the object has no state and can be shared.
class InterimPythonLanguage final : public ExpressionLanguage {
public:
    Result<ParsedExpression, std::string> parse_expression(std::string_view text) const override {
        return Scanner(text).run();
    }

    // "targets in iterable": the names before the first free-standing "in" are
    // the loop variables, the names read after it the used variables.
    Result<ForClauseVariables, std::string> extract_for_loop_variables(std::string_view text) const override {
        // The whole clause is scanned at once, so the token offsets and the offset from find_in
        // refer to the same text and can be compared. The word "in" is a keyword and never appears
        // among the names.
        auto all = Scanner(text).run();
        if (!all) return unexpected(std::move(all.error()));
        std::size_t in_at = find_in(text);
        if (in_at == std::string_view::npos) return unexpected(std::string("Parse error: expected 'in'"));
        ForClauseVariables out;
        for (Token& t : all->used_variables) {
            // In "x in xs" the "in" is at 2: x ends at 1 and becomes a loop variable, xs starts at
            // 5 and is used. Duplicate targets are kept, and parse_for_clause refuses them.
            if (t.end_index <= in_at) {
                out.loop_variables.push_back(std::move(t));
            } else {
                bool bound = false;
                // Tokens come in text order, so the loop variables are complete before the first
                // name after "in" is checked. In "x in f(x)" only f is reported as used.
                for (const Token& v : out.loop_variables) bound = bound || v.content == t.content;
                if (!bound) out.used_variables.push_back(std::move(t));
            }
        }
        if (out.loop_variables.empty())
            return unexpected(std::string(
                "Tag '<z-for>' 'each' attribute: each 'for ... in ...' clause must have at least one loop variable."));
        return out;
    }

private:
    // Finds "in" only as a whole word. In "min in inner" the match at 1 is rejected because m
    // precedes it, and the one at 4 is returned. The start and end of the text count as free
    // sides, so "in xs" gives 0 and then fails for want of a loop variable.
    static std::size_t find_in(std::string_view text) {
        for (std::size_t p = text.find("in"); p != std::string_view::npos; p = text.find("in", p + 1)) {
            bool free_before = p == 0 || !is_name_char(static_cast<unsigned char>(text[p - 1]));
            bool free_after = p + 2 >= text.size() || !is_name_char(static_cast<unsigned char>(text[p + 2]));
            if (free_before && free_after) return p;
        }
        return std::string_view::npos;
    }
};

}  // namespace

// Makes a new provider on each call. There is no default case, so a compiler that checks switches
// can point out an enumerator added without a branch.
SharedExpressionLanguage select_expression_language(TemplateLanguage language) {
    switch (language) {
        case TemplateLanguage::php:
            return std::make_shared<RefusingLanguage>("PHP expression parsing is not yet implemented",
                                                      "PHP foreach loop variable extraction is not yet implemented");
        case TemplateLanguage::js:
            return std::make_shared<RefusingLanguage>(
                "JavaScript/TypeScript expression parsing is not yet implemented",
                "JavaScript for-loop variable extraction is not yet implemented");
        case TemplateLanguage::go:
            return std::make_shared<RefusingLanguage>(
                "Go expression parsing is not yet implemented. Go templates are meant to use CEL or Expr "
                "expressions; raw Go source code is not accepted.",
                "Go for-loop variable extraction is not yet implemented. Go templates are meant to use CEL or Expr "
                "expressions; raw Go source code is not accepted.");
        case TemplateLanguage::rust:
            return std::make_shared<RefusingLanguage>(
                "Rust expression parsing is not yet implemented. Rust templates are meant to use CEL or Rhai "
                "expressions; raw Rust source code is not accepted.",
                "Rust for-loop variable extraction is not yet implemented. Rust templates are meant to use CEL or "
                "Rhai expressions; raw Rust source code is not accepted.");
        // Leaves the switch for the return below, which also serves a value outside the
        // enumerators.
        case TemplateLanguage::python:
            break;
    }
    return std::make_shared<InterimPythonLanguage>();
}

}  // namespace zelto::template_::parser
