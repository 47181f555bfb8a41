// Python-valued attributes; see python_attribute.hpp.
#include "formatter/python_attribute.hpp"

#include <optional>
#include <string>

#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "formatter/python_expression.hpp"
#include "formatter/source_text.hpp"

namespace zelto::formatter {

namespace py = platform::python;

namespace {

FormatterError invariant(std::string message) {
    return FormatterError::make(FormatErrorKind::Invariant, std::move(message));
}

std::string ascii_lower(std::string_view t) {
    std::string out(t);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The loop clause formatted through the generator wrapper; nullopt to skip.
Result<std::optional<std::string>, FormatterError> format_loop_clause(std::string_view clause, std::uint64_t budget,
                                                                      std::string_view newline,
                                                                      const PythonFormatter& formatter) {
    std::string wrapper = "(None for " + std::string(clause) + std::string(newline) + ")";
    auto parsed = py::parse_expression_lenient(wrapper);
    if (parsed && tokens_have_suppression_comment(parsed->source, parsed->tokens)) return std::nullopt;
    if (!parsed)
        return zelto::unexpected(invariant("Zelto accepted a z-for clause that the formatter provider rejected: " +
                                           py::error_text(parsed.error())));
    std::vector<PythonComment> comments = collect_python_comments(parsed->source, parsed->tokens);
    auto formatted = format_python_expression(wrapper, budget, newline, formatter);
    if (!formatted) return zelto::unexpected(std::move(formatted.error()));
    auto again = py::parse_expression_lenient(*formatted);
    if (!again)
        return zelto::unexpected(invariant("Python expression provider returned an invalid z-for wrapper: " +
                                           py::error_text(again.error())));
    const py::Token* keyword = nullptr;
    const py::Token* close = nullptr;
    for (const py::Token& t : again->tokens) {
        if (t.kind == py::TokenKind::For && !keyword) keyword = &t;
        if (t.kind == py::TokenKind::Rpar) close = &t;
    }
    if (!keyword) return zelto::unexpected(invariant("Python provider removed the z-for keyword"));
    if (!close) return zelto::unexpected(invariant("Python provider removed the z-for close"));
    std::string_view out = again->source;
    if (keyword->range.end > close->range.start || !is_char_boundary(out, keyword->range.end) ||
        !is_char_boundary(out, close->range.start))
        return zelto::unexpected(invariant("Python provider returned invalid z-for token ranges"));
    std::string new_clause(
        base::trim_white_space(out.substr(keyword->range.end, close->range.start - keyword->range.end)));
    std::string check = "(None for " + new_clause + "\n)";
    auto checked = py::parse_expression_lenient(check);
    if (!checked)
        return zelto::unexpected(invariant("Python expression provider returned an invalid z-for clause: " +
                                           py::error_text(checked.error())));
    if (!(py::comparison_form(*parsed->expr) == py::comparison_form(*checked->expr)))
        return zelto::unexpected(invariant("Python expression provider changed the z-for syntax tree"));
    if (collect_python_comments(checked->source, checked->tokens) != comments)
        return zelto::unexpected(invariant("Python expression provider changed z-for comments"));
    return std::optional<std::string>(std::move(new_clause));
}

std::string data_binding(const template_::FillDataPattern& pattern, std::uint64_t budget) {
    if (pattern.whole) return pattern.whole->content;
    std::vector<std::string> items;
    for (const template_::FillDataField& f : pattern.fields)
        items.push_back(f.source.content == f.target.content ? f.source.content.str()
                                                             : f.source.content + " as " + f.target.content);
    if (pattern.rest) items.push_back("**" + pattern.rest->content);
    std::string one = "{";
    for (std::size_t i = 0; i < items.size(); ++i) one += (i ? ", " : "") + items[i];
    one += "}";
    if (base::count_code_points(one) <= budget || items.empty()) return one;
    std::string many = "{\n  ";
    for (std::size_t i = 0; i < items.size(); ++i) many += (i ? ",\n  " : "") + items[i];
    return many + ",\n}";
}

bool fits_quoting(std::string_view text, std::optional<char32_t> quote) {
    if (!quote) {
        for (std::size_t i = 0; i < text.size();) {
            base::Decoded d = base::decode_utf8(text, i);
            if (base::is_white_space(d.cp) || d.cp == '/' || d.cp == '=' || d.cp == '>') return false;
            i += d.len;
        }
        return true;
    }
    std::size_t backslashes = 0;
    for (std::size_t i = 0; i < text.size();) {
        base::Decoded d = base::decode_utf8(text, i);
        if (d.cp == *quote && backslashes % 2 == 0) return false;
        backslashes = d.cp == '\\' ? backslashes + 1 : 0;
        i += d.len;
    }
    return true;
}

std::string reindent(std::string_view text, std::string_view newline, std::uint64_t indent) {
    NormalizedText normalized = normalize_newlines(text);
    std::string_view t = normalized.view();
    if (t.ends_with('\n')) t.remove_suffix(1);
    std::string out;
    for (std::size_t at = 0;;) {
        std::size_t nl = t.find('\n', at);
        out += t.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (nl == std::string_view::npos) break;
        out += newline;
        out.append(indent, ' ');
        at = nl + 1;
    }
    return out;
}

class BuiltinGuard final : public PythonGuard {
public:
    bool has_suppression_comment(std::string_view text) const override {
        return python_has_suppression_comment(text);
    }
    Result<std::string, FormatterError> format_expression(std::string_view text, std::uint64_t width,
                                                          std::string_view newline) const override {
        return format_python_expression(text, width, newline);
    }
    Result<void, FormatterError> format_attributes(const LayoutContext& context, const template_::HtmlStartTag& tag,
                                                   std::uint64_t tag_indent,
                                                   std::span<const ProtectedRange> protected_ranges,
                                                   std::vector<SourceEdit>& edits) const override {
        return format_python_attribute(context, tag, tag_indent, protected_ranges, edits);
    }
};

}  // namespace

const PythonGuard& builtin_python_guard() {
    static const BuiltinGuard guard;
    return guard;
}

Result<void, FormatterError> format_python_attribute(const LayoutContext& context, const template_::HtmlStartTag& tag,
                                                     std::uint64_t tag_indent,
                                                     std::span<const ProtectedRange> protected_ranges,
                                                     std::vector<SourceEdit>& edits, const PythonFormatter& formatter) {
    std::string_view newline = document_newline(context.source);
    std::string tag_name = ascii_lower(tag.name.content);
    for (const template_::HtmlAttr& attr : tag.attrs) {
        if (!attr.inner_value) continue;
        const template_::Token& inner = *attr.inner_value;
        std::uint64_t start = inner.start_index + context.base, end = inner.end_index + context.base;
        bool is_protected = false;
        for (const ProtectedRange& p : protected_ranges)
            if (start < p.end && p.start < end) is_protected = true;
        if (is_protected) continue;
        std::string key = ascii_lower(attr.key.content);
        std::uint64_t used = tag_indent + 5 + base::count_code_points(attr.key.content);
        std::uint64_t budget = used > line_width ? 0 : line_width - used;

        std::string replacement;
        if (key == "z-for" || (tag_name == "z-for" && key == "each")) {
            auto r = format_loop_clause(inner.content, budget, newline, formatter);
            if (!r) return zelto::unexpected(std::move(r.error()));
            if (!*r) continue;
            replacement = std::move(**r);
        } else if (tag_name == "z-fill" && key == "data") {
            if (!attr.fill_data_pattern) continue;
            replacement = data_binding(*attr.fill_data_pattern, budget);
        } else if (attr.kind == template_::HtmlAttrKind::Expression || key == "#z-key") {
            if (python_has_suppression_comment(inner.content)) continue;
            auto r = format_python_expression(inner.content, budget, newline, formatter);
            if (!r) return zelto::unexpected(std::move(r.error()));
            replacement = std::move(*r);
        } else {
            continue;
        }
        if (!fits_quoting(replacement, attr.quote_char)) continue;
        edits.push_back(SourceEdit{reindent(replacement, newline, tag_indent + 2), start, end});
    }
    return {};
}

}  // namespace zelto::formatter
