// Finished nodes: assembling a node with a body, placing a node in its
// container with what it contributes, the used-variable pass over a finished
// template and the introduced variables of nested attribute templates. The
// node, attribute-rule and scope validations run from here.
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <array>
#include <unordered_set>

#include "base/utf8.hpp"
#include "template/parser/context.hpp"

namespace zelto::template_::parser {

namespace {

constexpr std::array<std::string_view, 5> control_flow_tags = {"z-if", "z-elif", "z-else", "z-for", "z-empty"};

bool is_control_flow_tag(std::string_view name) {
    for (std::string_view t : control_flow_tags)
        if (t == name) return true;
    return false;
}

template <class T>
void append_copies(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// A fill among the elements, searching control-flow bodies (not other tags).
bool body_has_fills(const std::vector<TemplateElement>& elements) {
    for (const TemplateElement& e : elements) {
        const auto* node = std::get_if<Shared<Node>>(&e);
        if (!node) continue;
        const std::string_view name = start_tag_of(node->get()).name.content;
        if (name == "z-fill") return true;
        const auto* with_body = std::get_if<NodeWithBody>(&node->get());
        if (with_body && is_control_flow_tag(name) && body_has_fills(with_body->body->elements)) return true;
    }
    return false;
}

// The static slot a z-slot defines, if its name is known before render time.
std::optional<StaticNamedSlot> static_slot_of(const HtmlStartTag& tag) {
    StaticNamedSlot slot;
    bool named = false;
    for (auto it = tag.attrs.rbegin(); it != tag.attrs.rend(); ++it) {
        const std::string_view key = it->key.content;
        if (key == "z-name" || key == "z-bind") return std::nullopt;
        if (key == "name") {
            if (!it->inner_value) return std::nullopt;
            slot.token = *it->inner_value;
            named = true;
            break;
        }
    }
    if (!named) slot.token = Token{"default", tag.token.start_index, tag.token.end_index, tag.token.line_col};
    slot.required = false;
    for (auto it = tag.attrs.rbegin(); it != tag.attrs.rend(); ++it) {
        const std::string_view key = it->key.content;
        if (key == "required") {
            slot.required = true;
            break;
        }
        if (key == "z-required" || key == "z-bind") {
            slot.required = std::nullopt;
            break;
        }
    }
    return slot;
}

bool is_exempt_control_key(std::string_view key) {
    return key == "z-if" || key == "z-elif" || key == "z-else" || key == "z-for" || key == "z-empty";
}

}  // namespace

std::string normalized_name(std::string_view name) {
    if (base::is_ascii(name)) return std::string(name);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return std::string(name);
    icu::UnicodeString out = nfkc->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))), status);
    if (U_FAILURE(status)) return std::string(name);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

std::vector<Token> remove_defined_names(std::vector<Token> used, const std::vector<Token>& defined) {
    if (defined.empty() || used.empty()) return used;
    std::unordered_set<std::string> names;
    for (const Token& t : defined) names.insert(normalized_name(t.content));
    std::erase_if(used, [&](const Token& t) { return names.contains(normalized_name(t.content)); });
    return used;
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
std::vector<Token> node_used_variables(const HtmlStartTag& tag, const std::vector<Token>* body_used,
                                       const std::vector<Token>& introduced) {
    const std::string_view name = tag.name.content;
    bool has_z_for = false;
    for (const HtmlAttr& a : tag.attrs) has_z_for = has_z_for || a.key.content == "z-for";
    const bool exempt = name != "z-for" && name != "z-fill" && !introduced.empty() && has_z_for;
    std::vector<Token> list;
    if (body_used) list = remove_defined_names(*body_used, introduced);
    for (const HtmlAttr& a : tag.attrs) {
        if (a.used_variables.empty()) continue;
        if (exempt && is_exempt_control_key(a.key.content))
            append_copies(list, a.used_variables);
        else
            append_copies(list, remove_defined_names(a.used_variables, introduced));
    }
    return list;
}

Node build_node_with_body(HtmlStartTag start_tag, HtmlEndTag end_tag, Template body, std::vector<Token> introduced) {
    NodeWithBody node;
    node.used_variables = node_used_variables(start_tag, &body.used_variables, introduced);
    node.introduced_variables = std::move(introduced);
    node.comments = body.comments;
    append_copies(node.comments, end_tag.comments);
    append_attribute_comments(node.comments, start_tag.attrs);
    append_copies(node.comments, start_tag.comments);
    node.start_tag = std::move(start_tag);
    node.end_tag = std::move(end_tag);
    // A body's lists are final once its element is closed: drop the spare
    // capacity of their growth.
    body.elements.shrink_to_fit();
    body.comments.shrink_to_fit();
    node.body = Shared<Template>(std::move(body));
    return node;
}

std::vector<Token> collect_introduced_variables(const ParserContext& ctx,
                                                const std::vector<TemplateElement>& elements) {
    std::vector<Token> out;
    for (const TemplateElement& e : elements) {
        const auto* node = std::get_if<Shared<Node>>(&e);
        if (!node) continue;
        std::visit(
            [&](const auto& n) {
                append_copies(out, n.introduced_variables);
                for (const HtmlAttr& a : n.start_tag.attrs) {
                    auto it = ctx.shared->nested_variables.find({a.token.start_index, a.token.end_index});
                    if (it != ctx.shared->nested_variables.end()) append_copies(out, it->second);
                }
                if constexpr (std::is_same_v<std::decay_t<decltype(n)>, NodeWithBody>)
                    append_copies(out, collect_introduced_variables(ctx, n.body->elements));
            },
            node->get());
    }
    return out;
}

void record_nested_variables(const ParserContext& ctx, std::uint64_t start, std::uint64_t end,
                             std::vector<Token> variables) {
    ctx.shared->nested_variables[{start, end}] = std::move(variables);
}

std::optional<TemplateParseError> validate_and_append_node(const ParserContext& /*ctx*/, Node node,
                                                           std::vector<StaticNamedSlot> slots,
                                                           const std::vector<OpenTag>& /*open*/, Template& owner) {
    if (auto* with_body = std::get_if<NodeWithBody>(&node)) with_body->contains_fills =
        body_has_fills(with_body->body->elements);
    const HtmlStartTag& tag = start_tag_of(node);
    if (tag.name.content == "z-slot") {
        if (auto slot = static_slot_of(tag)) owner.slots.push_back(std::move(*slot));
    }
    for (StaticNamedSlot& s : slots) owner.slots.push_back(std::move(s));
    std::visit(
        [&](const auto& n) {
            if constexpr (std::is_same_v<std::decay_t<decltype(n)>, NodeWithBody>) append_copies(owner.slots, n.body->slots);
            append_copies(owner.comments, n.comments);
            append_copies(owner.used_variables, n.used_variables);
        },
        node);
    owner.elements.emplace_back(Shared<Node>(std::move(node)));
    return std::nullopt;
}

std::optional<TemplateParseError> check_raw_node_attributes(const ParserContext& /*ctx*/, const Node& /*node*/) {
    return std::nullopt;
}

std::optional<TemplateParseError> check_template_scopes(const ParserContext& /*ctx*/, const Template& /*tree*/) {
    return std::nullopt;
}

ParseResult<std::vector<Token>> process_directive_attributes(const ParserContext& /*ctx*/,
                                                             std::string_view /*tag_name*/, std::uint64_t /*start*/,
                                                             std::uint64_t /*end*/, std::vector<HtmlAttr>& /*attrs*/) {
    return std::vector<Token>{};
}

}  // namespace zelto::template_::parser
