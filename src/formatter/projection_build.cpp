#include "formatter/projection_build.hpp"

#include <algorithm>
#include <set>

#include "base/depth_guard.hpp"
#include "base/unicode_text.hpp"
#include "formatter/comments.hpp"
#include "formatter/directives.hpp"
#include "formatter/source_text.hpp"
#include "formatter/tree_access.hpp"
#include "platform/python/python.hpp"
#include "sandbox/sandbox.hpp"
#include "template/parser/parser.hpp"

namespace zelto::formatter {

namespace {

namespace py = platform::python;
using Kind = ProjectionError::Kind;
using template_::TemplateElement;

// The span check: ordered and on character boundaries, then holding `content`.
std::optional<ProjectionError> span_check(std::string_view text, std::string_view label, std::uint64_t start,
                                          std::uint64_t end, const template_::TokenText* content = nullptr) {
    if (!is_valid_span(text, start, end)) {
        ProjectionError e{Kind::InvalidSpan, std::string(label)};
        e.start = start;
        e.end = end;
        e.source_length = text.size();
        return e;
    }
    if (content && text.substr(start, end - start) != content->view()) {
        ProjectionError e{Kind::SpanMismatch, std::string(label)};
        e.start = start;
        e.end = end;
        return e;
    }
    return std::nullopt;
}

std::optional<ProjectionError> token_check(std::string_view text, std::string_view label, const template_::Token& t) {
    return span_check(text, label, t.start_index, t.end_index, &t.content);
}

ProjectionError too_deep() {
    return ProjectionError{Kind::ParseFailed, "", "template nesting is too deep to project"};
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string comment_text(std::string_view token) {
    if (!token.empty() && token.front() == '#') token.remove_prefix(1);
    return std::string(base::trim_white_space(token));
}

struct WorkingItem {
    BodyItemProjection item;
    std::uint64_t start;
    std::uint64_t end;
    EdgeClass leading;
    EdgeClass trailing;
};

bool is_candidate(TagLayoutClass cls, std::optional<EdgeClass> prev, std::optional<EdgeClass> next, bool empty) {
    auto block = [](std::optional<EdgeClass> e) { return e && *e == EdgeClass::Block; };
    switch (cls) {
        case TagLayoutClass::Inline:
        case TagLayoutClass::WhitespaceSensitive: return false;
        case TagLayoutClass::Document:
            if (prev && next) return block(prev) && block(next);
            if (prev) return block(prev) && !empty;
            if (next) return block(next) && !empty;
            return false;
        case TagLayoutClass::Block:
            if (prev && next) return block(prev) && block(next);
            if (prev) return block(prev);
            if (next) return block(next);
            return false;
    }
    return false;
}

class Projector {
public:
    Result<DocumentProjection, ProjectionError> document(std::string_view text);
    Result<BodyProjection, ProjectionError> body(std::string_view text, std::span<const TemplateElement> elements,
                                                 std::uint64_t range_start, std::uint64_t range_end,
                                                 TagLayoutClass cls, std::optional<std::string_view> name,
                                                 std::span<const template_::Comment* const> comments);
    Result<StartTagProjection, ProjectionError> start_tag(std::string_view text, const template_::HtmlStartTag& tag);
    Result<AttrProjection, ProjectionError> attribute(std::string_view text, std::string_view tag_name,
                                                      const template_::HtmlAttr& attr);

private:
    std::size_t depth_ = 0;
};

Result<DocumentProjection, ProjectionError> Projector::document(std::string_view text) {
    base::DepthGuard guard(depth_, max_projection_depth);
    if (!guard) return unexpected(too_deep());
    auto parsed = template_::parse_template(text);
    if (!parsed) return unexpected(ProjectionError{Kind::ParseFailed, "", template_::fmt_display(parsed.error())});
    const std::vector<const template_::Comment*> ordered = comments_by_start(parsed->comments.items());
    auto projected_body = body(text, tree::elements(*parsed), 0, text.size(), TagLayoutClass::Document,
                               std::nullopt, ordered);
    if (!projected_body) return unexpected(std::move(projected_body.error()));

    DocumentProjection doc;
    doc.body = std::move(*projected_body);
    std::set<std::tuple<std::uint64_t, std::uint64_t, CommentKind, std::string_view>> seen;
    for (const template_::Comment& c : parsed->comments) {
        if (auto e = token_check(text, "comment", c.token)) return unexpected(std::move(*e));
        if (auto e = token_check(text, "comment value", c.value)) return unexpected(std::move(*e));
        std::string_view t = tree::content(c.token);
        CommentKind kind = t.size() < 2            ? CommentKind::Python
                           : t.starts_with("{#")   ? CommentKind::Template
                           : t.starts_with("<!--") ? CommentKind::Html
                                                   : CommentKind::Python;
        if (!seen.emplace(c.token.start_index, c.token.end_index, kind, t).second) continue;
        doc.comments.push_back({kind, kind == CommentKind::Python ? comment_text(t) : std::string(t)});
    }
    std::ranges::stable_sort(doc.comments, [](const CommentProjection& a, const CommentProjection& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.content < b.content;
    });
    return doc;
}

Result<BodyProjection, ProjectionError> Projector::body(std::string_view text,
                                                        std::span<const TemplateElement> elements,
                                                        std::uint64_t range_start, std::uint64_t range_end,
                                                        TagLayoutClass cls, std::optional<std::string_view> name,
                                                        std::span<const template_::Comment* const> comments) {
    base::DepthGuard guard(depth_, max_projection_depth);
    if (!guard) return unexpected(too_deep());
    if (auto e = span_check(text, "body", range_start, range_end)) return unexpected(std::move(*e));
    const std::vector<ItemLayout> words = compute_item_layouts(elements, name);

    std::vector<WorkingItem> items;
    items.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const TemplateElement& element = elements[i];
        const ByteSpan span = tree::item_span(element);
        const EdgeClass leading = words[i].leading, trailing = words[i].trailing;
        if (const template_::Text* t = tree::text_of(element)) {
            if (auto e = token_check(text, "text", t->token)) return unexpected(std::move(*e));
            if (is_formatter_blank(tree::content(t->token))) continue;
            items.push_back({TextItem{t->token.content}, span.first, span.second, leading, trailing});
        } else if (const template_::Expr* x = tree::expr_of(element)) {
            if (auto e = token_check(text, "expression", x->token)) return unexpected(std::move(*e));
            if (auto e = token_check(text, "expression value", x->value)) return unexpected(std::move(*e));
            auto value = project_python(tree::content(x->value), "template expression");
            if (!value) return unexpected(std::move(value.error()));
            items.push_back({ExprItem{projection_text(*value, ProjectionLayout::Compact)}, span.first, span.second,
                             leading, trailing});
        } else {
            const template_::Node& node = *tree::node_of(element);
            const template_::HtmlStartTag& tag = tree::start_tag(node);
            auto start = start_tag(text, tag);
            if (!start) return unexpected(std::move(start.error()));
            NodeProjection projected{std::move(*start), std::nullopt, std::nullopt};
            if (const template_::Template* children = tree::body_of(node)) {
                const template_::HtmlEndTag& end = *tree::end_tag_of(node);
                if (auto e = token_check(text, "end tag", end.token)) return unexpected(std::move(*e));
                if (auto e = token_check(text, "end tag name", end.name)) return unexpected(std::move(*e));
                std::vector<const template_::Comment*> end_comments;
                for (const auto& c : end.comments) end_comments.push_back(&c);
                std::ranges::stable_sort(end_comments, {}, [](const template_::Comment* c) { return c->token.start_index; });
                EndTagProjection end_projection{end.name.content, end.token.content, {}};
                for (const template_::Comment* c : end_comments) {
                    if (auto e = token_check(text, "end tag comment", c->token)) return unexpected(std::move(*e));
                    end_projection.comments.push_back(c->token.content);
                }
                projected.end_tag = std::move(end_projection);
                const std::string_view tag_name = tree::tag_name(tag);
                auto inner = body(text, tree::elements(*children), tag.token.end_index, end.token.start_index,
                                  classify_tag_layout(tag_name), tag_name, comments);
                if (!inner) return unexpected(std::move(inner.error()));
                projected.body = std::move(*inner);
            }
            items.push_back({std::move(projected), span.first, span.second, leading, trailing});
        }
    }

    for (const template_::Comment* c : collect_gap_comments(comments, elements, {range_start, range_end})) {
        if (auto e = token_check(text, "template comment", c->token)) return unexpected(std::move(*e));
        items.push_back({TemplateCommentItem{c->token.content}, c->token.start_index, c->token.end_index,
                         EdgeClass::Transparent, EdgeClass::Transparent});
    }
    std::ranges::stable_sort(items, [](const WorkingItem& a, const WorkingItem& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    std::uint64_t cursor = range_start;
    for (const WorkingItem& item : items) {
        if (item.start < cursor || item.end > range_end)
            return unexpected(ProjectionError{Kind::ItemsOverlap, "", "", "", item.start});
        cursor = item.end;
    }
    const bool has_inline = std::ranges::any_of(items, [](const WorkingItem& i) {
        return i.leading != EdgeClass::Transparent &&
               (i.leading == EdgeClass::Inline || i.trailing == EdgeClass::Inline);
    });

    BodyProjection out;
    const std::size_t n = items.size();
    std::vector<std::optional<EdgeClass>> next(n + 1);
    for (std::size_t k = n; k-- > 0;)
        next[k] = items[k].leading != EdgeClass::Transparent ? std::optional(items[k].leading) : next[k + 1];
    std::optional<EdgeClass> prev;
    out.gaps.reserve(n + 1);
    for (std::size_t k = 0; k <= n; ++k) {
        if (k > 0 && items[k - 1].leading != EdgeClass::Transparent && items[k - 1].trailing != EdgeClass::Transparent)
            prev = items[k - 1].trailing;
        const std::uint64_t gs = k == 0 ? range_start : items[k - 1].end;
        const std::uint64_t ge = k == n ? range_end : items[k].start;
        if (auto e = span_check(text, "body gap", gs, ge)) return unexpected(std::move(*e));
        const std::string_view gap = text.substr(gs, ge - gs);
        if (!is_formatter_blank(gap)) return unexpected(ProjectionError{Kind::UnclaimedGap, "", "", "", gs, ge});
        if (is_candidate(cls, prev, next[k], gap.empty()) && !has_inline) out.gaps.emplace_back(StructuralGap{});
        else out.gaps.emplace_back(ExactGap{std::string(gap)});
    }
    out.items.reserve(n);
    for (WorkingItem& item : items) out.items.push_back(std::move(item.item));
    return out;
}

Result<StartTagProjection, ProjectionError> Projector::start_tag(std::string_view text,
                                                                 const template_::HtmlStartTag& tag) {
    if (auto e = token_check(text, "start tag", tag.token)) return unexpected(std::move(*e));
    if (auto e = token_check(text, "start tag name", tag.name)) return unexpected(std::move(*e));
    StartTagProjection out{tag.name.content, {}, {}, tag.is_self_closing};
    const auto attrs = tree::attrs(tag);
    for (const auto& a : attrs) {
        auto projected = attribute(text, tree::tag_name(tag), a);
        if (!projected) return unexpected(std::move(projected.error()));
        out.attrs.push_back(std::move(*projected));
    }
    std::vector<std::pair<std::uint64_t, StartTagItem>> working;
    for (const auto& a : attrs) working.emplace_back(a.token.start_index, StartTagAttrItem{a.key.content});
    for (const auto& c : tag.comments) {
        if (auto e = token_check(text, "start tag comment", c.token)) return unexpected(std::move(*e));
        bool inside = std::ranges::any_of(attrs, [&](const template_::HtmlAttr& a) {
            return a.token.start_index <= c.token.start_index && c.token.end_index <= a.token.end_index;
        });
        if (!inside) working.emplace_back(c.token.start_index, StartTagCommentItem{c.token.content});
    }
    std::ranges::stable_sort(working, {}, [](const auto& w) { return w.first; });
    for (auto& w : working) out.item_order.push_back(std::move(w.second));
    return out;
}

Result<AttrProjection, ProjectionError> Projector::attribute(std::string_view text, std::string_view tag_name,
                                                             const template_::HtmlAttr& attr) {
    if (auto e = token_check(text, "attribute", attr.token)) return unexpected(std::move(*e));
    if (auto e = token_check(text, "attribute key", attr.key)) return unexpected(std::move(*e));
    if (attr.value)
        if (auto e = token_check(text, "attribute value", *attr.value)) return unexpected(std::move(*e));
    if (attr.inner_value)
        if (auto e = token_check(text, "attribute inner value", *attr.inner_value)) return unexpected(std::move(*e));
    const std::string key = ascii_lower(tree::attr_key(attr));
    const std::string tag = ascii_lower(tag_name);
    AttrProjection out{attr.key.content, attr.kind, attr.quote_char, NoValue{}};
    if (!attr.inner_value) return out;
    const std::string_view inner = tree::content(*attr.inner_value);
    auto python = [&](std::string_view source, std::string_view label) -> Result<AttrProjection, ProjectionError> {
        auto value = project_python(source, label);
        if (!value) return unexpected(std::move(value.error()));
        out.value = std::move(*value);
        return out;
    };
    if (key == "z-for" || (tag == "z-for" && key == "each"))
        return python("(None for " + std::string(inner) + "\n)", "z-for clause");
    if (tag == "z-fill" && key == "data" && attr.fill_data_pattern) {
        const template_::FillDataPattern& p = *attr.fill_data_pattern;
        FillDataValue fill;
        if (p.whole) fill.whole = p.whole->content;
        for (const auto& f : p.fields) fill.fields.emplace_back(f.source.content, f.target.content);
        if (p.rest) fill.rest = p.rest->content;
        out.value = std::move(fill);
        return out;
    }
    if (attr.kind == template_::HtmlAttrKind::Expression || key == "#z-key") return python(inner, "attribute expression");
    if (attr.kind == template_::HtmlAttrKind::Template) {
        SplitTemplateValue split = split_template_value(inner);
        auto document = this->document(split.inner);
        if (!document) return unexpected(std::move(document.error()));
        out.value = TemplateValue{std::string(split.prefix), std::move(*document), std::string(split.suffix)};
        return out;
    }
    out.value = ExactValue{std::string(inner)};
    return out;
}

}  // namespace

SplitTemplateValue split_template_value(std::string_view value) noexcept {
    TemplateFragment f = template_fragment_span(value);
    if (!f.is_fragment) return {{}, value, {}};
    return {value.substr(0, f.offset), f.text, value.substr(f.offset + f.text.size())};
}

Result<AttrValueProjection, ProjectionError> project_python(std::string_view python, std::string_view label) {
    // Read as the template parser reads expressions: inside the wrapper "(\n"
    // ... "\n)", so that a text may span lines or end in a comment. The
    // wrapper's own tokens are no neighbours of a comment.
    std::string wrapped;
    wrapped.reserve(python.size() + sandbox::wrapper_prefix.size() + sandbox::wrapper_suffix.size());
    wrapped.append(sandbox::wrapper_prefix).append(python).append(sandbox::wrapper_suffix);
    const std::size_t shift = sandbox::wrapper_prefix.size();
    auto parsed = sandbox::parse_wrapped_expression(wrapped, python, shift);
    if (!parsed) return unexpected(ProjectionError{Kind::PythonFailed, std::string(label), parsed.error().message});
    PythonValue out{py::comparison_form(*parsed->expr).text, {}};
    const auto& tokens = parsed->tokens;
    auto in_text = [&](const py::Token& t) { return t.range.start >= shift && t.range.end <= shift + python.size(); };
    auto source_of = [&](const py::Token& t) {
        return std::string_view(wrapped).substr(t.range.start, t.range.end - t.range.start);
    };
    auto token_text = [&](const py::Token& t) {
        return std::string(py::token_kind_name(t.kind)) + ":" + std::string(source_of(t));
    };
    // Indices of the significant tokens of the text, for the neighbours of each comment.
    std::vector<std::size_t> significant;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (!py::is_trivia(tokens[i].kind) && in_text(tokens[i])) significant.push_back(i);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const py::Token& t = tokens[i];
        if (t.kind != py::TokenKind::Comment) continue;
        auto after = std::ranges::upper_bound(significant, i);
        std::optional<std::string> previous, next;
        bool trailing = false;
        if (after != significant.begin()) {
            const py::Token& p = tokens[*std::prev(after)];
            previous = token_text(p);
            trailing = !find_line_break(std::string_view(wrapped).substr(p.range.end, t.range.start - p.range.end));
        }
        if (after != significant.end()) next = token_text(tokens[*after]);
        out.comments.push_back(comment_text(source_of(t)) + "|" + optional_text_form(previous) + "|" +
                               (trailing ? "true" : "false") + "|" + optional_text_form(next));
    }
    return AttrValueProjection{std::move(out)};
}

Result<DocumentProjection, ProjectionError> build_contract_projection(std::string_view text) {
    Projector projector;
    return projector.document(text);
}

Result<BodyProjection, ProjectionError> project_body(std::string_view text,
                                                     std::span<const template_::TemplateElement> elements,
                                                     std::uint64_t range_start, std::uint64_t range_end,
                                                     TagLayoutClass enclosing_class,
                                                     std::optional<std::string_view> enclosing_name,
                                                     std::span<const template_::Comment* const> comments_by_start) {
    Projector projector;
    return projector.body(text, elements, range_start, range_end, enclosing_class, enclosing_name, comments_by_start);
}

Result<StartTagProjection, ProjectionError> project_start_tag(std::string_view text,
                                                              const template_::HtmlStartTag& tag) {
    Projector projector;
    return projector.start_tag(text, tag);
}

Result<AttrProjection, ProjectionError> project_attribute(std::string_view text, std::string_view tag_name,
                                                          const template_::HtmlAttr& attr) {
    Projector projector;
    return projector.attribute(text, tag_name, attr);
}

}  // namespace zelto::formatter
