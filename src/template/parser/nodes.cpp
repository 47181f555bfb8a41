// Finished nodes: assembling a node with a body, placing a node in its
// container with what it contributes, the used-variable pass over a finished
// template and the introduced variables of nested attribute templates. The
// node, attribute-rule and scope validations run from here.
#include <array>
#include <type_traits>
#include <unordered_set>

#include "base/utf8.hpp"
#include "template/parser/context.hpp"
#include "template/parser/names.hpp"

namespace zelto::template_::parser {

namespace {

template <class T>
void append_copies(std::vector<T>& to, const std::vector<T>& from) {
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

// `defined` by their NFKC form; `used` keeps only what none of them defines,
// and stays shared when that is all of it.
void remove_defined_names(UsedNameIndex* index, SharedList<Token>& used, const std::vector<Token>& defined) {
    if (defined.empty() || used.empty()) return;
    std::unordered_set<std::string, NameHash, std::equal_to<>> names;
    for (const Token& t : defined) names.insert(normalized_name(t.content));
    // Short lists are cheaper to scan than to index.
    if (index && used.size() > 32 && !index->holds_any(used, names)) return;
    // An ASCII name is its own NFKC form: no copy to look it up.
    used.remove_if([&](const Token& t) {
        return base::is_ascii(t.content) ? names.contains(t.content) : names.contains(normalized_name(t.content));
    });
}

std::string_view name_form(std::string_view name, std::string& storage) {
    if (base::is_ascii(name)) return name;
    storage = normalized_name(name);
    return storage;
}

}  // namespace

bool UsedNameIndex::holds_any(const SharedList<Token>& list,
                              const std::unordered_set<std::string, NameHash, std::equal_to<>>& names) {
    auto buffer = list.buffer();
    if (!buffer) return false;
    Entry& e = entries_[buffer.get()];
    if (!e.buffer) e.buffer = buffer;
    std::string storage;
    for (; e.indexed < buffer->size(); ++e.indexed) {
        std::string_view form = name_form((*buffer)[e.indexed].content, storage);
        if (!e.first.contains(form)) e.first.emplace(std::string(form), e.indexed);
    }
    for (const std::string& n : names) {
        auto it = e.first.find(n);
        if (it != e.first.end() && it->second < list.size()) return true;
    }
    return false;
}

std::vector<Token> collect_attribute_used_variables(const std::vector<HtmlAttr>& attrs) {
    std::vector<Token> out;
    for (const HtmlAttr& a : attrs) append_copies(out, a.used_variables);
    return out;
}

void append_attribute_comments(std::vector<Comment>& comments, const std::vector<HtmlAttr>& attrs) {
    for (const HtmlAttr& a : attrs) append_copies(comments, a.comments);
}

// A node's list is final when the node is built: its body is complete by then
// and the lists of its children are final, so the lists gathered while
// placing them equal what a bottom-up pass over the finished tree would
// compute, and no second pass is needed. An element carrying `z-for` keeps the
// names read by its own control-flow attributes; everything else is filtered
// by the variables the node introduces.
// The body's list is shared, not copied, when the node removes none of it: the
// node's own names then extend it in place.
SharedList<Token> node_used_variables(const ParserContext& ctx, const HtmlStartTag& tag, SharedList<Token> body_used,
                                      const std::vector<Token>& introduced) {
    const std::string_view name = tag.name.content;
    bool has_z_for = false;
    for (const HtmlAttr& a : tag.attrs) has_z_for = has_z_for || a.key.content == "z-for";
    const bool exempt = name != "z-for" && name != "z-fill" && !introduced.empty() && has_z_for;
    SharedList<Token> list = std::move(body_used);
    remove_defined_names(&ctx.shared->used_names, list, introduced);
    for (const HtmlAttr& a : tag.attrs) {
        if (a.used_variables.empty()) continue;
        if (exempt && is_exempt_control_key(a.key.content)) {
            list.append(a.used_variables);
        } else {
            SharedList<Token> own(a.used_variables);
            remove_defined_names(nullptr, own, introduced);
            list.append(own);
        }
    }
    return list;
}

// The node's lists extend its body's (shared, see SharedList): nesting alone
// copies nothing.
Node build_node_with_body(const ParserContext& ctx, HtmlStartTag&& start_tag, HtmlEndTag&& end_tag,
                          Template&& body, std::vector<Token>&& introduced) {
    SharedList<Token> used = node_used_variables(ctx, start_tag, body.used_variables, introduced);
    SharedList<Comment> comments = body.comments;
    comments.append(end_tag.comments);
    for (const HtmlAttr& a : start_tag.attrs) comments.append(a.comments);
    comments.append(start_tag.comments);
    // Made whole at once (a default-made node would allocate an empty body
    // first), in the variant's storage.
    return Node(std::in_place_type<NodeWithBody>, InPlace{[&] {
                    return NodeWithBody{std::move(start_tag), std::move(end_tag), Shared<Template>(std::move(body)),
                                        std::move(used), std::move(introduced), std::move(comments), false};
                }});
}

// In document order (a node's own names, then its nested attribute
// templates', then its body's), with an explicit stack over the bodies.
std::vector<Token> collect_introduced_variables(const ParserContext& ctx,
                                                const std::vector<TemplateElement>& elements) {
    std::vector<Token> out;
    std::vector<std::pair<const std::vector<TemplateElement>*, std::size_t>> stack{{&elements, 0}};
    while (!stack.empty()) {
        auto& [list, next] = stack.back();
        if (next == list->size()) {
            stack.pop_back();
            continue;
        }
        const auto* node = std::get_if<Shared<Node>>(&(*list)[next++]);
        if (!node) continue;
        const std::vector<TemplateElement>* body = nullptr;
        std::visit(
            [&](const auto& n) {
                append_copies(out, n.introduced_variables);
                for (const HtmlAttr& a : n.start_tag.attrs) {
                    auto it = ctx.shared->nested_variables.find({a.token.start_index, a.token.end_index});
                    if (it != ctx.shared->nested_variables.end()) append_copies(out, it->second);
                }
                if constexpr (std::is_same_v<std::decay_t<decltype(n)>, NodeWithBody>) body = &n.body->elements;
            },
            node->get());
        if (body) stack.emplace_back(body, 0);
    }
    return out;
}

void record_nested_variables(const ParserContext& ctx, std::uint64_t start, std::uint64_t end,
                             std::vector<Token> variables) {
    ctx.shared->nested_variables[{start, end}] = std::move(variables);
}

}  // namespace zelto::template_::parser
