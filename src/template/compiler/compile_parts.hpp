// Internal to the compiler: the operations that element, component, slot,
// fill, group and attribute compilation share. Callers use compiler.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/hash_slots.hpp"
#include "base/result.hpp"
#include "template/compiler/code_sink.hpp"
#include "template/compiler/code_value.hpp"
#include "template/lang/expression_language.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::template_::compiler {

template <class T>
using CompileResult = zelto::expected<T, CompileError>;
using Status = zelto::expected<void, CompileError>;

struct CompileContext {
    std::size_t depth = 0;
    // The language whose runtime evaluates the page's expressions, asked of
    // each whether it can (null: nothing is asked), and in which nested
    // templates are read. Texts shorter than it names are not asked about.
    const ExpressionLanguage* evaluated_by = nullptr;
    TemplateLanguage language = TemplateLanguage::python;
    std::size_t shortest_too_deep = SIZE_MAX;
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

// Field access common to both node variants.
[[nodiscard]] inline std::span<const Token> used_variables_of(const Node& n) noexcept {
    return std::visit([](const auto& v) -> std::span<const Token> { return std::span<const Token>(v.used_variables); },
                      n);
}
[[nodiscard]] inline const TreeList<Token>& introduced_variables_of(const Node& n) noexcept {
    return std::visit([](const auto& v) -> const TreeList<Token>& { return v.introduced_variables; }, n);
}
[[nodiscard]] inline bool contains_fills_of(const Node& n) noexcept {
    return std::visit([](const auto& v) { return v.contains_fills; }, n);
}
// The byte range of a whole node: to its end tag, or to the end of its own tag.
[[nodiscard]] inline std::pair<std::uint64_t, std::uint64_t> node_range(const Node& n) noexcept {
    if (const auto* wb = std::get_if<NodeWithBody>(&n))
        return {wb->start_tag.token.start_index(), wb->end_tag.token.end_index()};
    const auto& st = std::get<NodeSelfClosing>(n).start_tag.token;
    return {st.start_index(), st.end_index()};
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
    [[nodiscard]] const TreeList<TemplateElement>& body_elements() const noexcept {
        return std::get<NodeWithBody>(*node_).body->elements;
    }
    [[nodiscard]] bool contains_fills() const noexcept { return !wraps_ && contains_fills_of(*node_); }
    [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> range() const noexcept { return node_range(*node_); }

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
        const ReadBy read_by(wraps_ ? &self : removed_);
        for (const Token& t : used_variables_of(*node_))
            if (!read_by.contains(t)) f(t);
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
    // The names that a chain of removed directives read, asked of each name
    // of the node. A directive's names are copies of entries in the node's
    // list, so a long list is looked up through an index: a linear search
    // per name made compiling quadratic in the names one directive reads.
    class ReadBy {
    public:
        explicit ReadBy(const Removal* chain);
        [[nodiscard]] bool contains(const Token& t) const;

    private:
        static constexpr std::size_t linear_limit = 16;
        const Removal* chain_;
        std::vector<const Token*> names_;  // indexed when the chain reads many names
        base::HashSlots index_;
    };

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

// The members of element lists go straight into the list open in `out`: an
// element's body is written where its parent's list stands, so nothing is
// moved up once per level. Each compiles the elements of one body and counts
// nesting.
[[nodiscard]] Status compile_elements_into(const TreeList<TemplateElement>& elements, CompileContext& ctx,
                                           CodeSink& out);
// The members of a node's body (none when it has none); a wrapper's body is its child.
[[nodiscard]] Status compile_body(const NodeView& node, CompileContext& ctx, CodeSink& out);

// Each of these writes one element's values, or one value, into `out`. On
// failure, what `out` received belongs to a compilation that failed.
[[nodiscard]] Status compile_element(const NodeView& node, CompileContext& ctx, CodeSink& out);
[[nodiscard]] Status compile_component(const NodeView& node, std::string_view mode, CompileContext& ctx,
                                       CodeSink& out);
[[nodiscard]] Status compile_slot_or_fill(const NodeView& node, std::string_view class_name, CompileContext& ctx,
                                          CodeSink& out);
[[nodiscard]] Status compile_control_flow_group(std::span<const NodeView> group, std::string_view class_name,
                                                std::string_view head, CompileContext& ctx, CodeSink& out);

void compile_html_attr(const AttrRef& attr, std::string_view class_name, CodeSink& out);
// One call per attribute in order, as members of a Tuple the caller opened;
// with `skip_meta`, '#z-*' attributes are left out, otherwise one of them is
// an error. Each is checked as check_attr_depth says, a z-for node's `each`
// attribute as the clauses of its loop, whose variables are `loop_targets`.
class UniqueNames;
[[nodiscard]] Status compile_html_attrs(const NodeView& node, const CompileContext& ctx, CodeSink& out,
                                        bool skip_meta = false, const UniqueNames* loop_targets = nullptr);

// What the page's runtime evaluates, refused where it cannot for how deep it
// nests, naming the place (see CompileContext): inline, whether a text must
// be asked about (most are too short to be refused); out of line, the asking.
[[nodiscard]] inline bool may_be_too_deep(const Expr& e, const CompileContext& ctx) noexcept {
    return text_of(e.value).size() >= ctx.shortest_too_deep;
}
// An attribute's expression, the clauses of a loop or a nested template.
[[nodiscard]] inline bool may_be_too_deep(const HtmlAttr& attr, const CompileContext& ctx) noexcept {
    return attr.kind != HtmlAttrKind::Static && attr.inner_value &&
           text_of(*attr.inner_value).size() >= ctx.shortest_too_deep;
}
[[nodiscard]] Status check_expression_depth(const Expr& e, const CompileContext& ctx);
// `loop_targets`: the attribute holds the clauses of a loop whose variables these are.
[[nodiscard]] Status check_attr_depth(const HtmlAttr& attr, const CompileContext& ctx,
                                      const UniqueNames* loop_targets = nullptr);

// Names, each once, in order of first occurrence. A name is a view into the
// tree unless normalisation changed it; the names kept must outlive the list.
// The first few live inside the list: most lists are that short.
class UniqueNames {
public:
    void add(std::string_view name);
    // An NFKC name: the token's own text when normalisation leaves it as it is.
    void add_nfkc(std::string_view name);
    // The names as a Tuple of PlainStr.
    void put_tuple(CodeSink& out) const;
    [[nodiscard]] std::vector<std::string> texts() const;
    // The names, in `scratch` when they do not fit in the list itself.
    [[nodiscard]] std::span<const std::string_view> views(std::vector<std::string_view>& scratch) const;

private:
    static constexpr std::size_t inline_count = 8;
    [[nodiscard]] std::string_view at(std::size_t i) const noexcept {
        return i < inline_count ? first_[i] : rest_[i - inline_count];
    }

    std::array<std::string_view, inline_count> first_;
    std::vector<std::string_view> rest_;
    std::size_t size_ = 0;
    std::unordered_set<std::string_view> seen_;  // filled once the list grows long
    std::vector<std::unique_ptr<std::string>> normalised_;
};
// NFKC names, each once, in order of first occurrence, as a Tuple of PlainStr.
void put_unique_variables(CodeSink& out, std::span<const Token* const> tokens);
void put_unique_variables(CodeSink& out, std::span<const Token> tokens);
void put_unique_variables(CodeSink& out, const NodeView& node);
// The same names as texts.
[[nodiscard]] std::vector<std::string> unique_variable_names(std::span<const Token> tokens);

// The inner text of a `<>...</>` fragment, or nothing.
[[nodiscard]] bool parse_template_fragment(std::string_view text, std::string_view& inner) noexcept;

}  // namespace zelto::template_::compiler
