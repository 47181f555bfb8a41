// The Python provider's expression and z-for clause reading. Expressions go
// through the sandbox's rewrite, which knows which names an expression reads
// and assigns; a z-for clause is read as the clauses of a generator expression.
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

// The names one iterable or condition reads, moved into the clause text; a
// name that an earlier target bound is no read from outside. The bound names
// are Python's identifiers (NFKC) while used names keep their text as written,
// so a name written with compatibility characters is compared in its NFKC form:
// by bytes alone, "\uff58 in a for b in \uff58" would read its own loop
// variable from the caller.
LanguageResult<std::monostate> map_clause_names(const PythonLanguage& python, const py::Expr* e,
                                                std::string_view wrapper, LineCursor& lines,
                                                const std::unordered_set<std::string_view>& bound,
                                                std::vector<Token>& out) {
    const std::size_t s = e->range.start;
    const std::size_t t = e->range.end;
    if (s < clause_prefix_length || t > wrapper.size() || s > t)
        return zelto::unexpected(std::string("Internal error while mapping for-loop variable ranges."));
    auto parsed = python.parse_expression(wrapper.substr(s, t - s));
    if (!parsed) return zelto::unexpected(std::move(parsed.error()));
    const std::size_t delta = s - clause_prefix_length;
    for (Token& name : parsed->used_variables) {
        if (bound.contains(name.content) ||
            (!base::is_ascii(name.content) && bound.contains(py::normalize_identifier(name.content))))
            continue;
        const std::uint64_t start = name.start_index() + delta;
        name.set_place(start, name.end_index() + delta, lines.line_col_at(start));
        out.push_back(std::move(name));
    }
    return std::monostate{};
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

// The commonest clause, "name in chain" (one ASCII name, blanks, "in",
// blanks, a simple chain as above), binds that name and reads the chain's
// first name, which no earlier clause can have bound.
std::optional<std::pair<PythonLanguage::Span, PythonLanguage::Span>> PythonLanguage::simple_clause_names(
    std::string_view each) noexcept {
    auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    while (i < each.size() && is_blank(each[i])) ++i;
    const std::size_t start = i;
    if (i == each.size() || !is_ascii_name_start(each[i])) return std::nullopt;
    while (i < each.size() && is_ascii_name_char(each[i])) ++i;
    const std::size_t end = i;
    if (py::is_keyword(each.substr(start, end - start))) return std::nullopt;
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

std::optional<ParsedExpression> read_simple_chain(std::string_view text) {
    auto read = PythonLanguage::simple_chain_read(text);
    if (!read) return std::nullopt;
    ParsedExpression out;
    out.used_variables.push_back(token_of(text, *read));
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
    if (auto simple = read_simple_chain(text)) return std::move(*simple);
    auto transformed = sandbox::analyze_expression(text);
    if (!transformed) return zelto::unexpected(std::move(transformed.error().message));
    ParsedExpression out;
    out.used_variables = tokens_of(std::move(transformed->used_variables));
    out.assigned_variables = tokens_of(std::move(transformed->assigned_variables));
    out.comments.reserve(transformed->comments.size());
    for (sandbox::ExpressionComment& c : transformed->comments)
        out.comments.push_back(Comment{token_of(std::move(c.token)), token_of(std::move(c.value))});
    return out;
}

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
    // Where each clause's names end in loop_variables.
    std::vector<std::size_t> clause_ends;
    clause_ends.reserve(clauses.size());
    for (const py::Comprehension& clause : clauses) {
        const std::size_t before = out.loop_variables.size();
        if (auto r = collect_loop_targets(clause.target, lines, out.loop_variables); !r)
            return zelto::unexpected(std::move(r.error()));
        if (out.loop_variables.size() == before)
            return zelto::unexpected(std::string(
                "Tag '<z-for>' 'each' attribute: each 'for ... in ...' clause must have at least one loop variable."));
        clause_ends.push_back(out.loop_variables.size());
    }

    std::unordered_set<std::string_view> bound;
    std::size_t bound_upto = 0;
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        const py::Comprehension& clause = clauses[i];
        if (auto r = map_clause_names(*this, clause.iter, wrapper, lines, bound, out.used_variables); !r)
            return zelto::unexpected(std::move(r.error()));
        for (; bound_upto < clause_ends[i]; ++bound_upto) bound.insert(out.loop_variables[bound_upto].content);
        for (const py::Expr* condition : clause.ifs)
            if (auto r = map_clause_names(*this, condition, wrapper, lines, bound, out.used_variables); !r)
                return zelto::unexpected(std::move(r.error()));
    }
    return out;
}

}  // namespace zelto::template_
