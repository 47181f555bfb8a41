// Python-valued attributes; see python_attribute.hpp.
#include "formatter/python_attribute.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "formatter/python_expression.hpp"
#include "formatter/source_text.hpp"
#include "formatter/tree_access.hpp"

namespace zelto::formatter {

namespace py = platform::python;

namespace {

FormatterError invariant(std::string message) {
    return FormatterError::make(FormatErrorKind::Invariant, std::move(message));
}

// The loop clause formatted through the generator wrapper; nullopt to skip.
Result<std::optional<std::string>, FormatterError> format_loop_clause(std::string_view clause, std::uint64_t budget,
                                                                      std::string_view newline,
                                                                      const PythonFormatter& formatter) {
    // The clause only parses as part of a generator, so it gets a dummy element and a pair of
    // parentheses. The line break before the closing one matters: in `x in xs  # all` the comment
    // would otherwise swallow it.
    std::string wrapper = "(None for " + std::string(clause) + std::string(newline) + ")";
    auto parsed = py::parse_expression_lenient(wrapper);
    // A formatter directive in one of the clause's comments gives nullopt, which the caller takes
    // as "no edit", so the clause keeps its bytes.
    if (parsed && tokens_have_suppression_comment(parsed->source, parsed->tokens)) return std::nullopt;
    if (!parsed)
        return zelto::unexpected(python_refusal(
            "Zelto accepted a z-for clause that the formatter provider rejected: " + py::error_text(parsed.error()),
            parsed.error().too_deep));
    // Taken from the wrapper and not from the bare clause, because each comment also records its
    // neighbouring tokens. The check wrapper further down has the same surroundings, so the two
    // lists can be compared directly.
    std::vector<PythonComment> comments = collect_python_comments(parsed->source, parsed->tokens);
    std::optional<py::ParsedExpression> checked_parse;
    auto formatted = format_read_python_expression(wrapper, *parsed, budget, newline, formatter, &checked_parse);
    // format_read_python_expression fills `checked_parse` only on the path that parses its result
    // again. Its early returns, such as a text that is already laid out, leave it empty, and then
    // the parse is made here.
    if (!formatted) return zelto::unexpected(std::move(formatted.error()));
    // The check's parse of the formatted wrapper, when it made one.
    auto again = checked_parse ? zelto::expected<py::ParsedExpression, py::ParseError>(std::move(*checked_parse))
                               : py::parse_expression_lenient(*formatted);
    if (!again)
        return zelto::unexpected(python_refusal(
            "Python expression provider returned an invalid z-for wrapper: " + py::error_text(again.error()),
            again.error().too_deep));
    // The clause lies between the first `for` and the last closing parenthesis. A comprehension
    // inside the clause brings later `for` tokens and calls bring earlier parentheses: in `(None
    // for x in f(y))` the one after `y` is overwritten by the final one.
    const py::Token* keyword = nullptr;
    const py::Token* close = nullptr;
    for (const py::Token& t : again->tokens) {
        if (t.kind == py::TokenKind::For && !keyword) keyword = &t;
        if (t.kind == py::TokenKind::Rpar) close = &t;
    }
    if (!keyword) return zelto::unexpected(invariant("Python provider removed the z-for keyword"));
    if (!close) return zelto::unexpected(invariant("Python provider removed the z-for close"));
    std::string_view out = again->source;
    // Without the order test the unsigned length taken below could wrap round. The boundary tests
    // keep the cut from splitting a UTF-8 sequence.
    if (keyword->range.end > close->range.start || !is_char_boundary(out, keyword->range.end) ||
        !is_char_boundary(out, close->range.start))
        return zelto::unexpected(invariant("Python provider returned invalid z-for token ranges"));
    // For `(None for x in xs)` the keyword ends at byte 9 and the parenthesis starts at 17, so the
    // eight bytes ` x in xs` are cut out and trimmed to `x in xs`.
    std::string new_clause(
        base::trim_white_space(out.substr(keyword->range.end, close->range.start - keyword->range.end)));
    // The clause as written, trimmed and without comments: the check below
    // would parse the wrapper's own tokens again.
    if (comments.empty() && new_clause == base::trim_white_space(clause))
        return std::optional<std::string>(std::move(new_clause));
    // The clause is checked after it was cut out, against the parse of the original wrapper, so an
    // error in the layout or in the cut shows up here. A plain LF will do whatever the document's
    // newline is, since this text is only parsed and then dropped.
    std::string check = "(None for " + new_clause + "\n)";
    auto checked = py::parse_expression_lenient(check);
    if (!checked)
        return zelto::unexpected(python_refusal(
            "Python expression provider returned an invalid z-for clause: " + py::error_text(checked.error()),
            checked.error().too_deep));
    if (!(py::comparison_form(*parsed->expr) == py::comparison_form(*checked->expr)))
        return zelto::unexpected(invariant("Python expression provider changed the z-for syntax tree"));
    // The syntax tree holds no comments, so they need a test of their own. It also catches a
    // comment that kept its words but moved to other neighbouring tokens, or from the end of a
    // line to a line of its own.
    if (collect_python_comments(checked->source, checked->tokens) != comments)
        return zelto::unexpected(invariant("Python expression provider changed z-for comments"));
    return std::optional<std::string>(std::move(new_clause));
}

// Writes the binding from the parsed pattern, without parsing or checking the result again. A
// pattern that is one whole name is returned as it is. Fields `a` to `a` and `b` to `c` with the
// rest `r` give `{a, b as c, **r}`: a field bound to its own name is written once, and the rest
// comes last.
std::string data_binding(const template_::FillDataPattern& pattern, std::uint64_t budget) {
    if (const auto& whole = tree::pattern_whole(pattern)) return std::string(tree::content(*whole));
    std::vector<std::string> items;
    for (const template_::FillDataField& f : tree::pattern_fields(pattern)) {
        const std::string_view source = tree::content(tree::field_source(f));
        const std::string_view target = tree::content(tree::field_target(f));
        items.push_back(source == target ? std::string(source) : std::string(source) + " as " + std::string(target));
    }
    if (const auto& rest = tree::pattern_rest(pattern)) items.push_back("**" + std::string(tree::content(*rest)));
    std::string one = "{";
    for (std::size_t i = 0; i < items.size(); ++i) one += (i ? ", " : "") + items[i];
    one += "}";
    // The width is counted in code points, not bytes. An empty pattern stays `{}` even over
    // budget, because the form below would put a lone comma between the braces.
    if (base::count_code_points(one) <= budget || items.empty()) return one;
    std::string many = "{\n  ";
    for (std::size_t i = 0; i < items.size(); ++i) many += (i ? ",\n  " : "") + items[i];
    // One item to a line, with a comma after the last one too. The breaks are LF and the two
    // spaces are relative: reindent later puts in the document's newline and the tag's
    // indentation.
    return many + ",\n}";
}

// Tells whether `text` can stand as the attribute's value without ending it early. With no quote
// character, white space, `/`, `=` or `>` anywhere rules it out.
bool fits_quoting(std::string_view text, std::optional<char32_t> quote) {
    if (!quote) {
        for (std::size_t i = 0; i < text.size();) {
            base::Decoded d = base::decode_utf8(text, i);
            if (base::is_white_space(d.cp) || d.cp == '/' || d.cp == '=' || d.cp == '>') return false;
            i += d.len;
        }
        return true;
    }
    // Length of the run of backslashes just before the current character. A quote after an even
    // run is unescaped and would close the value: `a\"b` has a run of one and fits, `a\\"b` has a
    // run of two and does not.
    std::size_t backslashes = 0;
    for (std::size_t i = 0; i < text.size();) {
        base::Decoded d = base::decode_utf8(text, i);
        if (d.cp == *quote && backslashes % 2 == 0) return false;
        backslashes = d.cp == '\\' ? backslashes + 1 : 0;
        i += d.len;
    }
    return true;
}

// `text` with each line after the first at `indent` columns from `prefix`
// (see append_indentation).
std::string reindent(std::string_view text, std::string_view newline, std::string_view prefix, std::uint64_t indent) {
    // Every break becomes LF first, so the loop has one character to search for and writes
    // `newline` in its place. One final break is dropped, so that no indented empty line follows
    // the text.
    NormalizedText normalized = normalize_newlines(text);
    std::string_view t = normalized.view();
    if (t.ends_with('\n')) t.remove_suffix(1);
    // A line that starts inside a string literal keeps its bytes.
    const std::vector<std::size_t> in_string = py::line_starts_inside_strings(t);
    // The kept starts are met in ascending order, so one iterator moves along with the line
    // starts. It counts in the normalized text `t`, as `at` does; offsets into `text` would drift
    // with each CRLF.
    auto next_kept = in_string.begin();
    std::string out;
    for (std::size_t at = 0;;) {
        std::size_t nl = t.find('\n', at);
        out += t.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (nl == std::string_view::npos) break;
        out += newline;
        at = nl + 1;
        if (next_kept != in_string.end() && *next_kept == at) ++next_kept;
        else append_indentation(out, prefix, indent);
    }
    return out;
}

// The formatted value, before the quoting check and re-indentation; nullopt
// leaves the value as written. A function of the treatment, the value text
// (a data binding's fields are parsed from it), the budget and the newline.
Result<std::optional<std::string>, FormatterError> replacement_of(ValueReading treatment,
                                                                  const template_::HtmlAttr& attr,
                                                                  std::uint64_t budget, std::string_view newline,
                                                                  const PythonFormatter& formatter) {
    // The attribute must have an inner value, and a DataBinding a fill pattern: both are
    // dereferenced unchecked. format_attributes_with skips attributes without a value, and
    // value_reading answers DataBinding only where the pattern exists.
    std::string_view content = tree::content(*tree::inner_value(attr));
    switch (treatment) {
        case ValueReading::LoopClause:
            return format_loop_clause(content, budget, newline, formatter);
        case ValueReading::DataBinding:
            return std::optional<std::string>(data_binding(*tree::fill_pattern(attr), budget));
        case ValueReading::Expression: {
            // One parse serves the pragma check and the formatting.
            auto read = read_python_expression(content);
            if (!read) return zelto::unexpected(std::move(read.error()));
            // The formatter would return such a text unchanged, but that would still count as a
            // replacement and have its later lines indented again. nullopt keeps the value out of
            // the edits altogether.
            if (tokens_have_suppression_comment(read->source, read->tokens)) return std::optional<std::string>();
            auto r = format_read_python_expression(content, *read, budget, newline, formatter);
            if (!r) return zelto::unexpected(std::move(r.error()));
            return std::optional<std::string>(std::move(*r));
        }
        case ValueReading::Text:
        case ValueReading::Template:
            break;
    }
    return std::optional<std::string>();
}

// Key of a memo entry: a tag byte, the width, the newline and the text.
// Writes the memo key of an input into `key`.
const std::string& memo_key(std::string& key, char tag, std::uint64_t width, std::string_view newline,
                            std::string_view text) {
    // The returned reference is the caller's buffer, so the next call on the same buffer
    // overwrites it. The newline's length goes before it to keep keys apart: newline CR with a
    // text starting in LF would otherwise give the same bytes as newline CRLF with the rest of
    // that text.
    key.clear();
    key += tag;
    key.append(reinterpret_cast<const char*>(&width), sizeof width);
    key += static_cast<char>(newline.size());
    key.append(newline);
    key.append(text);
    return key;
}

// Walks the attributes in order and appends an edit for each value it can rewrite; a null `memo`
// computes each result anew. The memo's keys don't name the formatter, so one memo must be used
// with a single formatter.
Result<void, FormatterError> format_attributes_with(const LayoutContext& context, const template_::HtmlStartTag& tag,
                                                    const Indent& tag_indent,
                                                    const ProtectedOverlap& is_protected,
                                                    std::vector<SourceEdit>& edits, const PythonFormatter& formatter,
                                                    PythonMemo* memo) {
    std::string_view newline = context.newline;
    const std::string_view tag_name = tree::tag_name(tag);
    for (const template_::HtmlAttr& attr : tree::attrs(tag)) {
        const template_::OptionalToken& inner_value = tree::inner_value(attr);
        if (!inner_value) continue;
        const std::string_view inner = tree::content(*inner_value);
        // Tree offsets are shifted by `context.base`, so that the protection test and the edit
        // count from the same origin.
        std::uint64_t start = tree::start_of(*inner_value) + context.base;
        std::uint64_t end = tree::end_of(*inner_value) + context.base;
        if (is_protected(start, end)) continue;
        const ValueReading treatment = value_reading(tag_name, attr);
        if (treatment == ValueReading::Text || treatment == ValueReading::Template) continue;
        // A data binding is exempt because its text is built from the parsed fields and not laid
        // out from the raw value.
        if (treatment != ValueReading::DataBinding && holds_other_line_break(inner, newline)) continue;
        // With the tag at column 4 and a key of 6 characters, 4 + 5 + 6 = 15 columns are used and
        // the rest of `line_width` is the budget. A long key or deep tag gives 0, where the
        // unsigned subtraction would wrap to a huge width.
        std::uint64_t used = tag_indent.column + 5 + base::count_code_points(tree::attr_key(attr));
        std::uint64_t budget = used > line_width ? 0 : line_width - used;

        // Holds an unmemoized result for the rest of the iteration, so that `replacement` can
        // point either here or into the memo without a copy.
        std::optional<Result<std::optional<std::string>, FormatterError>> fresh;
        const Result<std::optional<std::string>, FormatterError>* replacement = nullptr;
        if (memo) {
            // `key` is the memo's own buffer. It is still intact when the new entry is stored,
            // because replacement_of doesn't touch the memo. Failures are stored as well, so a
            // repeated bad value gives the same error without another parse.
            const std::string& key = memo_key(memo->key, static_cast<char>(treatment), budget, newline, inner);
            auto it = memo->attributes.find(key);
            if (it == memo->attributes.end())
                it = memo->attributes.emplace(key, replacement_of(treatment, attr, budget, newline, formatter)).first;
            replacement = &it->second;
        } else {
            replacement = &fresh.emplace(replacement_of(treatment, attr, budget, newline, formatter));
        }
        // Three layers are peeled off in turn: the pointer, the result, which may be an error that
        // ends the walk, and the optional, which is empty when the value is to stay as written.
        if (!*replacement) return zelto::unexpected(replacement->error());
        if (!**replacement) continue;
        const std::string& text = ***replacement;
        // A value that formats to nothing (a lone line continuation, read as
        // the empty tuple) stays as written: an empty value reads otherwise.
        if (base::trim_white_space(text).empty() || !fits_quoting(text, tree::quote_char(attr))) continue;
        edits.push_back(SourceEdit{
            reindent(text, newline, indent_prefix(context.source, tag_indent), tag_indent.column + 2), start, end});
    }
    return {};
}

// Holds no state, so one instance can serve all callers; each call reads its text from scratch.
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
                                                   const Indent& tag_indent,
                                                   const ProtectedOverlap& is_protected,
                                                   std::vector<SourceEdit>& edits) const override {
        return format_attributes_with(context, tag, tag_indent, is_protected, edits, builtin_python_formatter(),
                                      nullptr);
    }
};

// The methods are const but write to the mutable memo and to the last parse without a lock, so an
// instance must not be used by two threads at once.
class MemoGuard final : public PythonGuard {
public:
    bool has_suppression_comment(std::string_view text) const override {
        // Width 0 and an empty newline fill the key, since neither affects whether a text holds a
        // directive.
        const std::string& key = memo_key(memo_.key, 's', 0, {}, text);
        auto it = memo_.suppression.find(key);
        if (it == memo_.suppression.end()) {
            // The layout engine formats the expression right after asking:
            // the parse is kept for that call.
            last_text_.assign(text);
            last_read_.emplace(read_python_expression(text));
            // A text that fails to parse counts as having no directive. Its error stays in
            // `last_read_`, and format_expression reports it when asked for the same text.
            const bool pragma = *last_read_ && tokens_have_suppression_comment((*last_read_)->source,
                                                                                (*last_read_)->tokens);
            it = memo_.suppression.emplace(key, pragma).first;
        }
        return it->second;
    }
    Result<std::string, FormatterError> format_expression(std::string_view text, std::uint64_t width,
                                                          std::string_view newline) const override {
        const std::string& key = memo_key(memo_.key, 'e', width, newline, text);
        auto it = memo_.expressions.find(key);
        if (it == memo_.expressions.end()) {
            // The text must be compared, because a suppression answer found in the memo leaves
            // `last_read_` at some earlier expression. On a match, the kept parse is formatted or
            // its kept error returned; otherwise the text is read again.
            Result<std::string, FormatterError> r =
                last_read_ && last_text_ == text
                    ? (*last_read_ ? format_read_python_expression(text, **last_read_, width, newline)
                                   : Result<std::string, FormatterError>(zelto::unexpected(last_read_->error())))
                    : format_python_expression(text, width, newline);
            it = memo_.expressions.emplace(key, std::move(r)).first;
        }
        return it->second;
    }
    Result<void, FormatterError> format_attributes(const LayoutContext& context, const template_::HtmlStartTag& tag,
                                                   const Indent& tag_indent,
                                                   const ProtectedOverlap& is_protected,
                                                   std::vector<SourceEdit>& edits) const override {
        return format_attributes_with(context, tag, tag_indent, is_protected, edits, builtin_python_formatter(),
                                      &memo_);
    }

private:
    mutable PythonMemo memo_;
    // A copy of the text that `last_read_` belongs to, as the caller's view may be gone by the
    // next call. Only the latest parse is kept.
    mutable std::string last_text_;
    mutable std::optional<Result<py::ParsedExpression, FormatterError>> last_read_;
};

}  // namespace

ValueReading value_reading(std::string_view tag_name, const template_::HtmlAttr& attr) {
    using template_::HtmlAttrKind;
    const std::string_view key = tree::attr_key(attr);
    const HtmlAttrKind kind = tree::kind(attr);
    // The order of the tests decides. A template value is one whatever its name, and the data
    // binding is tested before the kind, so it depends only on the tag, the key and the parsed
    // pattern.
    if (kind == HtmlAttrKind::Template) return ValueReading::Template;
    if (tag_name == "z-fill" && key == "data" && tree::fill_pattern(attr)) return ValueReading::DataBinding;
    // Expression: the z- attributes the parser parsed, the clauses it
    // re-read as loops, `cond`; Meta with a value: #z-key.
    if (kind != HtmlAttrKind::Expression && kind != HtmlAttrKind::Meta) return ValueReading::Text;
    // On a `z-for` tag only `each` holds the loop clause, on other tags only the `z-for` attribute
    // does. Any other Python value, a `z-for` attribute on a `z-for` tag included, reads as a
    // plain expression.
    if (tag_name == "z-for" ? key == "each" : key == "z-for") return ValueReading::LoopClause;
    return ValueReading::Expression;
}

const PythonGuard& builtin_python_guard() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const BuiltinGuard guard;
    return guard;
}

std::unique_ptr<PythonGuard> make_memo_python_guard() { return std::make_unique<MemoGuard>(); }

Result<void, FormatterError> format_python_attribute(const LayoutContext& context, const template_::HtmlStartTag& tag,
                                                     const Indent& tag_indent,
                                                     std::span<const ProtectedRange> protected_ranges,
                                                     std::vector<SourceEdit>& edits, const PythonFormatter& formatter) {
    // Both ranges are half-open, so ranges that only touch don't overlap: a value at [10, 20) is
    // free beside a protected [20, 30), since 20 < 20 fails.
    const ProtectedOverlap is_protected = [protected_ranges](std::uint64_t start, std::uint64_t end) {
        return std::ranges::any_of(protected_ranges,
                                   [&](const ProtectedRange& p) { return start < p.end && p.start < end; });
    };
    return format_attributes_with(context, tag, tag_indent, is_protected, edits, formatter, nullptr);
}

}  // namespace zelto::formatter
