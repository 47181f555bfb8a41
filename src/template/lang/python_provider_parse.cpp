// The Python provider's expression and z-for clause reading. Expressions go
// through the sandbox's rewrite, which knows which names an expression reads
// and assigns; a z-for clause is read as the clauses of a generator expression.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <variant>

#include "base/utf8.hpp"
#include "platform/python/python.hpp"
#include "sandbox/sandbox.hpp"
#include "template/lang/python_provider.hpp"

namespace zelto::template_ {

namespace {

namespace py = platform::python;

// "(None for " + each + "\n)": the prefix's length is what every offset in
// the wrapper loses to become an offset in the clause text.
constexpr std::string_view clause_prefix = "(None for ";
constexpr std::size_t clause_prefix_length = clause_prefix.size();

Token token_of(sandbox::NameOccurrence&& n) {
    return Token{std::move(n.text), n.start, n.end, {n.line, n.column}};
}

std::vector<Token> tokens_of(std::vector<sandbox::NameOccurrence>&& names) {
    std::vector<Token> out;
    out.reserve(names.size());
    for (sandbox::NameOccurrence& n : names) out.push_back(token_of(std::move(n)));
    return out;
}

// Lines and columns in the clause text. Only "\n" ends a line here: a "\r" is
// an ordinary character, as in template tokens. An offset inside a character
// gets column 1. Offsets mostly come in rising order, so the cursor moves on
// from the last one instead of recounting from the start.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) noexcept : text_(text) {}

    std::pair<std::uint64_t, std::uint64_t> line_col_at(std::size_t offset) noexcept {
        if (offset > text_.size()) offset = text_.size();
        if (offset < pos_) {
            pos_ = 0;
            line_ = 1;
            column_ = 1;
        }
        for (; pos_ < offset; ++pos_) {
            const unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c == '\n') {
                ++line_;
                column_ = 1;
            } else if ((c & 0xC0) != 0x80) {
                ++column_;
            }
        }
        if (offset < text_.size() && (static_cast<unsigned char>(text_[offset]) & 0xC0) == 0x80) return {line_, 1};
        return {line_, column_};
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::uint64_t line_ = 1;
    std::uint64_t column_ = 1;
};

std::string loop_target_message(py::ExprKind kind) {
    return "Invalid expression type in loop variable: expected variable name, tuple, or starred expression, but "
           "found: " +
           py::kind_discriminant(kind);
}

// The names bound by one comprehension target, in target order.
LanguageResult<std::monostate> collect_loop_targets(const py::Expr* target, LineCursor& lines,
                                                    std::vector<Token>& out) {
    // Nested tuples are walked with an explicit stack: the parser bounds their
    // depth, but a walk over its tree need not rely on that.
    std::vector<const py::Expr*> stack{target};
    while (!stack.empty()) {
        const py::Expr* e = stack.back();
        stack.pop_back();
        while (e->kind == py::ExprKind::Starred) e = py::as<py::StarredExpr>(*e).value;
        switch (e->kind) {
            case py::ExprKind::Name: {
                const std::size_t start = e->range.start - clause_prefix_length;
                const std::size_t end = e->range.end - clause_prefix_length;
                out.push_back(Token{std::string(py::as<py::NameExpr>(*e).id), start, end, lines.line_col_at(start)});
                break;
            }
            case py::ExprKind::Tuple: {
                const auto& elts = py::as<py::SequenceExpr>(*e).elts;
                for (auto it = elts.rbegin(); it != elts.rend(); ++it) stack.push_back(*it);
                break;
            }
            default:
                return zelto::unexpected(loop_target_message(e->kind));
        }
    }
    return std::monostate{};
}

// A name of the clause's reading as a token of the clause text: its text as
// written, or `id` for the loop variables (as the host names them).
Token clause_token(const sandbox::NameSpan& n, std::string_view each, LineCursor& lines, bool as_id) {
    const std::size_t start = n.start - clause_prefix_length;
    const std::size_t end = n.end - clause_prefix_length;
    std::string text(as_id ? n.name : each.substr(start, end - start));
    return Token{std::move(text), start, end, lines.line_col_at(start)};
}

// Byte classes of ASCII names: 1 may start one, 2 may follow.
constexpr std::array<std::uint8_t, 256> ascii_name_class = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool start = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        t[static_cast<std::size_t>(c)] = start ? 3 : (c >= '0' && c <= '9') ? 2 : 0;
    }
    return t;
}();
bool is_ascii_name_start(char c) { return (ascii_name_class[static_cast<unsigned char>(c)] & 1) != 0; }
bool is_ascii_name_char(char c) { return ascii_name_class[static_cast<unsigned char>(c)] != 0; }

}  // namespace

// Most template expressions are a name or a short chain of attribute reads
// ("user", "order.total"): such a text reads its first name and nothing else,
// so its result is known without parsing it. ASCII names only, blanks and tabs
// around the chain only; anything else takes the full reading.
std::optional<PythonLanguage::Span> PythonLanguage::simple_chain_read(std::string_view text) noexcept {
    constexpr std::size_t max_segments = 16;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t first_start = i;
    std::size_t first_end = 0;
    for (std::size_t segment = 0;; ++segment) {
        if (segment == max_segments || i == text.size() || !is_ascii_name_start(text[i])) return std::nullopt;
        const std::size_t start = i;
        while (i < text.size() && is_ascii_name_char(text[i])) ++i;
        if (py::is_keyword(text.substr(start, i - start))) return std::nullopt;
        if (segment == 0) first_end = i;
        if (i == text.size() || text[i] != '.') break;
        ++i;
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i != text.size()) return std::nullopt;
    return Span{first_start, first_end};
}

namespace {

// A recogniser of the expressions templates mostly hold, made of names,
// literals (plain one-line strings, decimal numbers, True, False, None),
// attribute reads, calls with positional and keyword arguments, subscripts
// and slices, parentheses, lists, and the unary, binary, comparison, boolean
// and conditional operators. What it accepts is valid Python whose names are
// read where they stand: the free names in text order, keyword argument
// names and attribute names aside, as the sandbox's reading gives them.
// Anything else (comprehensions, lambdas, `:=`, f-strings, escapes, comments,
// dicts, non-ASCII names, line breaks, a keyword given twice) is declined, and
// so is any text the recogniser is not sure of: that takes the full reading.
class SimpleReader {
public:
    SimpleReader(std::string_view text, std::vector<PythonLanguage::Span>& reads) : t_(text), reads_(reads) {}

    bool run() {
        // The full reading refuses text that is not UTF-8, which only strings
        // here could hold.
        if (t_.size() > max_text || !base::is_valid_utf8(t_)) return false;
        for (char c : t_) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '#' || c == '\\' || (u < 0x20 && c != ' ' && c != '\t') || u == 0x7F) return false;
        }
        skip();
        if (!expression()) return false;
        return i_ == t_.size();
    }

private:
    // Far below the nesting at which the full reading refuses a text, and
    // too short for the sandbox to refuse it (a longer one takes the full
    // reading, which measures it).
    static constexpr std::size_t max_text = sandbox::shortest_parsed_too_deep - 1;
    static constexpr unsigned max_depth = 32;

    struct Deeper {
        unsigned& depth;
        explicit Deeper(unsigned& d) : depth(++d) {}
        ~Deeper() { --depth; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;
    };

    [[nodiscard]] char peek(std::size_t ahead = 0) const {
        return i_ + ahead < t_.size() ? t_[i_ + ahead] : '\0';
    }
    void skip() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
    }
    // The length of the ASCII word at the cursor (0 if none).
    [[nodiscard]] std::size_t word_length() const {
        if (i_ >= t_.size() || !is_ascii_name_start(t_[i_])) return 0;
        std::size_t j = i_ + 1;
        while (j < t_.size() && is_ascii_name_char(t_[j])) ++j;
        return j - i_;
    }
    bool eat_word(std::string_view w) {
        if (word_length() != w.size() || t_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        skip();
        return true;
    }
    bool eat(char c) {
        if (peek() != c) return false;
        ++i_;
        skip();
        return true;
    }
    bool eat_op(std::string_view op) {
        if (t_.substr(i_, op.size()) != op) return false;
        i_ += op.size();
        skip();
        return true;
    }

    bool expression() {
        Deeper d(depth_);
        if (depth_ > max_depth || !disjunction()) return false;
        if (!eat_word("if")) return true;
        return disjunction() && eat_word("else") && expression();
    }
    bool disjunction() {
        if (!conjunction()) return false;
        while (eat_word("or"))
            if (!conjunction()) return false;
        return true;
    }
    bool conjunction() {
        if (!inversion()) return false;
        while (eat_word("and"))
            if (!inversion()) return false;
        return true;
    }
    bool inversion() {
        Deeper d(depth_);
        if (depth_ > max_depth) return false;
        if (eat_word("not")) return inversion();
        return comparison();
    }
    bool comparison_operator() {
        if (eat_op("==") || eat_op("!=") || eat_op("<=") || eat_op(">=")) return true;
        if ((peek() == '<' || peek() == '>') && peek(1) != peek()) return eat_op(t_.substr(i_, 1));
        if (eat_word("in")) return true;
        if (eat_word("is")) {
            eat_word("not");
            return true;
        }
        if (word_length() == 3 && t_.substr(i_, 3) == "not") {
            const std::size_t at = i_;
            eat_word("not");
            if (eat_word("in")) return true;
            i_ = at;  // `a not b`: refused at the end
        }
        return false;
    }
    bool comparison() {
        if (!arithmetic()) return false;
        while (comparison_operator())
            if (!arithmetic()) return false;
        return true;
    }
    bool binary_operator() {
        for (std::string_view op : {"**", "//", "<<", ">>"})
            if (t_.substr(i_, 2) == op) return eat_op(op);
        switch (peek()) {
            case '+': case '-': case '*': case '/': case '%': case '@': case '|': case '^': case '&':
                // `a += b` and the like: the operand after it is refused.
                return eat_op(t_.substr(i_, 1));
            default: return false;
        }
    }
    bool arithmetic() {
        if (!unary()) return false;
        while (binary_operator())
            if (!unary()) return false;
        return true;
    }
    bool unary() {
        Deeper d(depth_);
        if (depth_ > max_depth) return false;
        if (peek() == '-' || peek() == '+' || peek() == '~') {
            ++i_;
            skip();
            return unary();
        }
        return primary();
    }
    bool primary() {
        if (!atom()) return false;
        for (;;) {
            if (eat('.')) {
                const std::size_t n = word_length();
                if (n == 0 || py::is_keyword(t_.substr(i_, n))) return false;
                i_ += n;
                if (peek() == '\'' || peek() == '"') return false;
                skip();
            } else if (eat('(')) {
                if (!arguments()) return false;
            } else if (eat('[')) {
                if (!subscript()) return false;
            } else {
                return true;
            }
        }
    }
    bool atom() {
        if (const std::size_t n = word_length()) {
            const std::string_view w = t_.substr(i_, n);
            // A word before a quote is a string prefix.
            if (i_ + n < t_.size() && (t_[i_ + n] == '\'' || t_[i_ + n] == '"')) return false;
            if (py::is_keyword(w)) {
                if (w != "True" && w != "False" && w != "None") return false;
            } else {
                reads_.push_back({i_, i_ + n});
            }
            i_ += n;
            skip();
            return true;
        }
        const char c = peek();
        if (c >= '0' && c <= '9') return number();
        if (c == '\'' || c == '"') {
            while (peek() == '\'' || peek() == '"')
                if (!string()) return false;
            return true;
        }
        if (eat('(')) return items(')');
        if (eat('[')) return items(']');
        return false;
    }
    // Decimal integers without leading zeros and plain fractions; other
    // forms (exponents, suffixes, underscores, "1.") are declined.
    bool number() {
        const std::size_t start = i_;
        while (peek() >= '0' && peek() <= '9') ++i_;
        if (t_[start] == '0' && i_ - start > 1) return false;
        if (peek() == '.') {
            if (!(peek(1) >= '0' && peek(1) <= '9')) return false;
            ++i_;
            while (peek() >= '0' && peek() <= '9') ++i_;
        }
        if (is_ascii_name_char(peek()) || peek() == '.') return false;
        skip();
        return true;
    }
    // One quoted text, triple quotes declined (escapes and line breaks are
    // refused before the reading).
    bool string() {
        const char q = peek();
        if (peek(1) == q && peek(2) == q) return false;
        const std::size_t close = t_.find(q, i_ + 1);
        if (close == std::string_view::npos) return false;
        i_ = close + 1;
        if (is_ascii_name_char(peek())) return false;
        skip();
        return true;
    }
    // A parenthesised expression, a tuple or a list, up to `close`.
    bool items(char close) {
        while (!eat(close)) {
            if (!expression()) return false;
            if (!eat(',') && peek() != close) return false;
        }
        return true;
    }
    // After "(": positional arguments, then keyword arguments, each keyword
    // once and bindable.
    bool arguments() {
        std::vector<std::string_view> keywords;
        while (!eat(')')) {
            const std::size_t n = word_length();
            std::size_t after = i_ + n;
            while (after < t_.size() && (t_[after] == ' ' || t_[after] == '\t')) ++after;
            if (n && after < t_.size() && t_[after] == '=' && (after + 1 == t_.size() || t_[after + 1] != '=')) {
                const std::string_view name = t_.substr(i_, n);
                if (py::is_keyword(name) || name == "__debug__" ||
                    std::find(keywords.begin(), keywords.end(), name) != keywords.end())
                    return false;
                keywords.push_back(name);
                i_ = after + 1;
                skip();
            } else if (!keywords.empty()) {
                return false;  // a positional argument after a keyword argument
            }
            if (!expression()) return false;
            if (!eat(',') && peek() != ')') return false;
        }
        return true;
    }
    // After "[": one or more indexes or slices, up to "]".
    bool subscript() {
        if (eat(']')) return false;
        while (!eat(']')) {
            if (peek() != ':' && !expression()) return false;
            if (eat(':')) {
                if (peek() != ':' && peek() != ',' && peek() != ']' && !expression()) return false;
                if (eat(':') && peek() != ',' && peek() != ']' && !expression()) return false;
            }
            if (!eat(',') && peek() != ']') return false;
        }
        return true;
    }

    std::string_view t_;
    std::vector<PythonLanguage::Span>& reads_;
    std::size_t i_ = 0;
    unsigned depth_ = 0;
};

}  // namespace

bool PythonLanguage::simple_reads(std::string_view text, std::vector<Span>& reads) {
    reads.clear();
    if (SimpleReader(text, reads).run()) return true;
    reads.clear();
    return false;
}

// The commonest clause, "name in chain" (one ASCII name, blanks, "in",
// blanks, a simple chain as above), binds that name and reads the chain's
// first name, which no earlier clause can have bound. A name that the
// sandbox or the host will not bind takes the full reading, which refuses it.
std::optional<std::pair<PythonLanguage::Span, PythonLanguage::Span>> PythonLanguage::simple_clause_names(
    std::string_view each) noexcept {
    auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    while (i < each.size() && is_blank(each[i])) ++i;
    const std::size_t start = i;
    if (i == each.size() || !is_ascii_name_start(each[i])) return std::nullopt;
    while (i < each.size() && is_ascii_name_char(each[i])) ++i;
    const std::size_t end = i;
    const std::string_view name = each.substr(start, end - start);
    if (!sandbox::is_bindable(name)) return std::nullopt;
    const std::size_t gap = i;
    while (i < each.size() && is_blank(each[i])) ++i;
    if (i == gap || each.substr(i, 2) != "in" || i + 2 >= each.size() || !is_blank(each[i + 2])) return std::nullopt;
    const std::size_t chain_at = i + 3;
    auto chain = simple_chain_read(each.substr(chain_at));
    if (!chain) return std::nullopt;
    return std::pair{Span{start, end}, Span{chain->start + chain_at, chain->end + chain_at}};
}

namespace {

// The token of a part of a one-line text, with a copy of its text.
Token token_of(std::string_view text, PythonLanguage::Span part) {
    return Token{std::string(text.substr(part.start, part.end - part.start)), part.start, part.end,
                 {1, part.start + 1}};
}

// The names a simple expression reads (see SimpleReader), with copies of
// their texts. Its text has no line break; columns count characters.
std::optional<ParsedExpression> read_simple_expression(std::string_view text) {
    std::vector<PythonLanguage::Span> reads;
    if (auto chain = PythonLanguage::simple_chain_read(text))
        reads.push_back(*chain);
    else if (!PythonLanguage::simple_reads(text, reads))
        return std::nullopt;
    ParsedExpression out;
    out.used_variables.reserve(reads.size());
    std::size_t at = 0;
    std::uint64_t column = 1;
    for (const PythonLanguage::Span& r : reads) {
        for (; at < r.start; ++at) column += (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
        out.used_variables.push_back(Token{std::string(text.substr(r.start, r.end - r.start)), r.start, r.end,
                                           {1, column}});
    }
    return out;
}

std::optional<ForClauseVariables> read_simple_clause(std::string_view each) {
    auto names = PythonLanguage::simple_clause_names(each);
    if (!names) return std::nullopt;
    const auto [bound, used] = *names;
    ForClauseVariables out;
    out.loop_variables.push_back(token_of(each, bound));
    out.used_variables.push_back(token_of(each, used));
    return out;
}

}  // namespace

LanguageResult<ParsedExpression> PythonLanguage::parse_expression(std::string_view text) const {
    if (auto simple = read_simple_expression(text)) return std::move(*simple);
    auto transformed = sandbox::analyze_expression(text);
    if (!transformed) return zelto::unexpected(std::move(transformed.error().message));
    // The page evaluates it through safe_eval, which must take it.
    if (text.size() >= sandbox::shortest_parsed_too_deep)
        if (auto why = sandbox::depth_refusal(std::move(transformed->rewritten)))
            return zelto::unexpected(std::move(*why));
    ParsedExpression out;
    out.used_variables = tokens_of(std::move(transformed->used_variables));
    out.assigned_variables = tokens_of(std::move(transformed->assigned_variables));
    out.comments.reserve(transformed->comments.size());
    for (sandbox::ExpressionComment& c : transformed->comments)
        out.comments.push_back(Comment{token_of(std::move(c.token)), token_of(std::move(c.value))});
    return out;
}

std::optional<std::string> PythonLanguage::depth_refusal(std::string_view text) const {
    return sandbox::depth_refusal(text);
}

std::optional<std::string> PythonLanguage::loop_depth_refusal(std::span<const std::string_view> targets,
                                                              std::string_view each) const {
    return sandbox::loop_depth_refusal(targets, each);
}

std::size_t PythonLanguage::shortest_too_deep() const noexcept { return sandbox::shortest_too_deep; }

LanguageResult<ForClauseVariables> PythonLanguage::extract_for_loop_variables(std::string_view each) const {
    if (auto simple = read_simple_clause(each)) return std::move(*simple);
    std::string wrapper;
    wrapper.reserve(clause_prefix_length + each.size() + 2);
    wrapper.append(clause_prefix).append(each).append("\n)");
    auto parsed = sandbox::parse_wrapped_expression(wrapper, each, clause_prefix_length);
    if (!parsed) return zelto::unexpected(std::move(parsed.error().message));
    const py::Expr* top = parsed->expr;
    if (top == nullptr || top->kind != py::ExprKind::GeneratorExp)
        return zelto::unexpected(std::string(
            "Tag '<z-for>' 'each' attribute must be a comprehension expression (e.g., 'target in iterable' or "
            "'x in range(3) for y in range(2) if x > y')."));
    const auto& clauses = py::as<py::ComprehensionExpr>(*top).generators;

    ForClauseVariables out;
    LineCursor lines(each);
    for (const py::Comprehension& clause : clauses) {
        const std::size_t before = out.loop_variables.size();
        if (auto r = collect_loop_targets(clause.target, lines, out.loop_variables); !r)
            return zelto::unexpected(std::move(r.error()));
        if (out.loop_variables.size() == before)
            return zelto::unexpected(std::string(
                "Tag '<z-for>' 'each' attribute: each 'for ... in ...' clause must have at least one loop variable."));
    }

    // The page evaluates the clauses as a list comprehension, through the
    // sandbox: one walk of the sandbox reads them as it does, so what either
    // refuses there (a `:=` in an iterable or rebinding a target at any depth
    // of a condition, an async clause, a starred target, a bound name the
    // sandbox reserves) is refused here, not when the page renders, and the
    // names read are those the page reads from the caller.
    auto names = sandbox::read_loop_clauses(py::as<py::ComprehensionExpr>(*parsed->expr));
    if (!names) return zelto::unexpected(std::move(names.error()));
    std::vector<sandbox::NameSpan>& read = names->read;
    std::stable_sort(read.begin(), read.end(),
                     [](const sandbox::NameSpan& a, const sandbox::NameSpan& b) { return a.start < b.start; });
    out.used_variables.reserve(read.size());
    for (const sandbox::NameSpan& n : read) out.used_variables.push_back(clause_token(n, each, lines, false));
    // A name that a condition binds with `:=` is the loop's too, for its body
    // as for the rest of the clause; each once, after the targets.
    std::unordered_set<std::string_view> assigned;
    for (const sandbox::NameSpan& n : names->assigned)
        if (assigned.insert(n.name).second) out.loop_variables.push_back(clause_token(n, each, lines, true));
    // The comments are the clause's own: the wrapper adds none.
    for (const py::Token& t : parsed->tokens) {
        if (t.kind != py::TokenKind::Comment) continue;
        const std::size_t start = t.range.start - clause_prefix_length;
        const std::size_t end = t.range.end - clause_prefix_length;
        out.comments.push_back(Comment{Token{std::string(each.substr(start, end - start)), start, end,
                                             lines.line_col_at(start)},
                                       Token{std::string(each.substr(start + 1, end - start - 1)), start + 1, end,
                                             lines.line_col_at(start + 1)}});
    }
    return out;
}

}  // namespace zelto::template_
