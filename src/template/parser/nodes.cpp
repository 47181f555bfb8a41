// Finished nodes: assembling a node with a body, placing a node in its
// container with what it contributes, the used-variable pass over a finished
// template and the introduced variables of nested attribute templates. The
// node, attribute-rule and scope validations run from here.
#include <algorithm>
#include <array>
#include <type_traits>

#include "base/utf8.hpp"
#include "template/parser/context.hpp"
#include "template/parser/names.hpp"

namespace zelto::template_::parser {

namespace {

template <class List, class From>
void append_copies(List& to, const From& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Converts to what `make` returns by calling it: a record made in place from
// it is made by `make` directly (the compilers elide the move), where its own
// constructor cannot be called with the parts.
template <class F>
struct InPlace {
    F make;
    operator std::invoke_result_t<F&>() { return make(); }  // NOLINT: implicit by design
};
template <class F>
InPlace(F) -> InPlace<F>;

bool is_exempt_control_key(std::string_view key) {
    return key == "z-if" || key == "z-elif" || key == "z-else" || key == "z-for" || key == "z-empty";
}

}  // namespace

namespace {

// The forms of the names a node defines.
void add_forms(NameForms& forms, std::span<const Token> defined) {
    for (const Token& t : defined) forms.insert(t.content);
}

// `used` keeps only what none of `defined` (NFKC forms) names, and stays
// shared when that is all of it.
void remove_defined_names(UsedNameIndex& index, SharedList<Token>& used, const NameForms& defined) {
    if (defined.empty() || used.empty()) return;
    // Short lists are cheaper to scan than to index.
    if (used.size() > 32 && !index.holds_any(used, defined.forms())) return;
    used.remove_if([&](const Token& t) { return defined.contains(t.content); });
}

}  // namespace

bool UsedNameIndex::holds_any(const SharedList<Token>& list, std::span<const std::string_view> names) {
    auto buffer = list.buffer();
    if (!buffer) return false;
    // The index holds each name's first place in the buffer, which says
    // whether a list holds it only for a list from the buffer's start.
    if (list.first_in_buffer() != 0) return true;
    Entry& e = entries_[buffer.get()];
    if (!e.buffer) e.buffer = buffer;
    std::string storage;
    for (; e.indexed < buffer->size(); ++e.indexed) {
        std::string_view form = name_form((*buffer)[e.indexed].content, storage);
        if (!e.first.contains(form)) e.first.emplace(std::string(form), e.indexed);
    }
    for (std::string_view n : names) {
        auto it = e.first.find(n);
        if (it != e.first.end() && it->second < list.size()) return true;
    }
    return false;
}

std::vector<Token> collect_attribute_used_variables(std::span<const HtmlAttr> attrs) {
    std::vector<Token> out;
    for (const HtmlAttr& a : attrs) append_copies(out, a.used_variables);
    return out;
}

void append_attribute_comments(TreeList<Comment>& comments, const TreeList<HtmlAttr>& attrs) {
    for (const HtmlAttr& a : attrs) append_copies(comments, a.comments());
}

// A node's list is final when the node is built: its body is complete by then
// and the lists of its children are final, so the lists gathered while
// placing them equal what a bottom-up pass over the finished tree would
// compute, and no second pass is needed. An element carrying `z-for` keeps the
// names read by its own control-flow attributes, and a `<z-for>` tag those of
// its clause; everything else is filtered by the variables the node
// introduces. A clause reports only the names it reads where none of its own
// targets binds them yet (so from outside, or unbound): one its loop binds is
// kept, for the scope check to refuse that loop variable as taken.
// The body's list is shared, not copied, when the node removes none of it: the
// node's own names then extend it in place.
SharedList<Token> node_used_variables(const ParserContext& ctx, const HtmlStartTag& tag, SharedList<Token> body_used,
                                      std::span<const Token> introduced) {
    const std::string_view name = tag.name.content;
    SharedList<Token> list = std::move(body_used);
    if (introduced.empty()) {
        for (const HtmlAttr& a : tag.attrs) list.append(a.used_variables);
        return list;
    }
    NameForms defined;
    add_forms(defined, introduced);
    remove_defined_names(ctx.shared->used_names, list, defined);
    bool has_z_for = false;
    for (const HtmlAttr& a : tag.attrs) has_z_for = has_z_for || a.key.content == "z-for";
    const bool exempt = name != "z-for" && name != "z-fill" && has_z_for;
    const HtmlAttr* clause = nullptr;
    if (name == "z-for")
        for (const HtmlAttr& a : tag.attrs)
            if (a.key.content == "each") {
                clause = &a;
                break;
            }
    for (const HtmlAttr& a : tag.attrs) {
        if (a.used_variables.empty()) continue;
        auto is_defined = [&](const Token& t) { return defined.contains(t.content); };
        if ((exempt && is_exempt_control_key(a.key.content)) || &a == clause ||
            std::none_of(a.used_variables.begin(), a.used_variables.end(), is_defined)) {
            list.append(a.used_variables);
        } else {
            std::vector<Token> kept;
            for (const Token& t : a.used_variables)
                if (!is_defined(t)) kept.push_back(t);
            list.append(kept);
        }
    }
    return list;
}

// The node's lists extend its body's (shared, see SharedList): nesting alone
// copies nothing.
void finish_node_with_body(const ParserContext& ctx, NodeWithBody& node) {
    const Template& body = *node.body;
    node.used_variables = node_used_variables(ctx, node.start_tag, body.used_variables, node.introduced_variables);
    SharedList<Comment> comments = body.comments;
    comments.append(node.end_tag.comments);
    for (const HtmlAttr& a : node.start_tag.attrs) comments.append(a.comments());
    comments.append(node.start_tag.comments);
    node.comments = std::move(comments);
}

Node build_node_with_body(const ParserContext& ctx, HtmlStartTag&& start_tag, HtmlEndTag&& end_tag,
                          Template&& body, TreeList<Token>&& introduced) {
    // Made whole at once (a default-made node would allocate an empty body
    // first), in the variant's storage.
    Node node(std::in_place_type<NodeWithBody>, InPlace{[&] {
                  return NodeWithBody{std::move(start_tag), false, std::move(end_tag),
                                      Shared<Template>(std::move(body)), {}, std::move(introduced), {}};
              }});
    finish_node_with_body(ctx, std::get<NodeWithBody>(node));
    return node;
}

// In document order (a node's own names, then its nested attribute
// templates', then its body's), with an explicit stack over the bodies.
std::vector<Token> collect_introduced_variables(const ParserContext& ctx,
                                                std::span<const TemplateElement> elements) {
    std::vector<Token> out;
    std::vector<std::pair<std::span<const TemplateElement>, std::size_t>> stack{{elements, 0}};
    while (!stack.empty()) {
        auto& [list, next] = stack.back();
        if (next == list.size()) {
            stack.pop_back();
            continue;
        }
        const auto* node = std::get_if<Shared<Node>>(&list[next++]);
        if (!node) continue;
        const TreeList<TemplateElement>* body = nullptr;
        std::visit(
            [&](const auto& n) {
                append_copies(out, n.introduced_variables);
                for (const HtmlAttr& a : n.start_tag.attrs) {
                    auto it = ctx.shared->nested_variables.find(nested_key(a));
                    if (it != ctx.shared->nested_variables.end()) append_copies(out, it->second);
                }
                if constexpr (std::is_same_v<std::decay_t<decltype(n)>, NodeWithBody>) body = &n.body->elements;
            },
            node->get());
        if (body) stack.emplace_back(*body, 0);
    }
    return out;
}

void record_nested_variables(const ParserContext& ctx, const HtmlAttr& attr, std::vector<Token> variables) {
    ctx.shared->nested_variables[nested_key(attr)] = std::move(variables);
}

}  // namespace zelto::template_::parser
