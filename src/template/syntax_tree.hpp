// The template syntax tree: plain records built by the parser, read by the
// compiler and the formatter, and wrapped by the Python classes of
// `template_parser`. Values are immutable once built; nodes and node bodies sit
// behind Shared<> so that copies share them (use make_mut() to change one).
// Deep trees are safe: equality and destruction of a Template walk nested
// bodies with an explicit work list instead of the C stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "template/shared.hpp"
#include "template/token_text.hpp"

namespace zelto::template_ {

// A located piece of the template source. Offsets are UTF-8 bytes into the whole
// source, half-open; line_col is (line, column), both from 1, the column in
// characters. Nothing checks that the four agree. A parsed token's content views
// the template's source.
struct Token {
    TokenText content;
    std::uint64_t start_index = 0;
    std::uint64_t end_index = 0;
    std::pair<std::uint64_t, std::uint64_t> line_col{0, 0};
    friend bool operator==(const Token&, const Token&) = default;
};

struct Comment {
    Token token;  // the whole comment, delimiters included
    Token value;  // the text between the delimiters
    friend bool operator==(const Comment&, const Comment&) = default;
};

struct Expr {
    Token token;  // the whole `{{ ... }}`
    Token value;  // the expression text
    std::vector<Token> used_variables;
    std::vector<Comment> comments;
    friend bool operator==(const Expr&, const Expr&) = default;
};

struct Text {
    Token token;
    friend bool operator==(const Text&, const Text&) = default;
};

enum class HtmlAttrKind : std::uint8_t { Static = 0, Expression = 1, Template = 2, Meta = 3 };

struct FillDataField {
    Token source;
    Token target;
    friend bool operator==(const FillDataField&, const FillDataField&) = default;
};

struct FillDataPattern {
    Token token;
    std::optional<Token> whole;
    std::vector<FillDataField> fields;
    std::optional<Token> rest;
    friend bool operator==(const FillDataPattern&, const FillDataPattern&) = default;
};

struct HtmlAttr {
    Token token;
    Token key;
    std::optional<Token> value;        // with quotes
    std::optional<Token> inner_value;  // without quotes
    std::optional<char32_t> quote_char;
    HtmlAttrKind kind = HtmlAttrKind::Static;
    std::vector<Comment> comments;
    std::vector<Token> used_variables;
    Boxed<FillDataPattern> fill_data_pattern;  // only on a `<z-fill>` data attribute
    friend bool operator==(const HtmlAttr&, const HtmlAttr&) = default;
};

struct HtmlStartTag {
    Token token;
    Token name;
    std::vector<HtmlAttr> attrs;
    bool is_self_closing = false;
    std::vector<Comment> comments;
    friend bool operator==(const HtmlStartTag&, const HtmlStartTag&) = default;
};

struct HtmlEndTag {
    Token token;
    Token name;
    std::vector<Comment> comments;
    friend bool operator==(const HtmlEndTag&, const HtmlEndTag&) = default;
};

struct StaticNamedSlot {
    Token token;
    std::optional<bool> required;  // absent: decided at render time
    friend bool operator==(const StaticNamedSlot&, const StaticNamedSlot&) = default;
};

struct Template;

struct NodeWithBody {
    HtmlStartTag start_tag;
    HtmlEndTag end_tag;
    Shared<Template> body;
    SharedList<Token> used_variables;
    std::vector<Token> introduced_variables;
    SharedList<Comment> comments;
    bool contains_fills = false;
};

struct NodeSelfClosing {
    HtmlStartTag start_tag;
    std::vector<Token> used_variables;
    std::vector<Token> introduced_variables;
    std::vector<Comment> comments;
    bool contains_fills = false;
    friend bool operator==(const NodeSelfClosing&, const NodeSelfClosing&) = default;
};

// Variants in this order: WithBody, SelfClosing.
using Node = std::variant<NodeWithBody, NodeSelfClosing>;

// Variants in this order: Node, Expr, Text.
// Expressions sit behind Shared<> too: inline they would make every element
// as large as an Expr.
using TemplateElement = std::variant<Shared<Node>, Shared<Expr>, Text>;

struct Template {
    std::vector<TemplateElement> elements;
    SharedList<Comment> comments;
    SharedList<Token> used_variables;
    std::vector<StaticNamedSlot> slots;

    Template() = default;
    Template(std::vector<TemplateElement> elements, SharedList<Comment> comments, SharedList<Token> used_variables,
             std::vector<StaticNamedSlot> slots)
        : elements(std::move(elements)),
          comments(std::move(comments)),
          used_variables(std::move(used_variables)),
          slots(std::move(slots)) {}
    Template(const Template&) = default;
    Template(Template&&) noexcept = default;
    Template& operator=(const Template&) = default;
    Template& operator=(Template&&) noexcept = default;
    // Releases nested bodies iteratively, so a tree of any depth is freed
    // without deep recursion.
    ~Template();
};

// Value equality over every field, bodies included. Iterative over nesting.
[[nodiscard]] bool operator==(const Template& a, const Template& b);
[[nodiscard]] bool operator==(const NodeWithBody& a, const NodeWithBody& b);

// The start tag of either variant.
[[nodiscard]] inline const HtmlStartTag& start_tag_of(const Node& node) noexcept {
    return std::visit([](const auto& n) -> const HtmlStartTag& { return n.start_tag; }, node);
}

}  // namespace zelto::template_
