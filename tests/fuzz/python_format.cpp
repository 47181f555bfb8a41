// Fuzzes the Python formatter: whatever module parses formats (at a width taken
// from the first byte) to a module with the same statements' comparison forms
// and the same comments between the same tokens, and formatting that output
// again changes nothing. The same text through the guard of template
// expressions gives a result with the input's tree or one of its messages, and
// as a z-for clause an edit or a message caused by the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formatter/python_attribute.hpp"
#include "formatter/python_expression.hpp"
#include "platform/python/format.hpp"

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

void check_guard(std::string_view text, std::size_t width) {
    static const std::string_view messages[] = {
        "Zelto accepted a Python expression that the formatter provider rejected: ",
        "Python expression wrapper failed to parse: ",
    };
    std::string_view newline = width % 3 == 0 ? "\r\n" : "\n";
    auto r = zelto::formatter::format_python_expression(text, width, newline);
    if (!r) {
        for (std::string_view m : messages)
            if (r.error().message.starts_with(m)) return;
        __builtin_trap();  // the formatter itself failed the guard
    }
    auto in = parse_expression_lenient(text);
    auto out = parse_expression_lenient(*r);
    if (!in || !out || !(comparison_form(*in->expr) == comparison_form(*out->expr))) __builtin_trap();
}

// The same text as the clause of a z-for tag: an edit or a fixed z-for message.
void check_loop_clause(std::string_view text, std::size_t indent) {
    namespace tp = zelto::template_;
    tp::HtmlStartTag tag;
    tag.name = tp::Token{"z-for", 1, 6, {1, 2}};
    tp::HtmlAttr attr;
    attr.key = tp::Token{"each", 7, 11, {1, 8}};
    attr.inner_value = tp::Token{std::string(text), 13, 13 + text.size(), {1, 14}};
    attr.quote_char = U'"';
    tag.attrs.push_back(std::move(attr));
    zelto::formatter::LayoutContext context;
    std::vector<zelto::formatter::SourceEdit> edits;
    auto r = zelto::formatter::format_python_attribute(context, tag, indent, {}, edits);
    if (!r && !r.error().message.starts_with("Zelto accepted a z-for clause that the formatter provider rejected: ") &&
        !r.error().message.starts_with("Python expression wrapper failed to parse: "))
        __builtin_trap();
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
