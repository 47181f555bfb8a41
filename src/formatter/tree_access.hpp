// The formatter's only window on the template syntax tree: what it reads of
// elements, tags, attributes, comments and tokens. No other formatter file
// names a field of a tree record: keeping every read here lets the tree's
// storage change in one place. Views point into the tree, which the caller
// keeps alive.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "formatter/error.hpp"
#include "formatter/source_text.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::formatter::tree {

using template_::Comment;
using template_::HtmlAttr;
using template_::HtmlEndTag;
using template_::HtmlStartTag;
using template_::Template;
using template_::TemplateElement;
using template_::Token;

[[nodiscard]] inline std::span<const TemplateElement> elements(const Template& body) noexcept {
    return body.elements;
}

// The node of an element item, or null for an expression or a text.
[[nodiscard]] inline const template_::Node* node_of(const TemplateElement& item) noexcept {
    const auto* n = std::get_if<template_::Shared<template_::Node>>(&item);
    return n ? &n->get() : nullptr;
}
[[nodiscard]] inline const template_::Expr* expr_of(const TemplateElement& item) noexcept {
    const auto* e = std::get_if<template_::Shared<template_::Expr>>(&item);
    return e ? &e->get() : nullptr;
}
[[nodiscard]] inline const template_::Text* text_of(const TemplateElement& item) noexcept {
    return std::get_if<template_::Text>(&item);
}

[[nodiscard]] inline const HtmlStartTag& start_tag(const template_::Node& node) noexcept {
    return template_::start_tag_of(node);
}
// The body of a node with one, else null.
[[nodiscard]] inline const Template* body_of(const template_::Node& node) noexcept {
    const auto* w = std::get_if<template_::NodeWithBody>(&node);
    return w ? &w->body.get() : nullptr;
}
[[nodiscard]] inline const HtmlEndTag* end_tag_of(const template_::Node& node) noexcept {
    const auto* w = std::get_if<template_::NodeWithBody>(&node);
    return w ? &w->end_tag : nullptr;
}

// Tokens: where they lie in their template (byte offsets) and their text.
[[nodiscard]] inline std::uint64_t start_of(const Token& token) noexcept { return token.start_index(); }
[[nodiscard]] inline std::uint64_t end_of(const Token& token) noexcept { return token.end_index(); }
[[nodiscard]] inline ByteSpan span_of(const Token& token) noexcept { return {start_of(token), end_of(token)}; }
[[nodiscard]] inline std::string_view content(const Token& token) noexcept { return token.content; }

// Comments: the whole comment, delimiters included, and the text between them.
[[nodiscard]] inline const Token& comment_token(const Comment& c) noexcept { return c.token; }
[[nodiscard]] inline const Token& comment_value(const Comment& c) noexcept { return c.value; }
[[nodiscard]] inline std::uint64_t start_of(const Comment& c) noexcept { return start_of(c.token); }
[[nodiscard]] inline std::uint64_t end_of(const Comment& c) noexcept { return end_of(c.token); }
[[nodiscard]] inline ByteSpan span_of(const Comment& c) noexcept { return span_of(c.token); }
[[nodiscard]] inline std::string_view content(const Comment& c) noexcept { return content(c.token); }

// Expressions: the whole `{{ ... }}`, the expression text and the comments in it.
[[nodiscard]] inline const Token& expr_token(const template_::Expr& e) noexcept { return e.token; }
[[nodiscard]] inline const Token& expr_value(const template_::Expr& e) noexcept { return e.value; }
[[nodiscard]] inline std::span<const Comment> comments(const template_::Expr& e) noexcept { return e.comments; }

[[nodiscard]] inline const Token& text_token(const template_::Text& t) noexcept { return t.token; }

// The comments of a template not held by any of its items' records.
[[nodiscard]] inline std::span<const Comment> comments(const Template& parsed) noexcept { return parsed.comments; }

// An element with a body spans from its start tag's start to its end tag's
// end; any other item spans its token.
[[nodiscard]] inline ByteSpan item_span(const TemplateElement& item) noexcept {
    if (const template_::Node* node = node_of(item)) {
        const HtmlStartTag& tag = start_tag(*node);
        if (const HtmlEndTag* end = end_tag_of(*node)) return {tag.token.start_index(), end->token.end_index()};
        return span_of(tag.token);
    }
    if (const template_::Expr* e = expr_of(item)) return span_of(e->token);
    return span_of(text_of(item)->token);
}

// Start tags: the whole `<name ...>`, its name, attributes and comments.
[[nodiscard]] inline const Token& tag_token(const HtmlStartTag& tag) noexcept { return tag.token; }
[[nodiscard]] inline const Token& name_token(const HtmlStartTag& tag) noexcept { return tag.name; }
[[nodiscard]] inline std::string_view tag_name(const HtmlStartTag& tag) noexcept { return content(tag.name); }
[[nodiscard]] inline std::span<const HtmlAttr> attrs(const HtmlStartTag& tag) noexcept { return tag.attrs; }
[[nodiscard]] inline std::span<const Comment> comments(const HtmlStartTag& tag) noexcept { return tag.comments; }
[[nodiscard]] inline bool is_self_closing(const HtmlStartTag& tag) noexcept { return tag.is_self_closing; }

// End tags: the whole `</name>`, its name and comments.
[[nodiscard]] inline const Token& tag_token(const HtmlEndTag& end) noexcept { return end.token; }
[[nodiscard]] inline const Token& name_token(const HtmlEndTag& end) noexcept { return end.name; }
[[nodiscard]] inline std::span<const Comment> comments(const HtmlEndTag& end) noexcept { return end.comments; }

// Attributes: the whole attribute, its key, its value with quotes and
// without, the quote, how its value reads, and its comments.
[[nodiscard]] inline Token attr_token(const HtmlAttr& attr) { return attr.token(); }
[[nodiscard]] inline ByteSpan span_of(const HtmlAttr& attr) noexcept { return attr.token_span(); }
[[nodiscard]] inline std::uint64_t start_of(const HtmlAttr& attr) noexcept { return attr.token_span().first; }
[[nodiscard]] inline const Token& key_token(const HtmlAttr& attr) noexcept { return attr.key; }
[[nodiscard]] inline std::string_view attr_key(const HtmlAttr& attr) noexcept { return content(attr.key); }
[[nodiscard]] inline const template_::OptionalToken& inner_value(const HtmlAttr& attr) noexcept {
    return attr.inner_value;
}
[[nodiscard]] inline template_::OptionalToken quoted_value(const HtmlAttr& attr) { return attr.value(); }
[[nodiscard]] inline template_::OptionalChar quote_char(const HtmlAttr& attr) noexcept { return attr.quote_char; }
[[nodiscard]] inline template_::HtmlAttrKind kind(const HtmlAttr& attr) noexcept { return attr.kind; }
[[nodiscard]] inline std::span<const Comment> comments(const HtmlAttr& attr) noexcept { return attr.comments(); }

// The data binding pattern of a `<z-fill>` data attribute, or null.
[[nodiscard]] inline const template_::FillDataPattern* fill_pattern(const HtmlAttr& attr) noexcept {
    const auto& p = attr.fill_data_pattern();
    return p ? &*p : nullptr;
}
[[nodiscard]] inline const std::optional<Token>& pattern_whole(const template_::FillDataPattern& p) noexcept {
    return p.whole;
}
[[nodiscard]] inline std::span<const template_::FillDataField> pattern_fields(
    const template_::FillDataPattern& p) noexcept {
    return p.fields;
}
[[nodiscard]] inline const std::optional<Token>& pattern_rest(const template_::FillDataPattern& p) noexcept {
    return p.rest;
}
[[nodiscard]] inline const Token& field_source(const template_::FillDataField& f) noexcept { return f.source; }
[[nodiscard]] inline const Token& field_target(const template_::FillDataField& f) noexcept { return f.target; }

// The parsed source a token lies in, or null when its text is its own: a
// token of a source holds the source's bytes at the offsets it gives.
[[nodiscard]] inline const void* source_of(const Token& token) noexcept {
    return token.follows_source() ? token.content.shared() : nullptr;
}
// The source of a parsed template's first item or comment, if any.
[[nodiscard]] inline const void* source_of(const Template& parsed) noexcept {
    if (!parsed.elements.empty()) {
        const TemplateElement& item = parsed.elements[0];
        if (const template_::Node* node = node_of(item)) return source_of(start_tag(*node).token);
        if (const template_::Expr* e = expr_of(item)) return source_of(e->token);
        return source_of(text_of(item)->token);
    }
    return parsed.comments.empty() ? nullptr : source_of(parsed.comments[0].token);
}
[[nodiscard]] inline std::string_view source_text(const void* source) noexcept {
    return static_cast<const template_::SharedText*>(source)->text();
}
// Where a token of `source` (a result of source_of, not null) lies in it;
// nothing for a token of another text.
[[nodiscard]] inline std::optional<ByteSpan> span_in(const Token& token, const void* source) noexcept {
    if (token.content.shared() != source) return std::nullopt;
    return ByteSpan{token.content.offset(), std::uint64_t{token.content.offset()} + token.content.size()};
}
// The source of `parsed` when its text is `text`, else null: the tokens of
// that source then lie in `text` as they say.
[[nodiscard]] inline const void* source_if_text(const Template& parsed, std::string_view text) noexcept {
    const void* source = source_of(parsed);
    return source && source_text(source) == text ? source : nullptr;
}
// Whether the token lies in `text` as it says with no bytes to compare: it
// is a token of `source` (a result of source_if_text for `text`, or null)
// and its span falls on character boundaries.
[[nodiscard]] inline bool lies_in(const Token& token, const void* source, std::string_view text) noexcept {
    if (!source) return false;
    auto span = span_in(token, source);
    return span && is_valid_span(text, span->first, span->second);
}

}  // namespace zelto::formatter::tree
