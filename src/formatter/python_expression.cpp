// Guarded formatting of one Python expression; see python_expression.hpp.
#include "formatter/python_expression.hpp"

#include <algorithm>

#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "formatter/source_text.hpp"
#include "platform/python/format.hpp"
#include "sandbox/sandbox.hpp"

namespace zelto::formatter {

namespace py = platform::python;

namespace {

class BuiltinFormatter final : public PythonFormatter {
public:
    Result<std::string, PythonRefusal> format_module(std::string_view source, std::uint16_t width,
                                                     std::string_view line_ending) const override {
        py::FormatOptions options;
        options.line_width = width;
        options.indent_width = 2;
        options.line_ending = line_ending;
        auto r = py::format_module(source, options);
        if (!r) return zelto::unexpected(PythonRefusal{py::error_text(r.error()), r.error().too_deep});
        return std::move(*r);
    }
    bool refuses_what_the_parser_refuses() const override { return true; }
};

FormatterError invariant(std::string message) {
    return FormatterError::make(FormatErrorKind::Invariant, std::move(message));
}

std::string_view trim_pragma_blanks(std::string_view t) {
    while (!t.empty() && is_indent_blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_indent_blank(t.back())) t.remove_suffix(1);
    return t;
}

// `head`, optional blanks, then exactly one of `words`.
bool is_directive(std::string_view t, std::string_view head, std::initializer_list<std::string_view> words) {
    if (!t.starts_with(head)) return false;
    std::string_view rest = trim_pragma_blanks(t.substr(head.size()));
    for (std::string_view w : words)
        if (rest == w) return true;
    return false;
}

bool is_suppression_comment(std::string_view comment) {
    if (comment.starts_with("#")) comment.remove_prefix(1);
    std::string_view t = trim_pragma_blanks(comment);
    if (is_directive(t, "fmt:", {"off", "on", "skip"}) || is_directive(t, "yapf:", {"disable", "enable"}))
        return true;
    while (true) {
        std::size_t hash = t.find('#');
        if (is_directive(trim_pragma_blanks(t.substr(0, hash)), "fmt:", {"skip"})) return true;
        if (hash == std::string_view::npos) return false;
        t = t.substr(hash + 1);
    }
}

// The token's line breaks are written as LF: the Python side reads every
// line break as one (a string's value included), and the printer writes those
// inside a string in the document's newline.
std::string token_label(std::string_view text, const py::Token& t) {
    std::string out(py::token_kind_name(t.kind));
    out += ':';
    out += normalize_newlines(t.range.slice(text)).view();
    return out;
}

}  // namespace

FormatterError python_refusal(std::string message, bool too_deep) {
    if (too_deep)
        return FormatterError::make(FormatErrorKind::Unsupported, "Python expression nesting is too deep to format");
    return invariant(std::move(message));
}

const PythonFormatter& builtin_python_formatter() {
    static const BuiltinFormatter formatter;
    return formatter;
}

bool tokens_have_suppression_comment(std::string_view text, std::span<const py::Token> tokens) {
    for (const py::Token& t : tokens)
        if (t.kind == py::TokenKind::Comment && is_suppression_comment(t.range.slice(text))) return true;
    return false;
}

bool python_has_suppression_comment(std::string_view text) {
    auto parsed = read_python_expression(text);
    return parsed && tokens_have_suppression_comment(parsed->source, parsed->tokens);
}

std::vector<PythonComment> collect_python_comments(std::string_view text, std::span<const py::Token> tokens) {
    // Neighbours in one pass each way, so that a run of comments stays linear.
    const std::size_t n = tokens.size();
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> previous(n, none), next(n, none);
    for (std::size_t i = 0, last = none; i < n; ++i) {
        previous[i] = last;
        if (!py::is_trivia(tokens[i].kind)) last = i;
    }
    for (std::size_t i = n, following = none; i-- > 0;) {
        next[i] = following;
        if (!py::is_trivia(tokens[i].kind)) following = i;
    }
    std::vector<PythonComment> out;
    for (std::size_t i = 0; i < n; ++i) {
        const py::Token& t = tokens[i];
        if (t.kind != py::TokenKind::Comment) continue;
        PythonComment c;
        std::string_view body = t.range.slice(text);
        if (body.starts_with("#")) body.remove_prefix(1);
        c.text = base::trim_white_space(body);
        if (previous[i] != none) {
            const py::Token& p = tokens[previous[i]];
            c.previous_token = token_label(text, p);
            c.trailing = text.substr(p.range.end, t.range.start - p.range.end).find_first_of("\r\n") ==
                         std::string_view::npos;
        }
        if (next[i] != none) c.next_token = token_label(text, tokens[next[i]]);
        out.push_back(std::move(c));
    }
    return out;
}

std::string dedent_python_text(std::string_view text, bool keep_string_lines) {
    NormalizedText normalized = normalize_newlines(text);
    std::string_view t = normalized.view();
    while (t.starts_with('\n')) t.remove_prefix(1);
    while (t.ends_with('\n')) t.remove_suffix(1);
    const std::vector<std::size_t> in_string =
        keep_string_lines ? py::line_starts_inside_strings(t) : std::vector<std::size_t>();
    // Each line, and whether it keeps its bytes.
    auto for_each_line = [&](auto&& visit) {
        auto next_kept = in_string.begin();
        for (std::size_t at = 0; at <= t.size();) {
            const std::size_t end = std::min(t.find('\n', at), t.size());
            const bool kept = next_kept != in_string.end() && *next_kept == at;
            if (kept) ++next_kept;
            visit(at, t.substr(at, end - at), kept);
            at = end + 1;
        }
    };
    std::size_t indentation = static_cast<std::size_t>(-1);
    for_each_line([&](std::size_t, std::string_view line, bool kept) {
        if (kept || base::trim_white_space(line).empty()) return;
        std::size_t lead = 0;
        while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
        indentation = std::min(indentation, lead);
    });
    if (indentation == static_cast<std::size_t>(-1)) indentation = 0;
    std::string out;
    out.reserve(t.size());
    for_each_line([&](std::size_t at, std::string_view line, bool kept) {
        if (!kept && line.size() >= indentation && is_char_boundary(line, indentation)) line.remove_prefix(indentation);
        if (at > 0) out += '\n';
        out += line;
    });
    return out;
}

namespace {

// A text that parses bare is read bare; one that only parses as the template
// parser reads it (inside its own parentheses: split over lines, a walrus, a
// bare generator, nothing at all) is read that way, and so is its result.
bool read_wrapped(std::string_view text, const py::ParsedExpression& read) noexcept {
    return read.source.size() != text.size();
}

// The parse of a result, read as its input was.
zelto::expected<py::ParsedExpression, PythonRefusal> reread(std::string_view text, bool wrapped) {
    if (wrapped) {
        auto parsed = sandbox::parse_template_expression(text);
        if (!parsed)
            return zelto::unexpected(PythonRefusal{std::move(parsed.error().message), parsed.error().too_deep});
        return std::move(*parsed);
    }
    auto parsed = py::parse_expression_lenient(text);
    if (!parsed) return zelto::unexpected(PythonRefusal{py::error_text(parsed.error()), parsed.error().too_deep});
    return std::move(*parsed);
}

// A name, or names joined by dots, written in ASCII with nothing between
// its tokens and nothing around them but blanks: the built-in printer has no
// space to add and, short of the width, no line to break, so it writes the
// name back as it stands.
// `read` is the parse of `text` itself (not wrapped), whose ranges count in it.
bool is_laid_out_dotted_name(std::string_view text, const py::ParsedExpression& read, std::string_view trimmed,
                             std::uint64_t width) {
    if (trimmed.empty() || trimmed.size() + 4 > width) return false;
    if (!base::is_ascii(trimmed)) return false;
    const std::size_t start = static_cast<std::size_t>(trimmed.data() - text.data());
    std::size_t at = start;
    bool want_name = true;
    for (const py::Token& t : read.tokens) {
        if (t.kind == py::TokenKind::EndOfFile || t.kind == py::TokenKind::Newline ||
            t.kind == py::TokenKind::NonLogicalNewline)
            continue;
        if (t.kind != (want_name ? py::TokenKind::Name : py::TokenKind::Dot) || t.range.start != at) return false;
        at = t.range.end;
        want_name = !want_name;
    }
    return !want_name && at == start + trimmed.size();
}

// The statements the Python formatter lays a text out in, deepest first.
// In the first, the call's pair hugs the pair around the text, which is laid
// out from the call's column, one step in. Those two pairs nest the text one
// bracket and one level deeper than the template parser's own pair does, past
// the parser's limits for a text at their edge: such a text is laid out in
// the template parser's pair alone, or, where it was read bare, in none.
struct WrapperForm {
    std::string_view head;      // the line before the text's
    std::string_view tail;      // the line after it
    std::string_view cut_head;  // cut from the output's start
    std::string_view cut_tail;  // cut from its end, before the line ending
    bool holds_own_pair;        // what is left holds the wrapper's pair around the text
    // The pair indents a text holding a multi-line literal, whose later lines
    // it cannot indent: the first form's pair, hugged, leaves such a text as
    // it is.
    bool indents_literals;
};
constexpr WrapperForm wrapper_forms[] = {
    {"x((", "))", "x(", ")", true, false},
    {"(", ")", "", "", true, true},
    {"", "", "", "", false, false},
};

struct LaidOut {
    const WrapperForm* form;
    std::string printed;
    std::size_t head = 0, tail = 0;  // the bytes cut at either end
    [[nodiscard]] std::string_view text() const {
        return std::string_view(printed).substr(head, printed.size() - head - tail);
    }
};

// The text laid out in the deepest wrapper form the parser and the Python
// formatter take. Where none takes it, the last form nested it no deeper than
// the reading that parsed it, and only a refusal for depth (the thread's
// stack) is no fault of the guard's.
Result<LaidOut, FormatterError> lay_out_in_wrapper(std::string_view text, bool wrapped, std::uint64_t width,
                                                   std::string_view line_ending, const PythonFormatter& formatter) {
    const bool checked_first = !formatter.refuses_what_the_parser_refuses();
    PythonRefusal refusal{"no wrapper form", false};
    for (const WrapperForm& form : wrapper_forms) {
        // A text read only inside a pair needs one around it.
        if (!form.holds_own_pair && wrapped) break;
        std::string wrapper(form.head);
        wrapper += line_ending;
        wrapper += form.holds_own_pair ? std::string(text) : dedent_python_text(text);
        wrapper += line_ending;
        wrapper += form.tail;
        wrapper += line_ending;
        auto refused = [&] {
            auto module = py::parse_module(wrapper);
            if (module) return false;
            refusal = {"Python expression wrapper failed to parse: " + py::error_text(module.error()),
                       module.error().too_deep};
            return true;
        };
        if (checked_first && refused()) {
            if (refusal.too_deep) continue;
            break;
        }
        // The width is held as a 16-bit count, unchecked: callers pass at
        // most unlimited_python_width.
        auto printed = formatter.format_module(wrapper, static_cast<std::uint16_t>(width + 2), line_ending);
        if (!printed) {
            const bool parse_refused = !checked_first && refused();
            if (!parse_refused)
                refusal = {"Python provider failed: " + printed.error().message, printed.error().too_deep};
            if (refusal.too_deep) continue;
            break;
        }
        const std::string_view out = *printed;
        const std::size_t head = form.cut_head.size(), tail = form.cut_tail.size() + line_ending.size();
        if (!out.starts_with(form.cut_head) || !out.ends_with(std::string(form.cut_tail) + std::string(line_ending)) ||
            out.size() < head + tail)
            return zelto::unexpected(invariant("Python expression provider changed its wrapper structure"));
        return LaidOut{&form, std::move(*printed), head, tail};
    }
    return zelto::unexpected(python_refusal(std::move(refusal.message), refusal.too_deep));
}

}  // namespace

Result<py::ParsedExpression, FormatterError> read_python_expression(std::string_view text) {
    auto input = py::parse_expression_lenient(text);
    if (input) return std::move(*input);
    auto as_template = sandbox::parse_template_expression(text);
    if (as_template) return std::move(*as_template);
    return zelto::unexpected(
        python_refusal("Zelto accepted a Python expression that the formatter provider rejected: " +
                           py::error_text(input.error()),
                       input.error().too_deep || as_template.error().too_deep));
}

Result<std::string, FormatterError> format_python_expression(std::string_view text, std::uint64_t width,
                                                             std::string_view newline,
                                                             const PythonFormatter& formatter) {
    auto input = read_python_expression(text);
    if (!input) return zelto::unexpected(std::move(input.error()));
    return format_read_python_expression(text, *input, width, newline, formatter);
}

Result<std::string, FormatterError> format_read_python_expression(std::string_view text,
                                                                  const py::ParsedExpression& read,
                                                                  std::uint64_t width, std::string_view newline,
                                                                  const PythonFormatter& formatter,
                                                                  std::optional<py::ParsedExpression>* result_parse) {
    const py::ParsedExpression* input = &read;
    const bool wrapped = read_wrapped(text, read);
    std::vector<PythonComment> comments = collect_python_comments(input->source, input->tokens);
    if (tokens_have_suppression_comment(input->source, input->tokens)) return std::string(text);
    if (const std::string_view trimmed = base::trim_white_space(text);
        !wrapped && &formatter == &builtin_python_formatter() && is_laid_out_dotted_name(text, read, trimmed, width))
        return std::string(trimmed);

    std::string_view line_ending = newline == "\r" ? "\r" : newline == "\r\n" ? "\r\n" : "\n";
    auto laid_out = lay_out_in_wrapper(text, wrapped, width, line_ending, formatter);
    if (!laid_out) return zelto::unexpected(std::move(laid_out.error()));
    const bool keep_string_lines = laid_out->form->indents_literals;
    std::string candidate(base::trim_white_space(dedent_python_text(laid_out->text(), keep_string_lines)));
    std::string result = candidate;
    std::optional<zelto::expected<py::ParsedExpression, PythonRefusal>> again;
    std::optional<py::ParsedExpression> template_read;
    if (laid_out->form->holds_own_pair && candidate.size() > 1 && candidate.front() == '(' &&
        candidate.back() == ')') {
        std::string inner(base::trim_white_space(
            dedent_python_text(std::string_view(candidate).substr(1, candidate.size() - 2), keep_string_lines)));
        // The input again, trimmed: it parses to the input's tree and comments
        // (both position-free), the usual case once a template is laid out.
        if (inner == base::trim_white_space(text)) return inner;
        auto parsed_inner = reread(inner, wrapped);
        // A text that the first form nests too deeply stands at the parser's
        // limits, where its result cannot keep the wrapper's pair: both are
        // then read as the template parser reads them, inside its own pair.
        if (!parsed_inner && !wrapped && laid_out->form != std::begin(wrapper_forms))
            if (auto as_template = sandbox::parse_template_expression(text))
                if (auto inner_as_template = reread(inner, true)) {
                    template_read.emplace(std::move(*as_template));
                    input = &*template_read;
                    comments = collect_python_comments(input->source, input->tokens);
                    parsed_inner = std::move(inner_as_template);
                }
        if (parsed_inner) {
            result = std::move(inner);
            again = std::move(parsed_inner);  // the parse of the result, made once
        }
    }
    if (!again) again = reread(result, wrapped);
    if (!*again)
        return zelto::unexpected(python_refusal("Python expression provider returned invalid syntax: " +
                                                    again->error().message,
                                                again->error().too_deep));
    const py::ParsedExpression& output = **again;
    if (!(py::comparison_form(*input->expr) == py::comparison_form(*output.expr)))
        return zelto::unexpected(invariant("Python expression provider changed the expression syntax tree"));
    if (collect_python_comments(output.source, output.tokens) != comments)
        return zelto::unexpected(invariant("Python expression provider changed Python comments"));
    if (result_parse && !template_read) result_parse->emplace(std::move(**again));
    return result;
}

}  // namespace zelto::formatter
