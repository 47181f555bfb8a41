// The compiler's driver: rewrites attribute-form control flow into wrapper
// tags, walks the elements, groups control-flow chains and settles the target
// of z-component and z-element, writing into a CodeSink (which merges adjacent
// strings of a list).
#include <algorithm>
#include <array>
#include <cstdint>

#include "base/depth_guard.hpp"
#include "base/format.hpp"
#include "base/unicode_text.hpp"
#include "template/builtin_rules.hpp"
#include "template/compiler/compile_parts.hpp"
#include "template/compiler/compiler.hpp"
#include "template/debug_form.hpp"
#include "template/tag_tables.hpp"

namespace zelto::template_::compiler {

namespace {

// Walks a template's elements in order and sends each to the compiler for its kind, all writing to
// one CodeSink. compile_elements_into scans a body for attribute-form control flow and hands it to
// compile_stream; the element, component and control-flow parts come back through
// compile_elements_into or compile_body for nested bodies. An element with a directive is seen
// through NodeView as a wrapper tag around itself, so the tree is not rewritten. These views point
// at Removal records on the stack, which must outlive them. ctx.depth is shared by the whole
// recursion and bounds it.
bool is_whitespace_text(const TemplateElement& el) noexcept {
    const auto* text = std::get_if<Text>(&el);
    return text && base::trim_white_space(text_of(text->token)).empty();
}

const Node* node_of(const TemplateElement& el) noexcept {
    const auto* n = std::get_if<Shared<Node>>(&el);
    return n ? &n->get() : nullptr;
}

bool has_control_flow_attr(const NodeView& v) noexcept {
    bool found = false;
    v.for_each_attr([&](const AttrRef& a) { found = found || is_control_flow_tag(a.key); });
    return found;
}

// The wrapper that stands for the control-flow directive element `e` carries
// as an attribute: the control-flow tag that the directive names.
CompileResult<NodeView> wrap_directive(const NodeView& e) {
    const HtmlAttr* directive = nullptr;
    // The conditions are looked for before z-empty and z-for, so on an element with both z-if and
    // z-for the z-if becomes the outer wrapper. The z-for stays on the child and is wrapped when
    // compile_body streams that child, which puts the loop inside the condition.
    e.for_each_attr([&](const AttrRef& a) {
        if (!directive && (a.key == "z-if" || a.key == "z-elif" || a.key == "z-else")) directive = a.attr;
    });
    if (!directive)
        e.for_each_attr([&](const AttrRef& a) {
            if (!directive && (a.key == "z-empty" || a.key == "z-for")) directive = a.attr;
        });
    // Needs an element for which has_control_flow_attr was true; otherwise directive is still null
    // here.
    const std::string_view d = text_of(directive->key);

    const TagRules* row = builtin_tag_rules_for(d);
    if (!row) return fail(base::format("Unexpected TagRules for control flow tag '{}': not found in rules", d));
    const auto& allowed = row->allowed_attrs;
    if (!allowed) return fail(base::format("Unexpected TagRules for control flow tag '{}': allows any attributes", d));
    if (allowed->size() > 1 || (allowed->size() == 1 && allowed->front().size() > 1))
        return fail(base::format(
            "Unexpected TagRules for control flow tag '{}': tag allows multiple attributes, expected at most one", d));
    // A single group without a name is treated like no allowed attribute.
    const bool keeps_attr = allowed->size() == 1 && allowed->front().size() == 1;
    // The one allowed name becomes the wrapper's attribute key; a tag that allows none gets null.
    return e.wrapper(*directive, keeps_attr ? &allowed->front().front() : nullptr);
}

// The literal target of a z-component / z-element, unless z-bind supplies it.
std::optional<std::string_view> static_is_name(const NodeView& n) {
    bool bound = false;
    n.for_each_attr([&](const AttrRef& a) { bound = bound || a.key == "z-bind"; });
    if (bound) return std::nullopt;
    std::optional<std::string_view> target;
    n.for_each_attr([&](const AttrRef& a) {
        // The first non-empty value wins. An empty one counts as no target, and the tag is then
        // compiled as a component itself.
        if (!target && is_static_is_attr(n.name(), a.key) && a.attr->inner_value &&
            !text_of(*a.attr->inner_value).empty())
            target = text_of(*a.attr->inner_value);
    });
    return target;
}

Status check_single_is_form(const NodeView& n) {
    bool has_static = false, has_expr = false;
    n.for_each_attr([&](const AttrRef& a) {
        has_static = has_static || is_static_is_attr(n.name(), a.key);
        has_expr = has_expr || is_expression_is_attr(n.name(), a.key);
    });
    if (has_static && has_expr)
        return fail_syntax(base::format("<{}> accepts either 'is' or 'z-is', not both", n.name()));
    return {};
}

bool is_valid_html_tag_name(std::string_view text) noexcept {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // A letter must come first: "h1" and "my-tag" pass, while "1h", "my tag" and an empty text
    // fail.
    if (text.empty() || !letter(text[0])) return false;
    return std::all_of(text.begin() + 1, text.end(), [&](char c) {
        return letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    });
}

bool has_non_whitespace_content(const TreeList<TemplateElement>& elements) noexcept {
    return std::any_of(elements.begin(), elements.end(), [](const TemplateElement& el) {
        // An expression counts as content even if it might render to nothing.
        return !std::holds_alternative<Text>(el) || !is_whitespace_text(el);
    });
}

Status compile_component_tag(const NodeView& node, CompileContext& ctx, CodeSink& out) {
    if (auto ok = check_single_is_form(node); !ok) return ok;
    auto target = static_is_name(node);
    if (!target) return compile_component(node, "range", ctx, out);
    // compile_component requires the prefix and strips it again: a target of "Card" goes in as
    // "z-Card" and comes out as "card".
    const std::string name = "z-" + std::string(*target);
    return compile_component(node.settled(name, SkipIs::exact, false), "range", ctx, out);
}

Status compile_element_tag(const NodeView& node, CompileContext& ctx, CodeSink& out) {
    if (auto ok = check_single_is_form(node); !ok) return ok;
    // A tag that contains fills stays a component even with a literal target, since plain markup
    // has no place for fills.
    auto target = node.contains_fills() ? std::nullopt : static_is_name(node);
    if (!target) return compile_component(node, "element", ctx, out);
    const std::string_view n = *target;
    if (!is_valid_html_tag_name(n)) {
        std::string quoted;
        append_debug_text(quoted, n);
        return fail_syntax(base::format("<z-element>: {} is not a valid HTML tag name", quoted));
    }
    // A void target may be written with a body of white space only. That body is given up by
    // marking the view self-closing; as a node with a body, compile_element would write a closing
    // tag, such as one for "br".
    const bool to_void = node.has_body() && is_html_void_element(n);
    if (to_void && has_non_whitespace_content(node.body_elements()))
        return fail_syntax(base::format("<z-element>: void element '{}' cannot have children", n));
    return compile_element(node.settled(n, SkipIs::any_case, to_void), ctx, out);
}

void compile_expr(const Expr& e, CodeSink& out) {
    out.open_source_call("ExprNode", e.token.start_index(), e.token.end_index());
    out.str(text_of(e.value));
    out.open(CodeKind::Tuple);
    for (const Token& t : e.used_variables) out.plain_str(text_of(t));
    out.close();
    out.close();
}

// The walk meets nodes in about the order the parse wrote them, so the records
// some KB past this node's are read soon: asked for now, they come from memory
// while the nodes before them are compiled (16 KB ahead beat 4, 8, 24 and 32
// KB). A large template's tree does not fit the caches; a small one's is there
// already and the hint is a few instructions. On component templates a node
// comes every ~500-600 bytes of records, so each asks for 512 (a prefetch
// never faults, past its block too).
void prefetch_ahead(const Node& n) noexcept {
    constexpr std::uintptr_t distance = 16 * 1024;
    constexpr std::uintptr_t lines = 8;
    // The sum is done on an integer because the address may lie outside the node's allocation,
    // where pointer arithmetic is undefined.
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(&n) + distance;
    for (std::uintptr_t k = 0; k < lines; ++k) __builtin_prefetch(reinterpret_cast<const void*>(at + 64 * k));
}

constexpr std::array<std::string_view, 2> if_continuations = {"z-elif", "z-else"};
constexpr std::array<std::string_view, 1> for_continuations = {"z-empty"};

}  // namespace

namespace {

// The elements of one body, or a wrapper's one child, read in place.
struct ElementStream {
    // Exactly one of the two pointers is set: elements for a body, only for a wrapper's child.
    // Both are borrowed and must outlive the stream.
    const TreeList<TemplateElement>* elements = nullptr;
    const NodeView* only = nullptr;
    bool may_wrap = true;  // false: no element carries attribute-form control flow

    [[nodiscard]] std::size_t size() const noexcept { return elements ? elements->size() : 1; }
    [[nodiscard]] const TemplateElement* element(std::size_t i) const noexcept {
        return elements ? &(*elements)[i] : nullptr;
    }
    // The node at `i` as compiled: attribute-form control flow becomes its wrapper.
    [[nodiscard]] CompileResult<NodeView> node(std::size_t i) const {
        // The element at i must be a node: node_of gives null for text and expressions, so callers
        // test that first.
        const NodeView v = elements ? NodeView(*node_of((*elements)[i])) : *only;
        // A control-flow tag is not wrapped again, even if it carries a directive name as an
        // attribute.
        if (!may_wrap || is_control_flow_tag(v.name()) || !has_control_flow_attr(v)) return v;
        return wrap_directive(v);
    }
    [[nodiscard]] bool is_node(std::size_t i) const noexcept { return !elements || node_of((*elements)[i]); }
};

Status compile_stream(const ElementStream& stream, CompileContext& ctx, CodeSink& out) {
    // The page's own stream is no level of nesting: 1024 nested elements compile, as they format.
    base::DepthGuard guard(ctx.depth, max_compile_nesting + 1);
    if (guard.out_of_stack()) return fail("template nesting is too deep for the stack of this thread");
    if (!guard) return fail(base::format("template nesting is deeper than {} levels", max_compile_nesting));

    const std::size_t count = stream.size();
    std::size_t i = 0;
    while (i < count) {
        // Null for a wrapper's child, which is a node already and skips the text and expression
        // cases.
        if (const TemplateElement* el = stream.element(i)) {
            const Node* n = node_of(*el);
            if (!n) {
                ++i;
                if (const auto* text = std::get_if<Text>(el)) {
                    out.str(text_of(text->token));
                    continue;
                }
                const Expr& e = std::get<Shared<Expr>>(*el).get();
                if (may_be_too_deep(e, ctx)) [[unlikely]]
                    if (auto ok = check_expression_depth(e, ctx); !ok) return ok;
                compile_expr(e, out);
                continue;
            }
            prefetch_ahead(*n);
        }
        auto settled = stream.node(i++);
        if (!settled) return zelto::unexpected(std::move(settled).error());
        const NodeView& node = *settled;
        const std::string_view name = node.name();
        // Plain HTML elements, the most common node, are none of the z- tags below.
        if (!name.starts_with("z-")) {
            if (auto ok = compile_element(node, ctx, out); !ok) return ok;
            continue;
        }

        std::span<const std::string_view> continuations;
        const char* group_class = nullptr;
        if (name == "z-if") {
            continuations = if_continuations;
            group_class = "IfNode";
        } else if (name == "z-for") {
            continuations = for_continuations;
            group_class = "ForNode";
        }
        if (group_class) {
            std::vector<NodeView> group{node};
            // For z-if, space, z-elif, space, p at 0 to 4, the scan starts at i = 1. The z-elif at
            // 2 joins and sets pending_from to 3; the p at 4 ends the group. The space at 1 is
            // dropped, while the one at 3 is written after the group.
            std::size_t pending_from = i;  // whitespace after the last member
            while (i < count) {
                const TemplateElement* next = stream.element(i);
                if (next && is_whitespace_text(*next)) {
                    ++i;
                    continue;
                }
                if (!stream.is_node(i)) break;
                // Read through node(), so an element with a z-elif attribute joins just as a
                // z-elif tag does. One that does not belong leaves i unchanged, and the outer loop
                // compiles it next.
                auto n = stream.node(i);
                if (!n) return zelto::unexpected(std::move(n).error());
                if (std::find(continuations.begin(), continuations.end(), n->name()) == continuations.end()) break;
                group.push_back(*n);
                pending_from = ++i;
            }
            if (auto ok = compile_control_flow_group(group, group_class, name, ctx, out); !ok) return ok;
            // The scan passed only white-space text between pending_from and i, so std::get cannot
            // throw here.
            for (std::size_t k = pending_from; k < i; ++k) out.str(text_of(std::get<Text>(*stream.element(k)).token));
            continue;
        }
        if (name == "z-slot" || name == "z-fill") {
            if (auto ok = compile_slot_or_fill(node, name == "z-slot" ? "SlotNode" : "FillNode", ctx, out); !ok)
                return ok;
            continue;
        }
        if (name == "z-raw") {
            // Only text elements of the body are written, exactly as they stand.
            if (node.has_body())
                for (const TemplateElement& b : node.body_elements())
                    if (const auto* text = std::get_if<Text>(&b)) out.str(text_of(text->token));
            continue;
        }
        if (is_z_tag_named(name, "component")) {
            if (auto ok = compile_component_tag(node, ctx, out); !ok) return ok;
            continue;
        }
        if (is_z_tag_named(name, "element")) {
            if (auto ok = compile_element_tag(node, ctx, out); !ok) return ok;
            continue;
        }
        // Any other z- name is a component.
        if (auto ok = compile_component(node, "range", ctx, out); !ok) return ok;
    }
    return {};
}

}  // namespace

Status compile_elements_into(const TreeList<TemplateElement>& elements, CompileContext& ctx, CodeSink& out) {
    // One quick pass over the body first: it spares the main pass the check
    // in the common case, and its independent reads of nodes that live apart
    // in memory overlap their cache misses (it asks early for the bodies
    // below too).
    bool may_wrap = false;
    for (const TemplateElement& el : elements) {
        if (const Node* n = node_of(el)) {
            if (const auto* wb = std::get_if<NodeWithBody>(n)) __builtin_prefetch(&wb->body.get());
            const HtmlStartTag& st = start_tag_of(*n);
            // The prefetch above comes before this test so that it still runs for later nodes once
            // may_wrap is true. A control-flow tag is left out because ElementStream::node does
            // not wrap it.
            if (may_wrap || is_control_flow_tag(text_of(st.name))) continue;
            for (const HtmlAttr& a : st.attrs) may_wrap = may_wrap || is_control_flow_tag(text_of(a.key));
        }
    }
    return compile_stream(ElementStream{&elements, nullptr, may_wrap}, ctx, out);
}

Status compile_body(const NodeView& node, CompileContext& ctx, CodeSink& out) {
    if (node.is_wrapper()) {
        // removal and child are named locals because the views below point at them until
        // compile_stream returns. The child leaves out the directive just handled, or node() would
        // wrap it in the same one without end. may_wrap stays true, as a second directive may
        // remain.
        const Removal removal = node.child_removal();
        const NodeView child = node.child(removal);
        return compile_stream(ElementStream{nullptr, &child}, ctx, out);
    }
    if (!node.has_body()) return {};
    return compile_elements_into(node.body_elements(), ctx, out);
}

std::span<const Token> NodeView::introduced() const noexcept {
    bool taken = false;
    // Loop variables belong to one level only. With a z-for attribute, the wrapper for that
    // directive reports them and the child, whose removal chain contains z-for, reports none. A
    // wrapper for z-if around the same element reports none either, leaving them to the z-for
    // wrapper inside.
    for (const Removal* r = removed_; r && !taken; r = r->outer) taken = text_of(r->directive->key) == "z-for";
    const bool has = wraps_ ? !taken && text_of(wraps_->key) == "z-for" : !taken;
    if (!has) return {};
    return introduced_variables_of(*node_);
}

NodeView NodeView::wrapper(const HtmlAttr& directive, const std::string* key) const noexcept {
    // Starts from a copy, so removals made by outer wrappers stay in force.
    NodeView w = *this;
    w.wraps_ = &directive;
    w.has_wrapper_key_ = key != nullptr;
    if (key) w.wrapper_key_ = *key;
    return w;
}

NodeView NodeView::child(const Removal& removal) const noexcept {
    NodeView c = *this;
    c.wraps_ = nullptr;
    c.has_wrapper_key_ = false;
    c.wrapper_key_ = {};
    // Stored by address: the caller keeps removal alive as long as this view and its copies are
    // used. Earlier removals are reached through its outer link.
    c.removed_ = &removal;
    return c;
}

NodeView NodeView::settled(std::string_view name, SkipIs skip, bool self_closing) const noexcept {
    NodeView s = *this;
    s.name_ = name;
    s.has_name_ = true;
    s.skip_is_ = skip;
    s.self_closing_ = self_closing;
    return s;
}

bool NodeView::is_skipped_is(const HtmlAttr& a) const noexcept {
    switch (skip_is_) {
        case SkipIs::none: return false;
        // z-component settles with this form, so an "IS" attribute is not skipped there; z-element
        // uses the form that ignores case.
        case SkipIs::exact: return text_of(a.key) == "is";
        case SkipIs::any_case: return ascii_iequals(text_of(a.key), "is");
    }
    return false;
}

namespace {
// Equal tokens have equal texts and ranges (see Token's ==).
std::uint64_t hash_of(const Token& t) noexcept {
    // Mixing in the start index spreads repeated reads of one name: "x" at 10 and "x" at 40 are
    // different tokens and should not pile up in one chain.
    return std::hash<std::string_view>{}(text_of(t)) ^ (t.start_index() * 0x9E3779B97F4A7C15ULL);
}
}  // namespace

NodeView::ReadBy::ReadBy(const Removal* chain) : chain_(chain) {
    std::size_t count = 0;
    for (const Removal* r = chain; r; r = r->outer) count += r->directive->used_variables.size();
    // Returning with names_ empty is what tells contains() to scan the chain. Past the limit,
    // names_ holds every token of the chain and index_ maps hashes to places in it.
    if (count <= linear_limit) return;
    names_.reserve(count);
    index_.reset_for(count);
    for (const Removal* r = chain; r; r = r->outer)
        for (const Token& t : r->directive->used_variables) {
            index_.add(hash_of(t), names_.size());
            names_.push_back(&t);
        }
}

bool NodeView::ReadBy::contains(const Token& t) const {
    if (!names_.empty())
        return index_.find(hash_of(t), [&](std::size_t place) { return *names_[place] == t; }) != base::HashSlots::none;
    for (const Removal* r = chain_; r; r = r->outer) {
        const auto& used = r->directive->used_variables;
        if (std::find(used.begin(), used.end(), t) != used.end()) return true;
    }
    return false;
}

}  // namespace zelto::template_::compiler

namespace zelto::template_ {

zelto::expected<void, CompileError> compile_elements_to(const Template& tree, CodeSink& out,
                                                        std::optional<TemplateLanguage> evaluated_in) {
    compiler::CompileContext ctx;
    // Owns the language for the whole compile: ctx keeps only a raw pointer to it, so the handle
    // must live until the call below returns.
    ExpressionLanguageHandle language;
    if (evaluated_in) {
        language = select_expression_language(*evaluated_in);
        ctx.evaluated_by = language.get();
        ctx.language = *evaluated_in;
        ctx.shortest_too_deep = language->shortest_too_deep();
    }
    return compiler::compile_elements_into(tree.elements, ctx, out);
}

std::uint64_t source_end(const Template& tree) noexcept {
    // An empty template ends at 0; otherwise the end of its last element is the end of the source.
    if (tree.elements.empty()) return 0;
    const TemplateElement& last = tree.elements[tree.elements.size() - 1];
    if (const Node* n = compiler::node_of(last)) return compiler::node_range(*n).second;
    if (const auto* text = std::get_if<Text>(&last)) return text->token.end_index();
    return std::get<Shared<Expr>>(last).get().token.end_index();
}

zelto::expected<CodeValues, CompileError> compile_elements(const Template& tree) {
    CodeValueBuilder values;
    // Passes no language, so expression depth is not checked here. On failure the values built so
    // far are dropped with the builder.
    if (auto ok = compile_elements_to(tree, values); !ok) return zelto::unexpected(std::move(ok).error());
    return values.take_values();
}

zelto::expected<void, CompileError> compile_elements_to(const Template& tree,
                                                        const std::function<void(std::span<CodeValue>)>& take) {
    CodeValueBuilder values(take);
    if (auto ok = compile_elements_to(tree, values); !ok) return ok;
    // Reached only on success; after an error the builder is not finished and the caller gets the
    // error alone.
    values.finish();
    return {};
}

}  // namespace zelto::template_
