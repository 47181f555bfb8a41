// The compiler's driver: rewrites attribute-form control flow into wrapper
// tags, walks the elements, groups control-flow chains, settles the target of
// z-component and z-element, and merges adjacent strings.
#include <algorithm>
#include <array>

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

bool is_whitespace_text(const TemplateElement& el) noexcept {
    const auto* text = std::get_if<Text>(&el);
    return text && base::trim_white_space(text->token.content).empty();
}

const Node* node_of(const TemplateElement& el) noexcept {
    const auto* n = std::get_if<Shared<Node>>(&el);
    return n ? &n->get() : nullptr;
}

std::string_view tag_name(const Node& n) noexcept { return start_tag_of(n).name.content; }

bool has_control_flow_attr(const HtmlStartTag& st) noexcept {
    return std::any_of(st.attrs.begin(), st.attrs.end(),
                       [](const HtmlAttr& a) { return is_control_flow_tag(a.key.content); });
}

// Wraps element `e`, which carries a control-flow directive as an attribute, in
// the control-flow tag that the directive names.
CompileResult<Node> wrap_directive(const Node& e) {
    const HtmlStartTag& est = start_tag_of(e);
    std::size_t idx = est.attrs.size();
    for (std::size_t i = 0; i < est.attrs.size() && idx == est.attrs.size(); ++i) {
        const std::string_view k = est.attrs[i].key.content;
        if (k == "z-if" || k == "z-elif" || k == "z-else") idx = i;
    }
    for (std::size_t i = 0; i < est.attrs.size() && idx == est.attrs.size(); ++i) {
        const std::string_view k = est.attrs[i].key.content;
        if (k == "z-empty" || k == "z-for") idx = i;
    }
    const HtmlAttr& directive = est.attrs[idx];
    const std::string_view d = directive.key.content;

    std::optional<HtmlAttr> wrapper_attr;
    const auto& rules = builtin_tag_rules();
    const auto row = rules.find(std::string(d));
    if (row == rules.end())
        return fail(base::format("Unexpected TagRules for control flow tag '{}': not found in rules", d));
    const auto& allowed = row->second.allowed_attrs;
    if (!allowed) return fail(base::format("Unexpected TagRules for control flow tag '{}': allows any attributes", d));
    if (allowed->size() > 1 || (allowed->size() == 1 && allowed->front().size() > 1))
        return fail(base::format(
            "Unexpected TagRules for control flow tag '{}': tag allows multiple attributes, expected at most one", d));
    // A single group without a name is treated like no allowed attribute.
    if (allowed->size() == 1 && allowed->front().size() == 1) {
        const std::string& a = allowed->front().front();
        wrapper_attr = directive;
        wrapper_attr->key.content = a;
        wrapper_attr->key.end_index = wrapper_attr->key.start_index + a.size();
    }

    Node inner = e;
    std::vector<Token> introduced;
    std::visit(
        [&](auto& n) {
            n.start_tag.attrs.erase(n.start_tag.attrs.begin() + static_cast<std::ptrdiff_t>(idx));
            auto read_by_directive = [&](const Token& t) {
                return std::find(directive.used_variables.begin(), directive.used_variables.end(), t) !=
                       directive.used_variables.end();
            };
            if constexpr (std::is_same_v<std::decay_t<decltype(n)>, NodeWithBody>)
                n.used_variables.remove_if(read_by_directive);
            else
                std::erase_if(n.used_variables, read_by_directive);
            if (d == "z-for") introduced = std::exchange(n.introduced_variables, {});
        },
        inner);

    NodeWithBody w;
    w.start_tag.token = est.token;
    w.start_tag.name = Token{d, est.token.start_index, est.token.end_index, est.token.line_col};
    if (wrapper_attr) {
        w.start_tag.comments = wrapper_attr->comments;
        w.start_tag.attrs.push_back(*wrapper_attr);
    }
    w.start_tag.is_self_closing = false;
    const auto* e_body = std::get_if<NodeWithBody>(&e);
    const Token& end_at = e_body ? e_body->end_tag.token : est.token;
    w.end_tag.token = Token{base::format("</{}>", d), end_at.start_index, end_at.end_index, end_at.line_col};
    w.end_tag.name = Token{d, end_at.start_index, end_at.end_index, end_at.line_col};

    // Shared with the inner node, not copied: wrapping costs the same at any depth.
    const SharedList<Token> inner_used = std::visit([](const auto& n) { return SharedList<Token>(n.used_variables); },
                                                    inner);
    w.used_variables = inner_used;
    if (wrapper_attr) w.used_variables.append(wrapper_attr->used_variables);
    w.introduced_variables = std::move(introduced);
    std::visit([&](const auto& n) { w.comments = n.comments; }, inner);
    w.comments.append(directive.comments);
    w.contains_fills = false;

    Template body;
    std::visit([&](const auto& n) { body.comments = n.comments; }, inner);
    body.used_variables = inner_used;
    if (e_body) body.slots = e_body->body->slots;
    body.elements.emplace_back(Shared<Node>(std::move(inner)));
    w.body = Shared<Template>(std::move(body));
    return Node(std::in_place_index<0>, std::move(w));
}

// The literal target of a z-component / z-element, unless z-bind supplies it.
std::optional<std::string> static_is_name(const Node& n) {
    const HtmlStartTag& st = start_tag_of(n);
    for (const HtmlAttr& a : st.attrs)
        if (a.key.content == "z-bind") return std::nullopt;
    for (const HtmlAttr& a : st.attrs)
        if (is_static_is_attr(st.name.content, a.key.content) && a.inner_value && !a.inner_value->content.empty())
            return a.inner_value->content;
    return std::nullopt;
}

Status check_single_is_form(const HtmlStartTag& st) {
    bool has_static = false, has_expr = false;
    for (const HtmlAttr& a : st.attrs) {
        has_static = has_static || is_static_is_attr(st.name.content, a.key.content);
        has_expr = has_expr || is_expression_is_attr(st.name.content, a.key.content);
    }
    if (has_static && has_expr)
        return fail_syntax(base::format("<{}> accepts either 'is' or 'z-is', not both", st.name.content));
    return {};
}

bool is_valid_html_tag_name(std::string_view text) noexcept {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !letter(text[0])) return false;
    return std::all_of(text.begin() + 1, text.end(), [&](char c) {
        return letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    });
}

bool has_non_whitespace_content(const std::vector<TemplateElement>& elements) noexcept {
    return std::any_of(elements.begin(), elements.end(), [](const TemplateElement& el) {
        return !std::holds_alternative<Text>(el) || !is_whitespace_text(el);
    });
}

CompileResult<CodeValue> compile_component_tag(const Node& node, CompileContext& ctx) {
    if (auto ok = check_single_is_form(start_tag_of(node)); !ok) return zelto::unexpected(std::move(ok).error());
    auto target = static_is_name(node);
    if (!target) return compile_component(node, "range", ctx);
    Node renamed = node;
    HtmlStartTag& st = start_tag_mut(renamed);
    st.name.content = "z-" + *target;
    std::erase_if(st.attrs, [](const HtmlAttr& a) { return a.key.content == "is"; });
    return compile_component(renamed, "range", ctx);
}

Status compile_element_tag(const Node& node, CompileContext& ctx, CodeValues& out) {
    if (auto ok = check_single_is_form(start_tag_of(node)); !ok) return ok;
    auto target = contains_fills_of(node) ? std::nullopt : static_is_name(node);
    if (!target) {
        auto value = compile_component(node, "element", ctx);
        if (!value) return zelto::unexpected(std::move(value).error());
        out.push_back(std::move(*value));
        return {};
    }
    const std::string& n = *target;
    if (!is_valid_html_tag_name(n)) {
        std::string quoted;
        append_debug_text(quoted, n);
        return fail_syntax(base::format("<z-element>: {} is not a valid HTML tag name", quoted));
    }
    Node element = node;
    HtmlStartTag& st = start_tag_mut(element);
    st.name.content = n;
    std::erase_if(st.attrs, [](const HtmlAttr& a) { return ascii_iequals(a.key.content, "is"); });
    if (auto* wb = std::get_if<NodeWithBody>(&element); wb && is_html_void_element(n)) {
        if (has_non_whitespace_content(wb->body->elements))
            return fail_syntax(base::format("<z-element>: void element '{}' cannot have children", n));
        NodeSelfClosing sc{std::move(wb->start_tag), wb->used_variables.to_vector(),
                           std::move(wb->introduced_variables), wb->comments.to_vector(), false};
        element = Node(std::in_place_index<1>, std::move(sc));
    }
    return compile_element(element, ctx, out);
}

CodeValue compile_expr(const Expr& e) {
    CodeValues names;
    names.reserve(e.used_variables.size());
    for (const Token& t : e.used_variables) names.push_back(CodeValue::plain_str(t.content));
    CodeValues args;
    args.reserve(4);
    args.push_back(CodeValue::raw("source"));
    args.push_back(CodeValue::range(e.token.start_index, e.token.end_index));
    args.push_back(CodeValue::str(e.value.content));
    args.push_back(CodeValue::tuple(std::move(names)));
    return CodeValue::call("ExprNode", std::move(args));
}

// Adjacent Str values merge into one, as do adjacent PlainStr values; only the
// top level of the list. In place: most lists arrive already merged.
CodeValues coalesce_strings(CodeValues values) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        CodeValue& v = values[i];
        if (kept > 0 && (v.kind == CodeKind::Str || v.kind == CodeKind::PlainStr) && values[kept - 1].kind == v.kind) {
            values[kept - 1].text += v.text;
            continue;
        }
        if (kept != i) values[kept] = std::move(v);
        ++kept;
    }
    values.resize(kept);
    return values;
}

constexpr std::array<std::string_view, 2> if_continuations = {"z-elif", "z-else"};
constexpr std::array<std::string_view, 1> for_continuations = {"z-empty"};

}  // namespace

Status compile_elements_into(const std::vector<TemplateElement>& elements, CompileContext& ctx, CodeValues& out) {
    base::DepthGuard guard(ctx.depth, max_compile_nesting);
    if (guard.out_of_stack()) return fail("template nesting is too deep for the stack of this thread");
    if (!guard) return fail(base::format("template nesting is deeper than {} levels", max_compile_nesting));

    // The element stream after the control-flow attribute rewrite. Wrappers are
    // owned here; the capacity is fixed first so pointers into it stay valid.
    std::vector<const TemplateElement*> stream;
    stream.reserve(elements.size());
    std::vector<TemplateElement> wrappers;
    for (const TemplateElement& el : elements) {
        const Node* node = node_of(el);
        if (!node || is_control_flow_tag(tag_name(*node)) || !has_control_flow_attr(start_tag_of(*node))) {
            stream.push_back(&el);
            continue;
        }
        auto wrapped = wrap_directive(*node);
        if (!wrapped) return zelto::unexpected(std::move(wrapped).error());
        if (wrappers.capacity() == 0) wrappers.reserve(elements.size());
        wrappers.emplace_back(std::in_place_index<0>, Shared<Node>(std::move(*wrapped)));
        stream.push_back(&wrappers.back());
    }

    // Only a fresh list: reserving on a parent's growing list would copy it at every body.
    if (out.empty()) out.reserve(stream.size());
    std::size_t i = 0;
    while (i < stream.size()) {
        const TemplateElement& el = *stream[i++];
        if (const auto* text = std::get_if<Text>(&el)) {
            push_str(out, text->token.content);
            continue;
        }
        if (const auto* expr = std::get_if<Shared<Expr>>(&el)) {
            out.push_back(compile_expr(expr->get()));
            continue;
        }
        const Node& node = *node_of(el);
        const std::string_view name = tag_name(node);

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
            std::vector<const Node*> group{&node};
            std::vector<const Token*> pending;
            while (i < stream.size()) {
                const TemplateElement& next = *stream[i];
                if (is_whitespace_text(next)) {
                    pending.push_back(&std::get<Text>(next).token);
                } else if (const Node* n = node_of(next);
                           n && std::find(continuations.begin(), continuations.end(), tag_name(*n)) !=
                                    continuations.end()) {
                    group.push_back(n);
                    pending.clear();
                } else {
                    break;
                }
                ++i;
            }
            auto value = compile_control_flow_group(group, group_class, name, ctx);
            if (!value) return zelto::unexpected(std::move(value).error());
            out.push_back(std::move(*value));
            for (const Token* t : pending) push_str(out, t->content);
            continue;
        }
        if (name == "z-slot" || name == "z-fill") {
            auto value = compile_slot_or_fill(node, name == "z-slot" ? "SlotNode" : "FillNode", ctx);
            if (!value) return zelto::unexpected(std::move(value).error());
            out.push_back(std::move(*value));
            continue;
        }
        if (name == "z-raw") {
            if (const auto* wb = std::get_if<NodeWithBody>(&node))
                for (const TemplateElement& b : wb->body->elements)
                    if (const auto* text = std::get_if<Text>(&b)) push_str(out, text->token.content);
            continue;
        }
        if (is_z_tag_named(name, "component")) {
            auto value = compile_component_tag(node, ctx);
            if (!value) return zelto::unexpected(std::move(value).error());
            out.push_back(std::move(*value));
            continue;
        }
        if (is_z_tag_named(name, "element")) {
            if (auto ok = compile_element_tag(node, ctx, out); !ok) return ok;
            continue;
        }
        if (name.size() >= 2 && name.starts_with("z-")) {
            auto value = compile_component(node, "range", ctx);
            if (!value) return zelto::unexpected(std::move(value).error());
            out.push_back(std::move(*value));
            continue;
        }
        if (auto ok = compile_element(node, ctx, out); !ok) return ok;
    }
    return {};
}

CompileResult<CodeValues> compile_element_list(const std::vector<TemplateElement>& elements, CompileContext& ctx) {
    CodeValues out;
    if (auto ok = compile_elements_into(elements, ctx, out); !ok) return zelto::unexpected(std::move(ok).error());
    return coalesce_strings(std::move(out));
}

}  // namespace zelto::template_::compiler

namespace zelto::template_ {

zelto::expected<CodeValues, CompileError> compile_elements(const Template& tree) {
    compiler::CompileContext ctx;
    return compiler::compile_element_list(tree.elements, ctx);
}

}  // namespace zelto::template_
