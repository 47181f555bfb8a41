// The formatter's only window on the template syntax tree: what it reads of
// elements, tags and attributes. Keeping every read here lets the tree's
// storage change in one place. Views point into the tree, which the caller
// keeps alive.
#pragma once

#include <span>
#include <string_view>
#include <variant>

#include "formatter/error.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::formatter::tree {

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

[[nodiscard]] inline ByteSpan span_of(const Token& token) noexcept { return {token.start_index(), token.end_index()}; }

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

[[nodiscard]] inline std::string_view tag_name(const HtmlStartTag& tag) noexcept { return tag.name.content; }
[[nodiscard]] inline std::span<const HtmlAttr> attrs(const HtmlStartTag& tag) noexcept { return tag.attrs; }
[[nodiscard]] inline std::string_view attr_key(const HtmlAttr& attr) noexcept { return attr.key.content; }
[[nodiscard]] inline std::string_view content(const Token& token) noexcept { return token.content; }

}  // namespace zelto::formatter::tree
