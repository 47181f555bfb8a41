// Sandbox entry: wraps and parses the caller's text, runs the rewrite, and
// locates the recorded names and the comments in the caller's text.
#include "sandbox/sandbox.hpp"

#include <algorithm>
#include <cstdint>
#include <charconv>
#include <span>

#include "base/format.hpp"
#include "base/line_index.hpp"
#include "base/utf8.hpp"
#include "platform/python/host_nesting.hpp"
#include "sandbox/rewrite.hpp"

namespace zelto::sandbox {

namespace {

namespace py = platform::python;

constexpr std::size_t prefix_length = wrapper_prefix.size();

std::string wrap(std::string_view text) {
    std::string out;
    out.reserve(text.size() + wrapper_prefix.size() + wrapper_suffix.size());
    out.append(wrapper_prefix).append(text).append(wrapper_suffix);
    return out;
}

std::size_t unwrap(std::size_t offset) { return offset > prefix_length ? offset - prefix_length : 0; }

NameOccurrence occurrence_at(const base::LineIndex& index, std::string_view text, std::size_t start,
                             std::size_t end) {
    base::LineCol lc = index.line_col(start);
    // Offsets below the prefix cannot hold a name or comment; line 1 guards them anyway.
    return NameOccurrence{std::string(text), unwrap(start), unwrap(end), lc.line > 1 ? lc.line - 1 : 1, lc.column};
}

std::vector<NameOccurrence> locate(const std::vector<NameSpan>& spans, std::string_view wrapped,
                                   const base::LineIndex& index) {
    std::vector<NameOccurrence> out;
    out.reserve(spans.size());
    for (const NameSpan& s : spans) {
        // The text as written, which may differ from the NFKC identifier.
        std::string_view text = s.start < s.end && s.end <= wrapped.size()
                                    ? wrapped.substr(s.start, s.end - s.start)
                                    : s.name;
        out.push_back(occurrence_at(index, text, s.start, s.end));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const NameOccurrence& a, const NameOccurrence& b) { return a.start < b.start; });
    return out;
}

// The comments among the tokens of `text`: the tokenizer alone tells a "#"
// inside a string (an f-string's fields and their own strings included) from
// one that begins a comment.
std::vector<ExpressionComment> comments_in(std::string_view text, std::span<const py::Token> tokens,
                                           const base::LineIndex& index) {
    std::vector<ExpressionComment> out;
    for (const py::Token& t : tokens) {
        if (t.kind != py::TokenKind::Comment) continue;
        const std::size_t i = t.range.start, e = t.range.end;
        std::string_view value = text.substr(i + 1, e - i - 1);
        ExpressionComment comment{occurrence_at(index, "", i, e), occurrence_at(index, value, i + 1, e)};
        comment.token.text.reserve(value.size() + 1);
        comment.token.text.push_back('#');
        comment.token.text.append(value);
        out.push_back(std::move(comment));
    }
    return out;
}

bool is_char_boundary(std::string_view text, std::size_t pos) {
    return pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

std::size_t read_number(std::string_view digits) {
    std::size_t v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    return r.ec == std::errc() ? v : 0;  // an overflowing number counts as 0
}

std::size_t digit_run(std::string_view text, std::size_t from) {
    std::size_t p = from;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
    return p - from;
}

// The caller's text must hold one whole expression: a text such as "a) + (b"
// would close the wrapper's "(" and reopen it, passing for an expression it is
// not and giving positions past its end. `text` lies in `wrapped` after
// `prefix` bytes, where messages place it.
zelto::expected<py::ParsedExpression, SandboxError> parse_whole(std::string_view wrapped, std::string_view text,
                                                                std::size_t prefix = prefix_length) {
    auto parsed = parse_wrapped_expression(wrapped, text, prefix);
    if (!parsed) return parsed;
    std::size_t depth = 0;
    for (const py::Token& t : parsed->tokens) {
        switch (t.kind) {
        case py::TokenKind::Lpar:
        case py::TokenKind::Lsqb:
        case py::TokenKind::Lbrace: ++depth; break;
        case py::TokenKind::Rpar:
        case py::TokenKind::Rsqb:
        case py::TokenKind::Rbrace:
            if (depth > 0) --depth;
            if (depth == 0 && t.range.end != wrapped.size()) {
                std::string message = base::format("Parse error: unmatched ')' at byte range {}..{}", t.range.start,
                                                   t.range.end);
                return zelto::unexpected(
                    SandboxError{SandboxErrorKind::syntax, move_byte_ranges(message, text, prefix)});
            }
            break;
        default: break;
        }
    }
    return parsed;
}

py::PrintOptions print_options() { return py::PrintOptions{"    ", "\n", false}; }

}  // namespace

std::string move_byte_ranges(std::string_view message, std::string_view caller_text, std::size_t prefix) {
    // Hand matching of "byte range (\d+)\.\.(\d+)": each match is replaced, the
    // text between matches is copied.
    constexpr std::string_view key = "byte range ";
    std::string out;
    std::size_t copied = 0;
    std::size_t at = message.find(key);
    while (at != std::string_view::npos) {
        std::size_t a_from = at + key.size();
        std::size_t a_len = digit_run(message, a_from);
        std::size_t dots = a_from + a_len;
        std::size_t b_from = dots + 2;
        std::size_t b_len = a_len ? (message.substr(dots, 2) == ".." ? digit_run(message, b_from) : 0) : 0;
        if (b_len == 0) {
            at = message.find(key, at + 1);
            continue;
        }
        std::size_t a = read_number(message.substr(a_from, a_len));
        std::size_t b = read_number(message.substr(b_from, b_len));
        a = a > prefix ? a - prefix : 0;
        b = b > prefix ? b - prefix : 0;
        out.append(message.substr(copied, at - copied));
        out.append(key);
        out.append(std::to_string(a)).append("..").append(std::to_string(b));
        // Only whole characters are quoted, so the message stays well-formed text.
        if (a < b && b <= caller_text.size() && is_char_boundary(caller_text, a) && is_char_boundary(caller_text, b)) {
            out.append(": '").append(caller_text.substr(a, b - a)).push_back('\'');
        }
        copied = b_from + b_len;
        at = message.find(key, copied);
    }
    if (copied == 0) return std::string(message);
    out.append(message.substr(copied));
    return out;
}

std::vector<ExpressionComment> scan_comments(std::string_view wrapped) {
    auto tokens = py::tokenize(wrapped);
    if (!tokens) return {};
    base::LineIndex index(wrapped, base::LineBreaks::lf_crlf_cr);
    return comments_in(wrapped, *tokens, index);
}

zelto::expected<py::ParsedExpression, SandboxError> parse_wrapped_expression(std::string_view wrapped,
                                                                              std::string_view caller_text,
                                                                              std::size_t prefix) {
    auto parsed = py::parse_expression(wrapped);
    if (parsed) return std::move(*parsed);
    std::string message = "Parse error: " + py::error_text(parsed.error());
    return zelto::unexpected(
        SandboxError{SandboxErrorKind::syntax, move_byte_ranges(message, caller_text, prefix), parsed.error().too_deep});
}

zelto::expected<py::ParsedExpression, SandboxError> parse_template_expression(std::string_view text) {
    return parse_whole(wrap(text), text);
}

namespace {

// `rewrite` false: the names, comments and refusal only, the tree left as parsed.
zelto::expected<TransformResult, SandboxError> read_expression(std::string_view text, bool rewrite) {
    auto parsed = parse_template_expression(text);
    if (!parsed) return zelto::unexpected(std::move(parsed).error());
    const std::string_view wrapped = parsed->source;  // held by the parse's arena
    RewriteOutcome outcome =
        rewrite ? rewrite_expression(parsed->arena, parsed->expr, prefix_length) : analyze_names(*parsed->expr);
    if (outcome.refusal) return zelto::unexpected(SandboxError{SandboxErrorKind::refused, std::move(*outcome.refusal)});
    base::LineIndex index(wrapped, base::LineBreaks::lf_crlf_cr);
    TransformResult result;
    result.used_variables = locate(outcome.read, wrapped, index);
    result.assigned_variables = locate(outcome.assigned, wrapped, index);
    result.comments = comments_in(wrapped, parsed->tokens, index);
    result.rewritten = std::move(*parsed);
    return result;
}

}  // namespace

zelto::expected<TransformResult, SandboxError> transform_expression(std::string_view text) {
    return read_expression(text, true);
}

zelto::expected<TransformResult, SandboxError> analyze_expression(std::string_view text) {
    return read_expression(text, false);
}

zelto::expected<LoopClauseNames, std::string> read_loop_clauses(py::ComprehensionExpr& clauses) {
    RewriteOutcome outcome = analyze_loop_clauses(clauses);
    if (outcome.refusal) return zelto::unexpected(std::move(*outcome.refusal));
    return LoopClauseNames{std::move(outcome.read), std::move(outcome.assigned)};
}

namespace {

constexpr std::size_t host_max_bracket_depth = 200;

// Why a rewritten expression is refused for its depth: the first of the host's
// bounds that it passes, with how far it goes, or nothing. The figures count
// the sandboxed form, which nests deeper than the text: a name becomes a call
// three levels deep, each attribute read, call and subscription a call around
// what it reads.
std::optional<std::string> host_refusal(const py::PrintFacts& facts, std::string_view printed) {
    // A long chain can print deeper than the host's tokenizer accepts (it stops
    // at 200 open brackets), where it cannot count them.
    const std::optional<std::size_t> deepest =
        facts.bracket_count_exact ? facts.deepest_bracket : py::deepest_bracket(printed);
    if (!deepest || *deepest >= host_max_bracket_depth)
        return base::format("its sandboxed form opens {} brackets at once; the host accepts at most {}",
                            deepest ? std::to_string(*deepest) : "200 or more", host_max_bracket_depth - 1);
    // The sandbox calls add levels of their own: an expression the host
    // compiles can come back deeper than its compiler walks or its parser reads
    // (host_nesting.hpp says where they stop).
    if (facts.deepest_node > py::host::max_node_depth)
        return base::format(
            "its sandboxed form nests {} operations deep, each sandbox call counted; the host compiles at most {}",
            facts.deepest_node, py::host::max_node_depth);
    if (facts.deepest_parser_level > py::host::max_parser_level)
        return base::format("its sandboxed form nests {} levels deep for the host's parser, which reads at most {}",
                            facts.deepest_parser_level, py::host::max_parser_level);
    return std::nullopt;
}

// safe_eval's work once the text is parsed: the rewrite, printed, or why not.
zelto::expected<std::string, SandboxError> sandboxed(zelto::expected<py::ParsedExpression, SandboxError> parsed) {
    if (!parsed) return zelto::unexpected(std::move(parsed).error());
    RewriteOutcome outcome = rewrite_expression(parsed->arena, parsed->expr, prefix_length);
    if (outcome.refusal) {
        const bool too_deep = *outcome.refusal == too_deep_message;
        return zelto::unexpected(SandboxError{SandboxErrorKind::refused, std::move(*outcome.refusal), too_deep});
    }
    py::PrintFacts facts;
    std::string printed = py::print_expression(*parsed->expr, print_options(), facts);
    if (facts.too_deep)
        return zelto::unexpected(SandboxError{SandboxErrorKind::refused, std::string(too_deep_message), true});
    // Refused here rather than handed back as source the host cannot compile.
    if (auto why = host_refusal(facts, printed))
        return zelto::unexpected(SandboxError{
            SandboxErrorKind::refused,
            base::format("Validation Error: Expression nests too deeply once sandboxed ({})", *why), true});
    return printed;
}

std::optional<std::string> depth_refusal_of(zelto::expected<std::string, SandboxError> sandboxed) {
    if (sandboxed || !sandboxed.error().too_deep) return std::nullopt;
    return std::move(sandboxed).error().message;
}

}  // namespace

zelto::expected<std::string, SandboxError> safe_eval(std::string_view source) {
    return sandboxed(parse_whole(wrap(source), source));
}

std::optional<std::string> depth_refusal(std::string_view source) {
    if (source.size() < shortest_too_deep) return std::nullopt;
    return depth_refusal_of(safe_eval(source));
}

std::optional<std::string> depth_refusal(py::ParsedExpression&& read) {
    return depth_refusal_of(sandboxed(std::move(read)));
}

std::optional<std::string> loop_depth_refusal(std::span<const std::string_view> targets, std::string_view clauses) {
    if (clauses.size() < shortest_too_deep) return std::nullopt;
    constexpr std::string_view open = "[(", close_targets = ",) for ", close = "\n]";
    std::size_t size = open.size() + close_targets.size() + clauses.size() + close.size();
    for (std::string_view t : targets) size += t.size() + 2;
    std::string comprehension(wrapper_prefix);
    comprehension.reserve(size + wrapper_prefix.size() + wrapper_suffix.size());
    comprehension.append(open);
    for (std::size_t i = 0; i < targets.size(); ++i) comprehension.append(i ? ", " : "").append(targets[i]);
    comprehension.append(close_targets);
    // The parser's messages place what they quote in the clauses.
    const std::size_t clauses_at = comprehension.size();
    comprehension.append(clauses).append(close).append(wrapper_suffix);
    return depth_refusal_of(sandboxed(parse_whole(comprehension, clauses, clauses_at)));
}

}  // namespace zelto::sandbox
