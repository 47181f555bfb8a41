// The contract projection: a canonical structural summary of a template
// source that formatting must leave unchanged. Records, their equality, their
// compact and multi-line text forms, and the error of projection building.
// Texts that a projection takes as written (names, keys, text items, exact
// values, gaps, comments) are views into the projected text, which must
// outlive the projection; the texts it computes (Python comparison forms,
// expression texts, fill-data parts) are its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "template/shared.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::formatter {

struct BodyProjection;
struct DocumentProjection;

// Gap variants: whitespace whose content is free, or text that must stay.
struct StructuralGap {
    friend bool operator==(const StructuralGap&, const StructuralGap&) = default;
};
struct ExactGap {
    std::string_view text;
    friend bool operator==(const ExactGap&, const ExactGap&) = default;
};
using GapProjection = std::variant<StructuralGap, ExactGap>;

struct StartTagAttrItem {
    std::string_view key;
    friend bool operator==(const StartTagAttrItem&, const StartTagAttrItem&) = default;
};
struct StartTagCommentItem {
    std::string_view source;
    friend bool operator==(const StartTagCommentItem&, const StartTagCommentItem&) = default;
};
using StartTagItem = std::variant<StartTagAttrItem, StartTagCommentItem>;

struct NoValue {
    friend bool operator==(const NoValue&, const NoValue&) = default;
};
struct ExactValue {
    std::string_view text;
    friend bool operator==(const ExactValue&, const ExactValue&) = default;
};
struct TemplateValue {
    std::string_view prefix;
    template_::Boxed<DocumentProjection> document;  // always present
    std::string_view suffix;
    friend bool operator==(const TemplateValue&, const TemplateValue&) = default;
};
struct PythonValue {
    std::string syntax;
    std::vector<std::string> comments;
    friend bool operator==(const PythonValue&, const PythonValue&) = default;
};
struct FillDataValue {
    std::optional<std::string> whole;
    std::vector<std::pair<std::string, std::string>> fields;
    std::optional<std::string> rest;
    friend bool operator==(const FillDataValue&, const FillDataValue&) = default;
};
// Variants in this order: None, Exact, Template, Python, FillData.
using AttrValueProjection = std::variant<NoValue, ExactValue, TemplateValue, PythonValue, FillDataValue>;

struct AttrProjection {
    std::string_view key;
    template_::HtmlAttrKind kind = template_::HtmlAttrKind::Static;
    std::optional<char32_t> quote_char;
    AttrValueProjection value;
    friend bool operator==(const AttrProjection&, const AttrProjection&) = default;
};

struct StartTagProjection {
    std::string_view name;
    std::vector<AttrProjection> attrs;
    std::vector<StartTagItem> item_order;
    bool is_self_closing = false;
    friend bool operator==(const StartTagProjection&, const StartTagProjection&) = default;
};

struct EndTagProjection {
    std::string_view name;
    std::string_view source;
    std::vector<std::string_view> comments;
    friend bool operator==(const EndTagProjection&, const EndTagProjection&) = default;
};

struct NodeProjection {
    StartTagProjection start_tag;
    std::optional<EndTagProjection> end_tag;
    template_::Boxed<BodyProjection> body;  // absent for a self-closing node
    friend bool operator==(const NodeProjection&, const NodeProjection&) = default;
};

struct ExprItem {
    std::string text;  // compact text form of the expression's value projection
    friend bool operator==(const ExprItem&, const ExprItem&) = default;
};
struct TextItem {
    std::string_view text;
    friend bool operator==(const TextItem&, const TextItem&) = default;
};
struct TemplateCommentItem {
    std::string_view text;
    friend bool operator==(const TemplateCommentItem&, const TemplateCommentItem&) = default;
};
// Variants in this order: Node, Expr, Text, TemplateComment.
using BodyItemProjection = std::variant<NodeProjection, ExprItem, TextItem, TemplateCommentItem>;

// Bodies nest as deep as the template's elements: destroying and comparing
// them walk the nesting with an explicit stack, not recursion.
struct BodyProjection {
    std::vector<BodyItemProjection> items;
    std::vector<GapProjection> gaps;  // one more than items

    // Defined where every nested record is complete.
    BodyProjection();
    BodyProjection(std::vector<BodyItemProjection> items, std::vector<GapProjection> gaps);
    BodyProjection(const BodyProjection&);
    BodyProjection(BodyProjection&&) noexcept;
    BodyProjection& operator=(const BodyProjection&);
    BodyProjection& operator=(BodyProjection&&) noexcept;
    ~BodyProjection();
    friend bool operator==(const BodyProjection& a, const BodyProjection& b);
};

enum class CommentKind : std::uint8_t { Template, Html, Python };

struct CommentProjection {
    CommentKind kind = CommentKind::Template;
    std::string_view content;
    friend bool operator==(const CommentProjection&, const CommentProjection&) = default;
};

struct DocumentProjection {
    BodyProjection body;
    std::vector<CommentProjection> comments;  // ordered by kind, then content bytes
    friend bool operator==(const DocumentProjection&, const DocumentProjection&) = default;
};

enum class ProjectionLayout : std::uint8_t { Compact, MultiLine };

[[nodiscard]] std::string projection_text(const DocumentProjection& p, ProjectionLayout layout);
[[nodiscard]] std::string projection_text(const BodyProjection& p, ProjectionLayout layout);
[[nodiscard]] std::string projection_text(const AttrValueProjection& p, ProjectionLayout layout);

// The compact text form of an optional text: None, or Some("...") escaped.
[[nodiscard]] std::string optional_text_form(const std::optional<std::string>& text);

struct ProjectionError {
    enum class Kind : std::uint8_t {
        ParseFailed,
        InvalidSpan,
        SpanMismatch,
        ItemsOverlap,
        UnclaimedGap,
        ProjectionChanged,
        PythonFailed,
    };
    Kind kind = Kind::ParseFailed;
    std::string label;  // InvalidSpan, SpanMismatch, PythonFailed
    std::string text;   // ParseFailed and PythonFailed: the message; ProjectionChanged: before
    std::string after;  // ProjectionChanged
    std::uint64_t start = 0;  // InvalidSpan, SpanMismatch, UnclaimedGap; ItemsOverlap: the offset
    std::uint64_t end = 0;
    std::uint64_t source_length = 0;  // InvalidSpan

    // The fixed message with the fields filled in.
    [[nodiscard]] std::string message() const;
};

}  // namespace zelto::formatter
