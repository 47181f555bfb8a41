/*
 * Turns byte offsets into line and column places on errors and notes, and gathers the variable
 * names that patterns use. An error placed by message identifier first gets its span from
 * message_definition_span and then goes through with_span, which asks the catalog's SourceText for
 * the position. That object keeps its line index, so look-ups in one catalog should share it.
 */
#include "i18n/analysis/positions.hpp"

#include <algorithm>

#include "i18n/analysis/walk.hpp"

namespace zelto::i18n::analysis {

std::pair<std::uint64_t, std::uint64_t> line_column_at(std::string_view text, std::uint64_t offset) noexcept {
    // An offset past the end is clamped to the end of the text. The minimum is taken in 64 bits,
    // before the cast, so a large offset cannot be cut to a small one where size_t is narrower.
    auto lc = base::line_col_at(text, static_cast<std::size_t>(std::min<std::uint64_t>(offset, text.size())),
                                base::LineBreaks::lf_only);
    return {lc.line, lc.column};
}

std::pair<std::uint64_t, std::uint64_t> SourceText::line_column(std::uint64_t offset) const {
    // Built on first use, so a catalog without errors never pays for the index. It is written from
    // a const method, hence the mutable member.
    if (!index_) index_ = std::make_unique<base::LineIndex>(text_, base::LineBreaks::lf_only);
    auto lc = index_->line_col(static_cast<std::size_t>(std::min<std::uint64_t>(offset, text_.size())));
    return {lc.line, lc.column};
}

I18nError with_span(I18nError error, std::string_view path, const SourceText& source, std::uint64_t start,
                    std::uint64_t end) {
    auto [line, column] = source.line_column(start);
    return std::move(error).with_place(path, start, end, line, column);
}

I18nError with_span(I18nError error, const CatalogRef& catalog, std::uint64_t start, std::uint64_t end) {
    // catalog.source is dereferenced untested, so it must not be null; the same holds for
    // related_note and the scan in message_definition_span.
    return with_span(std::move(error), catalog.path, *catalog.source, start, end);
}

RelatedNote related_note(std::string message, const CatalogRef& catalog, std::uint64_t start, std::uint64_t end) {
    auto [line, column] = catalog.source->line_column(start);
    return RelatedNote{std::move(message), std::string(catalog.path), start, end, line, column};
}

fluent::Span message_definition_span(const CatalogRef& catalog, std::string_view id) {
    // An identifier absent from the map is no failure: the search falls through to the text scan.
    if (catalog.definitions) {
        auto it = catalog.definitions->find(id);
        if (it != catalog.definitions->end()) return it->second;
    }
    std::string_view text = catalog.source->text();
    for (std::size_t line = 0; line < text.size();) {
        std::size_t next = text.find('\n', line);
        next = next == std::string_view::npos ? text.size() : next + 1;
        std::string_view piece = text.substr(line, next - line);
        if (piece.starts_with(id)) {
            std::size_t i = id.size();
            while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t')) ++i;
            // The "=" test rejects longer identifiers with the same prefix. For id save in
            // "save-all = x", a line break, then "save = y", the first line stops at "-" and the
            // second gives 13..17.
            if (i < piece.size() && piece[i] == '=') return {line, line + id.size()};
        }
        line = next;
    }
    return {0, id.size()};
}

I18nError message_definition_error(std::string code, std::string message, const CatalogRef& catalog,
                                   std::string_view id) {
    fluent::Span span = message_definition_span(catalog, id);
    return with_span(I18nError::make(std::move(code), std::move(message)), catalog, span.start, span.end)
        .with_message_id(id);
}

I18nError message_span_error(std::string code, std::string message, const CatalogRef& catalog,
                             const fluent::Message& msg, std::uint64_t start, std::uint64_t end) {
    return with_span(I18nError::make(std::move(code), std::move(message)), catalog, start, end)
        .with_message_id(msg.id.name.text);
}

void collect_expression_variables(const fluent::Expression& e, std::vector<std::string_view>& out) {
    // Answering true for each node keeps the walk going, so nested variables are gathered too.
    // Names are appended, and what out already holds stays.
    auto visit = [&out](const fluent::Expression& x) {
        if (x.kind == fluent::ExpressionKind::variable_reference) out.push_back(x.id.name.text);
        return true;
    };
    walk_expression(e, visit);
}

std::vector<std::string_view> collect_pattern_variables(const fluent::Pattern& p) {
    std::vector<std::string_view> out;
    for (const fluent::PatternElement& el : p.elements)
        if (el.expression) collect_expression_variables(*el.expression, out);
    return out;
}

void sort_unique(std::vector<std::string_view>& names) {
    // std::unique drops only adjacent repeats, so the sort must come first: b, a, b becomes a, b,
    // b and then a, b.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

std::vector<std::string_view> pattern_variables(const fluent::Pattern& p) {
    std::vector<std::string_view> names = collect_pattern_variables(p);
    sort_unique(names);
    return names;
}

}  // namespace zelto::i18n::analysis
