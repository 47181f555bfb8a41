// Fuzzes the Python formatter: whatever module parses formats (at a width taken
// from the first byte) to a module with the same statements' comparison forms
// and the same comments between the same tokens, and formatting that output
// again changes nothing. The same text through the guard of template
// expressions is read as the guard reads it (bare, or else as the template
// parser reads it): the result reads back that way, and as the template parser
// reads it, to the input's tree and comments and formats to itself; a refusal
// is one of the guard's own where it holds. As a z-for clause the text gives
// an edit that reads as the same clause, or one of the z-for refusals. The
// comments that the template parser reports are the tokenizer's, and a text
// that reads as one expression reads whole inside "{{ }}": its strings and
// f-strings end where the tokenizer ends them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formatter/python_attribute.hpp"
#include "formatter/python_expression.hpp"
#include "platform/python/format.hpp"
#include "sandbox/sandbox.hpp"
#include "template/grammar/grammar.hpp"

using namespace zelto::platform::python;

namespace {

struct CommentPlace {
    std::string text, previous, next;
    bool trailing;
    bool operator==(const CommentPlace&) const = default;
};

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\f')) t.remove_suffix(1);
    return t;
}

std::vector<CommentPlace> comments(const ParsedModule& m) {
    std::vector<CommentPlace> out;
    const auto& ts = m.tokens;
    for (std::size_t i = 0; i < ts.size(); ++i) {
        if (ts[i].kind != TokenKind::Comment) continue;
        CommentPlace c{std::string(trimmed(ts[i].range.slice(m.source))), "", "", false};
        for (std::size_t j = i; j-- > 0;)
            if (!is_trivia(ts[j].kind)) {
                c.previous = ts[j].range.slice(m.source);
                std::string_view between = m.source.substr(ts[j].range.end, ts[i].range.start - ts[j].range.end);
                c.trailing = between.find_first_of("\r\n") == std::string_view::npos;
                break;
            }
        for (std::size_t j = i + 1; j < ts.size(); ++j)
            if (!is_trivia(ts[j].kind)) {
                c.next = ts[j].range.slice(m.source);
                break;
            }
        out.push_back(std::move(c));
    }
    return out;
}

namespace fmt = zelto::formatter;

bool same_reading(const ParsedExpression& a, const ParsedExpression& b) {
    return comparison_form(*a.expr) == comparison_form(*b.expr) &&
           fmt::collect_python_comments(a.source, a.tokens) == fmt::collect_python_comments(b.source, b.tokens);
}

// The guard formats an expression inside this module; a text that nests to
// the parser's depth limit reads alone but not inside it.
bool wrapper_refused(std::string_view text, std::string_view newline) {
    std::string wrapper = "x((" + std::string(newline) + std::string(text) + std::string(newline) + "))";
    return !parse_module(wrapper + std::string(newline));
}

// Whether `message` is a refusal the guard may give: `unread`, the reader's
// own, for a text that does not read; the wrapper's for one that does.
bool is_guard_refusal(const std::string& message, const std::optional<std::string>& unread, std::string_view text,
                      std::string_view newline) {
    if (unread) return message == *unread;
    return message.starts_with("Python expression wrapper failed to parse: ") && wrapper_refused(text, newline);
}

void check_guard(std::string_view text, std::size_t width) {
    std::string_view newline = width % 3 == 0 ? "\r\n" : "\n";
    auto in = fmt::read_python_expression(text);
    auto r = fmt::format_python_expression(text, width, newline);
    if (!r) {
        std::optional<std::string> unread;
        if (!in) unread = in.error().message;
        if (!is_guard_refusal(r.error().message, unread, text, newline)) __builtin_trap();
        return;
    }
    if (!in) __builtin_trap();  // formatted a text that it cannot read
    if (fmt::tokens_have_suppression_comment(in->source, in->tokens)) {
        if (*r != text) __builtin_trap();
        return;
    }
    // The result is read as the input was: bare when the input reads bare.
    const bool bare = in->source.size() == text.size();
    if (bare) {
        auto out = parse_expression_lenient(*r);
        if (!out || !same_reading(*in, *out)) __builtin_trap();
    } else {
        auto out = zelto::sandbox::parse_template_expression(*r);
        if (!out || !same_reading(*in, *out)) __builtin_trap();
    }
    // The template parser's reading, which compiles the expression, is kept.
    if (auto as_template = zelto::sandbox::parse_template_expression(text)) {
        auto out = zelto::sandbox::parse_template_expression(*r);
        if (!out || !same_reading(*as_template, *out)) __builtin_trap();
    }
    auto twice = fmt::format_python_expression(*r, width, newline);
    if (!twice || *twice != *r) __builtin_trap();
}

// The comments the sandbox reports for the template parser are the comment
// tokens of the text (none inside a string, an f-string's fields included).
void check_comments(std::string_view text) {
    auto parsed = zelto::sandbox::parse_template_expression(text);
    if (!parsed) return;
    auto read = zelto::sandbox::analyze_expression(text);
    if (!read) return;  // a construct the sandbox refuses
    const std::size_t prefix = zelto::sandbox::wrapper_prefix.size();
    std::size_t k = 0;
    for (const Token& t : parsed->tokens) {
        if (t.kind != TokenKind::Comment) continue;
        if (k == read->comments.size()) __builtin_trap();
        const auto& c = read->comments[k++];
        if (c.token.start != t.range.start - prefix || c.token.end != t.range.end - prefix ||
            c.token.text != t.range.slice(parsed->source))
            __builtin_trap();
    }
    if (k != read->comments.size()) __builtin_trap();
}

// A text that reads as one expression, written between "{{ " and " }}", is one
// template expression whose text is the whole text (from its first character
// that is not white space) and a blank: unless a comment holds "}}", which
// ends the expression as written.
void check_template_expression(std::string_view text) {
    namespace tp = zelto::template_;
    auto in = parse_expression(text);
    if (!in) return;
    for (const Token& t : in->tokens)
        if (t.kind == TokenKind::Comment && t.range.slice(in->source).find("}}") != std::string_view::npos) return;
    const std::string source = "{{ " + std::string(text) + " }}";
    auto tree = tp::TemplateGrammar::parse(tp::TemplateRule::template_, source);
    if (!tree) __builtin_trap();
    const tp::RuleMatch top = *tree->top().begin();
    auto element = top.first_inner();
    if (!element || element->rule() != tp::TemplateRule::template_element || element->end() != source.size())
        __builtin_trap();
    auto expression = element->first_inner();
    if (!expression || expression->rule() != tp::TemplateRule::template_expression) __builtin_trap();
    auto value = expression->first_inner();
    std::size_t start = 3;
    while (start < source.size() && (source[start] == ' ' || source[start] == '\t' || source[start] == '\n' ||
                                     source[start] == '\r'))
        ++start;
    if (!value || value->start() != start || value->end() != source.size() - 2) __builtin_trap();
}

// The same text as the clause of a z-for tag: at most one edit, whose text
// reads as the same clause, or a refusal that holds.
void check_loop_clause(std::string_view text, std::size_t indent) {
    namespace tp = zelto::template_;
    tp::HtmlStartTag tag;
    tag.name = tp::Token{"z-for", 1, 6, {1, 2}};
    tp::HtmlAttr attr;
    attr.key = tp::Token{"each", 7, 11, {1, 8}};
    attr.inner_value = tp::Token{std::string(text), 13, 13 + text.size(), {1, 14}};
    attr.quote_char = U'"';
    tag.attrs.push_back(std::move(attr));
    fmt::LayoutContext context;
    std::vector<fmt::SourceEdit> edits;
    auto r = fmt::format_python_attribute(context, tag, fmt::Indent{indent}, {}, edits);
    auto loop_wrapper = [](std::string_view clause) { return "(None for " + std::string(clause) + "\n)"; };
    auto in = parse_expression_lenient(loop_wrapper(text));
    if (!r) {
        std::optional<std::string> unread;
        if (!in) unread = "Zelto accepted a z-for clause that the formatter provider rejected: " + error_text(in.error());
        if (!is_guard_refusal(r.error().message, unread, loop_wrapper(text), "\n")) __builtin_trap();
        return;
    }
    if (edits.size() > 1) __builtin_trap();
    if (edits.empty()) return;
    const fmt::SourceEdit& e = edits.front();
    if (e.start != 13 || e.end != 13 + text.size() || !in) __builtin_trap();
    auto out = parse_expression_lenient(loop_wrapper(e.replacement));
    if (!out || !same_reading(*in, *out)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FormatOptions options;
    options.line_width = data[0] % 100;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The template formatter hands the guard texts with LF line breaks only
    // (the guard's dedent would make a CR inside a string literal LF).
    if (text.find('\r') == std::string_view::npos) {
        check_guard(text, options.line_width);
        check_loop_clause(text, options.line_width);
    }
    check_comments(text);
    check_template_expression(text);
    auto in = parse_module(text);
    auto out = format_module(text, options);
    if (!in) {
        if (out) __builtin_trap();
        return 0;
    }
    if (!out) __builtin_trap();
    auto again = parse_module(*out);
    if (!again || again->body.size() != in->body.size()) __builtin_trap();
    for (std::size_t i = 0; i < in->body.size(); ++i)
        if (!(comparison_form(*in->body[i]) == comparison_form(*again->body[i]))) __builtin_trap();
    std::vector<CommentPlace> before = comments(*in), after = comments(*again);
    if (before.size() != after.size()) __builtin_trap();
    for (std::size_t i = 0; i < before.size(); ++i) {
        // Numbers take their canonical case except beside a comment.
        if (before[i].text != after[i].text || before[i].trailing != after[i].trailing) __builtin_trap();
        if (before[i].previous != after[i].previous || before[i].next != after[i].next) __builtin_trap();
    }
    auto twice = format_module(*out, options);
    if (!twice || *twice != *out) __builtin_trap();
    return 0;
}
