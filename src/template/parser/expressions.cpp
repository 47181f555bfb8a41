// Template expressions and z-for clauses: the provider's names and comments
// moved from the text it was given to their place in the source, the
// duplicate-loop-variable rule and the identifier rule of z-fill bindings.
#include <typeinfo>

#include "base/format.hpp"
#include "template/debug_form.hpp"
#include "template/lang/python_provider.hpp"
#include "template/parser/context.hpp"
#include "template/parser/names.hpp"

namespace zelto::template_::parser {

ValuePlacer::ValuePlacer(const Token& value)
    : value_(&value.content),
      text_(value.content),
      base_offset_(value.start_index()),
      at_source_(value.follows_source()) {
    // A value that lies in the source places its names there without lines
    // and columns of their own.
    if (!at_source_) base_ = here_ = value.line_col();
}

// Lines break at "\n" alone, as they do for every template token: the
// provider's own lines may break at a lone "\r" too, so its lines and columns
// are not moved but recomputed from the offset.
std::pair<std::uint64_t, std::uint64_t> ValuePlacer::line_col(std::size_t offset) {
    if (at_source_) {
        if (!lines_ready_) {
            base_ = here_ = Token::at_source(*value_).line_col();
            lines_ready_ = true;
        }
    }
    if (offset > text_.size()) offset = text_.size();
    if (offset < pos_) {
        pos_ = 0;
        here_ = base_;
    }
    for (; pos_ < offset; ++pos_) {
        const unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (c == '\n') {
            ++here_.first;
            here_.second = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++here_.second;
        }
    }
    return here_;
}

void ValuePlacer::place(Token& t) {
    // The provider's copy gives way to a view of the value it came from.
    const std::uint64_t start = t.start_index();
    const std::uint64_t end = t.end_index();
    const bool is_view = start <= text_.size() && t.content.size() <= text_.size() - start &&
                         text_.substr(start, t.content.size()) == t.content.view();
    if (is_view && at_source_ && end - start == t.content.size() && !t.content.empty()) {
        t = Token::at_source(value_->slice(start, t.content.size()));
        return;
    }
    const auto at = line_col(start);
    if (is_view)
        t.set_content(value_->slice(start, t.content.size()), start + base_offset_, end + base_offset_, at);
    else
        t.set_place(start + base_offset_, end + base_offset_, at);
}

namespace {

// The Python provider reads the commonest texts without a parse; their names
// are then views of the value from the start, not copies made and dropped.
bool is_python(const ExpressionLanguage& provider) { return typeid(provider) == typeid(PythonLanguage); }

Token name_in(const Token& value, PythonLanguage::Span span, ValuePlacer& placer) {
    if (value.follows_source() && span.end > span.start) return Token::at_source(value.content.slice(span.start, span.end - span.start));
    return Token{value.content.slice(span.start, span.end - span.start), value.start_index() + span.start,
                 value.start_index() + span.end, placer.line_col(span.start)};
}

}  // namespace

template <class Names>
std::optional<TemplateParseError> parse_template_expression(const ParserContext& ctx, const Token& value,
                                                            std::optional<GrammarSpan> span, Names& used,
                                                            TreeList<Comment>& comments) {
    if (is_python(ctx.provider())) {
        if (auto read = PythonLanguage::simple_chain_read(value.content)) {
            ValuePlacer placer(value);
            used.push_back(name_in(value, *read, placer));
            return std::nullopt;
        }
        // Kept by the thread: one parse reads thousands of expressions.
        thread_local std::vector<PythonLanguage::Span> reads;
        if (PythonLanguage::simple_reads(value.content, reads)) {
            ValuePlacer placer(value);
            used.reserve(used.size() + reads.size());
            for (const PythonLanguage::Span& r : reads) used.push_back(name_in(value, r, placer));
            return std::nullopt;
        }
    }
    // The provider refuses what the page's runtime cannot evaluate for its
    // depth too, as compile_template and safe_eval refuse it.
    auto parsed = ctx.provider().parse_expression(value.content);
    if (!parsed) {
        std::string message = "Failed to parse expression: " + parsed.error();
        TemplateParseError error = span ? error_at_span(ctx, std::move(message), span->start, span->end)
                                        : error_at_source_range(ctx, std::move(message), value.start_index(),
                                                                value.end_index());
        error.too_deep = value.content.size() >= ctx.shared->shortest_too_deep &&
                         ctx.provider().depth_refusal(value.content).has_value();
        return error;
    }
    // Names and comments each come in text order: the placer walks forward.
    ValuePlacer placer(value);
    for (Token& t : parsed->used_variables) placer.place(t);
    for (Comment& c : parsed->comments) {
        placer.place(c.token);
        placer.place(c.value);
    }
    if (used.empty())
        used = std::move(parsed->used_variables);
    else
        used.insert(used.end(), std::make_move_iterator(parsed->used_variables.begin()),
                    std::make_move_iterator(parsed->used_variables.end()));
    comments.insert(comments.end(), std::make_move_iterator(parsed->comments.begin()),
                    std::make_move_iterator(parsed->comments.end()));
    return std::nullopt;
}

template std::optional<TemplateParseError> parse_template_expression(const ParserContext&, const Token&,
                                                                     std::optional<GrammarSpan>, TreeList<Token>&,
                                                                     TreeList<Comment>&);
template std::optional<TemplateParseError> parse_template_expression(const ParserContext&, const Token&,
                                                                     std::optional<GrammarSpan>, std::vector<Token>&,
                                                                     TreeList<Comment>&);

std::optional<TemplateParseError> parse_attribute_expression(const ParserContext& ctx, HtmlAttr& attr) {
    TreeList<Comment> comments;  // seldom any: the attribute keeps none of its own until then
    auto e = parse_template_expression(ctx, *attr.inner_value, std::nullopt, attr.used_variables, comments);
    if (!comments.empty()) attr.comments_mut().append(std::make_move_iterator(comments.begin()),
                                                      std::make_move_iterator(comments.end()));
    return e;
}

namespace {

// The runtime evaluates a loop's clauses with its variables: one it cannot for
// its depth is refused, as compile_template refuses it.
std::optional<TemplateParseError> loop_depth_error(const ParserContext& ctx, const Token& value,
                                                   const std::vector<Token>& loop_variables) {
    if (value.content.size() < ctx.shared->shortest_too_deep) return std::nullopt;
    std::vector<std::string_view> targets;
    for (const Token& t : loop_variables) targets.push_back(t.content);
    auto why = ctx.provider().loop_depth_refusal(targets, value.content);
    if (!why) return std::nullopt;
    TemplateParseError error = error_at_source_range(ctx, "Failed to parse 'each' attribute: " + std::move(*why),
                                                     value.start_index(), value.end_index());
    error.too_deep = true;
    return error;
}

}  // namespace

ParseResult<ForClause> parse_for_clause(const ParserContext& ctx, const Token& value) {
    if (is_python(ctx.provider()))
        if (auto names = PythonLanguage::simple_clause_names(value.content)) {
            ValuePlacer placer(value);
            ForClause out;
            out.loop_variables.push_back(name_in(value, names->first, placer));
            out.used_variables.push_back(name_in(value, names->second, placer));
            if (auto error = loop_depth_error(ctx, value, out.loop_variables)) return unexpected(std::move(*error));
            return out;
        }
    auto parsed = ctx.provider().extract_for_loop_variables(value.content);
    if (!parsed)
        return unexpected(error_at_source_range(ctx, "Failed to parse 'each' attribute: " + parsed.error(),
                                                value.start_index(), value.end_index()));
    ForClause out{std::move(parsed->loop_variables), std::move(parsed->used_variables), std::move(parsed->comments)};
    ValuePlacer placer(value);
    for (Token& t : out.loop_variables) placer.place(t);
    NameForms seen;
    for (const Token& t : out.loop_variables) {
        if (!seen.insert(t.content))
            return unexpected(error_at_source_range(
                ctx,
                base::format("Cannot define variable '{}' more than once in a '<z-for>' clause. Use a distinct name "
                             "for each loop target.",
                             t.content),
                t.start_index(), t.end_index()));
    }
    for (Token& t : out.used_variables) placer.place(t);
    for (Comment& c : out.comments) {
        placer.place(c.token);
        placer.place(c.value);
    }
    if (auto error = loop_depth_error(ctx, value, out.loop_variables)) return unexpected(std::move(*error));
    return out;
}

std::optional<TemplateParseError> check_fill_identifier(const ParserContext& ctx, const Token& name) {
    // Python's identifier rule whatever the template's language: the binding
    // names become variables of the generated Python.
    static const PythonLanguage python;
    auto parsed = python.parse_expression(name.content);
    const bool ok = parsed && parsed->assigned_variables.empty() && parsed->comments.empty() &&
                    parsed->used_variables.size() == 1 && parsed->used_variables[0].content == name.content &&
                    parsed->used_variables[0].start_index() == 0 &&
                    parsed->used_variables[0].end_index() == name.content.size();
    if (ok) return std::nullopt;
    std::string quoted;
    append_debug_text(quoted, name.content);
    return error_at_source_range(ctx,
                                 base::format("<z-fill> data bindings require valid Python identifiers, got {}.", quoted),
                                 name.start_index(), name.end_index());
}

}  // namespace zelto::template_::parser
