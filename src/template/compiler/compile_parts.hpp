// Internal to the compiler: the operations that element, component, slot,
// fill, group and attribute compilation share. Callers use compiler.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "template/compiler/code_value.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::template_::compiler {

template <class T>
using CompileResult = zelto::expected<T, CompileError>;
using Status = zelto::expected<void, CompileError>;

struct CompileContext {
    std::size_t depth = 0;
    // With a taker, finished values of the top-level list `top` are handed
    // over between elements (compile_elements_to).
    CodeValues* top = nullptr;
    const std::function<void(std::span<CodeValue>)>* take = nullptr;
};

[[nodiscard]] inline zelto::unexpected<CompileError> fail(std::string message) {
    return zelto::unexpected(CompileError{CompileErrorKind::Value, std::move(message)});
}
[[nodiscard]] inline zelto::unexpected<CompileError> fail_syntax(std::string message) {
    return zelto::unexpected(CompileError{CompileErrorKind::Syntax, std::move(message)});
}

// The text of a token, read through this one accessor so that the compiler
// does not depend on how a token stores it.
[[nodiscard]] inline std::string_view text_of(const Token& t) noexcept { return t.content; }
[[nodiscard]] inline std::string text_copy(const Token& t) { return std::string(text_of(t)); }

// Field access common to both node variants.
[[nodiscard]] inline std::span<const Token> used_variables_of(const Node& n) noexcept {
    return std::visit([](const auto& v) -> std::span<const Token> { return std::span<const Token>(v.used_variables); },
                      n);
}
[[nodiscard]] inline const std::vector<Token>& introduced_variables_of(const Node& n) noexcept {
    return std::visit([](const auto& v) -> const std::vector<Token>& { return v.introduced_variables; }, n);
}
[[nodiscard]] inline bool contains_fills_of(const Node& n) noexcept {
    return std::visit([](const auto& v) { return v.contains_fills; }, n);
}
// The byte range of a whole node: to its end tag, or to the end of its own tag.
[[nodiscard]] inline CodeValue node_range(const Node& n) {
    if (const auto* wb = std::get_if<NodeWithBody>(&n))
        return CodeValue::range(wb->start_tag.token.start_index, wb->end_tag.token.end_index);
    const auto& st = std::get<NodeSelfClosing>(n).start_tag.token;
    return CodeValue::range(st.start_index, st.end_index);
}

// Attribute-form control-flow directives taken off a node, innermost first: a
// chain that lives on the stack of the compilation under way.
struct Removal {
    const HtmlAttr* directive = nullptr;
    const Removal* outer = nullptr;
};

// One attribute as a view reads it; a wrapper's attribute is renamed.
struct AttrRef {
    const HtmlAttr* attr;
    std::string_view key;
};

// How a settled z-component / z-element leaves out its `is` attributes.
enum class SkipIs : std::uint8_t { none, exact, any_case };

// A node as the compiler reads it, without copying anything of it: the node as
// written; the node with attribute-form control-flow directives taken off,
// with a settled tag name and without its `is` attributes (z-component /
// z-element), or read as self-closing (a void z-element); or the control-flow
// wrapper that a directive attribute stands for, whose one child is the node
// without that attribute. Texts it names (a settled name, a wrapper's
// attribute key) and the removal chain must outlive it.
class NodeView {
public:
    NodeView(const Node& n) noexcept : node_(&n) {}  // NOLINT: implicit by design

    [[nodiscard]] const Node& node() const noexcept { return *node_; }
    [[nodiscard]] bool is_wrapper() const noexcept { return wraps_ != nullptr; }
    [[nodiscard]] std::string_view name() const noexcept {
        if (wraps_) return text_of(wraps_->key);
        return has_name_ ? name_ : text_of(start_tag_of(*node_).name);
    }
    // The start tag as written (for its byte range).
    [[nodiscard]] const HtmlStartTag& start_tag() const noexcept { return start_tag_of(*node_); }
    [[nodiscard]] bool has_body() const noexcept {
        return wraps_ || (!self_closing_ && std::holds_alternative<NodeWithBody>(*node_));
    }
    // The body of a node that has one and is not a wrapper.
    [[nodiscard]] const std::vector<TemplateElement>& body_elements() const noexcept {
        return std::get<NodeWithBody>(*node_).body->elements;
    }
    [[nodiscard]] bool contains_fills() const noexcept { return !wraps_ && contains_fills_of(*node_); }
    [[nodiscard]] CodeValue range() const { return node_range(*node_); }

    template <class F>
    void for_each_attr(F&& f) const {
        if (wraps_) {
            if (has_wrapper_key_) f(AttrRef{wraps_, wrapper_key_});
            return;
        }
        for (const HtmlAttr& a : start_tag_of(*node_).attrs) {
            if (is_removed(a) || is_skipped_is(a)) continue;
            f(AttrRef{&a, text_of(a.key)});
        }
    }
    // Used variables: the node's, less those its removed directives read; a
    // wrapper adds those of its attribute.
    template <class F>
    void for_each_used(F&& f) const {
        const Removal self{wraps_, removed_};
        const Removal* chain = wraps_ ? &self : removed_;
        for (const Token& t : used_variables_of(*node_))
            if (!read_by(chain, t)) f(t);
        if (wraps_ && has_wrapper_key_)
            for (const Token& t : wraps_->used_variables) f(t);
    }
    // A z-for directive moves the node's introduced variables to its wrapper.
    [[nodiscard]] std::span<const Token> introduced() const noexcept;

    // The wrapper standing for `directive` (one of this view's attributes),
    // with that attribute under `key` or without attributes.
    [[nodiscard]] NodeView wrapper(const HtmlAttr& directive, const std::string* key) const noexcept;
    // A wrapper's child: its node without the directive. `removal` must be
    // {wrapped directive, removed chain} of this wrapper, kept alive by the caller.
    [[nodiscard]] NodeView child(const Removal& removal) const noexcept;
    [[nodiscard]] Removal child_removal() const noexcept { return Removal{wraps_, removed_}; }
    [[nodiscard]] NodeView settled(std::string_view name, SkipIs skip, bool self_closing) const noexcept;

private:
    [[nodiscard]] bool is_removed(const HtmlAttr& a) const noexcept {
        for (const Removal* r = removed_; r; r = r->outer)
            if (r->directive == &a) return true;
        return false;
    }
    [[nodiscard]] bool is_skipped_is(const HtmlAttr& a) const noexcept;
    [[nodiscard]] static bool read_by(const Removal* chain, const Token& t) noexcept;

    const Node* node_;
    const Removal* removed_ = nullptr;
    const HtmlAttr* wraps_ = nullptr;
    std::string_view wrapper_key_;
    std::string_view name_;
    bool has_wrapper_key_ = false;
    bool has_name_ = false;
    bool self_closing_ = false;
    SkipIs skip_is_ = SkipIs::none;
};

// Appends a Str, merging it into a Str that already ends `out` (the merge that
// the final coalescing would make anyway).
inline void push_str(CodeValues& out, std::string_view text) {
    if (!out.empty() && out.back().kind == CodeKind::Str)
        out.back().text += text;
    else
        out.push_back(CodeValue::str(std::string(text)));
}

// Element bodies: the elements compiled, strings coalesced. Counts nesting.
[[nodiscard]] CompileResult<CodeValues> compile_element_list(const std::vector<TemplateElement>& elements,
                                                             CompileContext& ctx);
// The same elements appended to `out`, strings not yet coalesced: an element's
// body goes straight into its parent's list, so no value is moved up once per
// level. Counts nesting.
[[nodiscard]] Status compile_elements_into(const std::vector<TemplateElement>& elements, CompileContext& ctx,
                                           CodeValues& out);
// The body of a node (none when it has none); a wrapper's body is its child.
[[nodiscard]] CompileResult<CodeValues> compile_body(const NodeView& node, CompileContext& ctx);

[[nodiscard]] Status compile_element(const NodeView& node, CompileContext& ctx, CodeValues& out);
[[nodiscard]] CompileResult<CodeValue> compile_component(const NodeView& node, std::string_view mode,
                                                         CompileContext& ctx);
[[nodiscard]] CompileResult<CodeValue> compile_slot_or_fill(const NodeView& node, std::string_view class_name,
                                                            CompileContext& ctx);
[[nodiscard]] CompileResult<CodeValue> compile_control_flow_group(std::span<const NodeView> group,
                                                                  std::string_view class_name,
                                                                  std::string_view head, CompileContext& ctx);

[[nodiscard]] CodeValue compile_html_attr(const AttrRef& attr, std::string_view class_name);
// One call per attribute in order; with `skip_meta`, '#z-*' attributes are
// left out, otherwise one of them is an error.
[[nodiscard]] CompileResult<CodeValues> compile_html_attrs(const NodeView& node, bool skip_meta = false);
// Names, each once, in order of first occurrence, gathered straight into the
// PlainStr items of a Tuple.
class UniqueNames {
public:
    explicit UniqueNames(std::size_t expected = 0) { items_.reserve(expected); }
    void add(std::string name);
    [[nodiscard]] CodeValue take_tuple() { return CodeValue::tuple(std::move(items_)); }

private:
    CodeValues items_;
    std::unordered_set<std::string> seen_;  // filled once the list grows long
};
// NFKC names, each once, in order of first occurrence: as a Tuple of PlainStr,
// or as texts.
[[nodiscard]] CodeValue unique_variable_tuple(std::span<const Token* const> tokens);
[[nodiscard]] CodeValue unique_variable_tuple(std::span<const Token> tokens);
[[nodiscard]] CodeValue unique_variable_tuple(const NodeView& node);
[[nodiscard]] std::vector<std::string> unique_variable_names(std::span<const Token> tokens);

// The inner text of a `<>...</>` fragment, or nothing.
[[nodiscard]] bool parse_template_fragment(std::string_view text, std::string_view& inner) noexcept;

}  // namespace zelto::template_::compiler
