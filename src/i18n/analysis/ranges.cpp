/*
 * Recovers the written range of an expression from the offsets of its leaves, which leave out
 * quotes, sigils and call parentheses. One-byte marks are added by arithmetic, while the end of a
 * call is normally found by scanning the text. inline_expression_range and expression_range call
 * each other to get through placeables and selects, and the ranges they build pass through
 * validated before they are returned.
 */
#include "i18n/analysis/ranges.hpp"

#include "base/format.hpp"

namespace zelto::i18n::analysis {

namespace {

using K = fluent::ExpressionKind;

I18nError source_map_error(std::string message) {
    return I18nError::make("I18N_INTERNAL_SOURCE_MAP", std::move(message));
}

// UTF-8 continuation bytes have the form 10xxxxxx: in é, stored as C3 A9, A9 & C0 is 80. The
// caller must keep the offset below the text size.
bool is_continuation(std::string_view text, std::uint64_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

expected<SourceRange, I18nError> validated(SourceRange r, std::string_view text) {
    bool inside_char = [&] {
        // This runs before the bounds test below, so it guards its own index. Offsets 0 and
        // text.size() need no look at the text. For a text of just é, 0..1 is refused and 0..2
        // passes.
        for (std::uint64_t at : {r.start, r.end})
            if (at != 0 && at < text.size() && is_continuation(text, at)) return true;
        return false;
    }();
    if (r.start > r.end || r.end > text.size() || inside_char)
        return unexpected(source_map_error(base::format("invalid operation range {}..{}", r.start, r.end)));
    return r;
}

// End of the last token of a select's last variant, arguments excluded.
expected<std::uint64_t, I18nError> select_end(const fluent::Expression& select) {
    // Follows the last element of the last variant down through nested selects and placeables
    // until a leaf gives the end. For a last variant "[other] { $n }" that is the offset after n,
    // so the closing brace stays outside.
    const fluent::Expression* e = &select;
    for (;;) {
        if (e->variants.empty() || !e->variants.back().value || e->variants.back().value->elements.empty())
            return unexpected(source_map_error("select has no variants"));
        const fluent::PatternElement& last = e->variants.back().value->elements.back();
        if (last.is_text()) return last.text.end();
        e = last.expression;
        while (e->kind == K::placeable && e->inner) e = e->inner;
        switch (e->kind) {
            case K::select: continue;
            case K::string_literal:
            case K::number_literal: return e->value.end();
            case K::message_reference:
            case K::term_reference: return e->has_attribute ? e->attribute.name.end() : e->id.name.end();
            default: return e->id.name.end();
        }
    }
}

// The end of a call as written. A tree read without its text (a link unit's,
// whose layout holds no parentheses) carries the range of its arguments from
// the callee's end, where the text holds no "(".
expected<std::uint64_t, I18nError> call_end_of(const fluent::CallArguments& args, std::string_view text,
                                               std::uint64_t offset) {
    // The recorded range is used only if it starts right at the callee's end and the text has no
    // "(" there; otherwise the text is scanned. The size test must precede the index, since offset
    // may lie past the text.
    if (args.range.start == offset && args.range.end > offset && (offset >= text.size() || text[offset] != '('))
        return args.range.end;
    return call_arguments_end(text, offset);
}

}  // namespace

I18nError unbalanced_call_error() { return source_map_error("unbalanced call parenthesis"); }

expected<std::uint64_t, I18nError> call_arguments_end(std::string_view text, std::uint64_t offset) {
    std::uint64_t i = offset;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i >= text.size() || text[i] != '(')
        return unexpected(source_map_error(base::format("expected call parenthesis after byte {}", offset)));
    // Depth counts open parentheses, and those inside strings do not count. In F(")", G(1)) from
    // offset 1, the ")" at 3 is in a string, the one at 10 brings depth from 2 to 1, and the one
    // at 11 ends the call, giving 12.
    std::uint64_t depth = 0;
    bool in_string = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) return unexpected(unbalanced_call_error());
            if (--depth == 0) return i + 1;
        }
    }
    // Reached when the text ends inside the call, which includes a string that is never closed.
    return unexpected(source_map_error(base::format("unterminated call after byte {}", offset)));
}

expected<SourceRange, I18nError> inline_expression_range(const fluent::Expression& e, std::string_view text) {
    SourceRange r;
    switch (e.kind) {
        case K::string_literal:
            // Offsets are unsigned, so stepping back from 0 to the quote would wrap to a huge
            // value; the variable and term cases guard their sigils likewise. A value at 5..7
            // gives 4..8 with its quotes.
            if (e.value.start == 0) return unexpected(source_map_error("string literal has no opening quote"));
            r = {e.value.start - 1, e.value.end() + 1};
            break;
        case K::number_literal: r = {e.value.start, e.value.end()}; break;
        case K::variable_reference:
            if (e.id.name.start == 0) return unexpected(source_map_error("variable has no dollar sign"));
            r = {e.id.name.start - 1, e.id.name.end()};
            break;
        case K::message_reference:
            r = {e.id.name.start, e.has_attribute ? e.attribute.name.end() : e.id.name.end()};
            break;
        case K::term_reference: {
            if (e.id.name.start == 0) return unexpected(source_map_error("term has no leading hyphen"));
            std::uint64_t end = e.has_attribute ? e.attribute.name.end() : e.id.name.end();
            // Arguments follow the attribute if there is one, so the scan starts from the end
            // already computed. Without arguments the term ends at its name or attribute.
            if (e.arguments) {
                auto call_end = call_end_of(*e.arguments, text, end);
                if (!call_end) return unexpected(std::move(call_end.error()));
                end = *call_end;
            }
            r = {e.id.name.start - 1, end};
            break;
        }
        case K::function_reference: {
            auto call_end = call_end_of(*e.arguments, text, e.id.name.end());
            if (!call_end) return unexpected(std::move(call_end.error()));
            r = {e.id.name.start, *call_end};
            break;
        }
        case K::placeable:
        case K::select:
            if (!e.inner) return unexpected(source_map_error("select has no variants"));
            // A placeable yields the range of what it wraps, without its braces. A select passes
            // itself on, which does not loop because expression_range handles that kind directly.
            // The result is already validated there.
            return expression_range(e.kind == K::placeable ? *e.inner : e, text);
    }
    return validated(r, text);
}

expected<SourceRange, I18nError> expression_range(const fluent::Expression& e, std::string_view text) {
    if (e.kind != K::select) return inline_expression_range(e, text);
    if (!e.inner) return unexpected(source_map_error("select has no variants"));
    auto selector = inline_expression_range(*e.inner, text);
    if (!selector) return selector;
    auto end = select_end(e);
    if (!end) return unexpected(std::move(end.error()));
    // Start and end come from different leaves, so the joined range is validated again even though
    // the selector's own range has passed.
    return validated({selector->start, *end}, text);
}

}  // namespace zelto::i18n::analysis
