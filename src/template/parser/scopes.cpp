// Variable scopes of a finished template: no name is defined twice by one
// node, nor shadows a name that an enclosing node defines or that the
// template reads from its caller. Names compare in their NFKC form.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/format.hpp"
#include "template/parser/context.hpp"
#include "template/parser/names.hpp"

namespace zelto::template_::parser {

namespace {

using NameSet = std::unordered_set<std::string>;

// The names the enclosing nodes define, innermost last, with a count of each
// so that a lookup costs the same at any depth.
class Scope {
public:
    [[nodiscard]] std::size_t size() const noexcept { return names_.size(); }
    [[nodiscard]] bool contains(const std::string& name) const { return counts_.contains(name); }
    // Whether one of the first `prefix` names is `name`.
    [[nodiscard]] bool prefix_contains(std::size_t prefix, const std::string& name) const {
        auto it = counts_.find(name);
        if (it == counts_.end()) return false;
        std::size_t later = 0;
        for (std::size_t i = prefix; i < names_.size(); ++i) later += names_[i] == name ? 1 : 0;
        return it->second > later;
    }
    void push(std::string name) {
        ++counts_[name];
        names_.push_back(std::move(name));
    }
    void resize(std::size_t size) {
        while (names_.size() > size) {
            auto it = counts_.find(names_.back());
            if (--it->second == 0) counts_.erase(it);
            names_.pop_back();
        }
    }

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::size_t> counts_;
};

constexpr std::string_view nested_place = "nested template attribute";

TemplateParseError taken(const ParserContext& ctx, const Token& t, std::string_view place) {
    return error_at_source_range(ctx,
                                 base::format("Cannot define variable '{}' in {} - variable name is already taken. "
                                              "Variable shadowing is not allowed, use a different name.",
                                              t.content, place),
                                 t.start_index, t.end_index);
}

TemplateParseError defined_twice(const ParserContext& ctx, const Token& t, std::string_view place) {
    return error_at_source_range(
        ctx,
        base::format("Cannot define variable '{}' more than once in {}. Use a distinct name for each binding.",
                     t.content, place),
        t.start_index, t.end_index);
}

std::optional<TemplateParseError> check_introduced_names(const ParserContext& ctx, const std::vector<Token>& names,
                                                         const NameSet& used, const Scope& scope,
                                                         std::string_view place) {
    NameSet seen;
    for (const Token& t : names) {
        auto [at, is_new] = seen.insert(normalized_name(t.content));
        if (!is_new) return defined_twice(ctx, t, place);
        if (used.contains(*at) || scope.contains(*at)) return taken(ctx, t, place);
    }
    return std::nullopt;
}

// `scope` is one stack shared by the whole walk: a node pushes its names for
// its body and pops them after, so siblings never see each other's names and
// no node copies the scope. Bodies are walked with an explicit stack, so
// nesting depth costs no C stack.
std::optional<TemplateParseError> check_variable_scopes(const ParserContext& ctx,
                                                        const std::vector<TemplateElement>& elements,
                                                        const NameSet& used, Scope& scope) {
    constexpr std::size_t keep_scope = SIZE_MAX;
    struct Frame {
        const std::vector<TemplateElement>* elements;
        std::size_t next;
        std::size_t restore;  // the scope's size once the body is done
    };
    const NestedVariables& nested = ctx.shared->nested_variables;
    std::vector<Frame> stack{{&elements, 0, keep_scope}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.elements->size()) {
            if (frame.restore != keep_scope) scope.resize(frame.restore);
            stack.pop_back();
            continue;
        }
        const TemplateElement& element = (*frame.elements)[frame.next++];
        const auto* shared = std::get_if<Shared<Node>>(&element);
        if (!shared) continue;
        const Node& node = shared->get();
        const HtmlStartTag& tag = std::visit([](const auto& n) -> const HtmlStartTag& { return n.start_tag; }, node);
        const std::vector<Token>& introduced =
            std::visit([](const auto& n) -> const std::vector<Token>& { return n.introduced_variables; }, node);
        const auto* with_body = std::get_if<NodeWithBody>(&node);
        if (introduced.empty() && nested.empty()) {
            if (with_body) stack.push_back({&with_body->body->elements, 0, keep_scope});
            continue;
        }
        if (!introduced.empty()) {
            const std::string place = base::format("tag '<{}>'", tag.name.content);
            if (auto e = check_introduced_names(ctx, introduced, used, scope, place)) return e;
        }
        const std::size_t outer_size = scope.size();
        for (const Token& t : introduced) scope.push(normalized_name(t.content));

        bool has_z_for = false;
        for (const HtmlAttr& a : tag.attrs) has_z_for = has_z_for || a.key.content == "z-for";
        const std::string_view name = tag.name.content;
        const bool loop_attribute = name != "z-fill" && name != "z-for" && !introduced.empty() && has_z_for;
        // The enclosing scope is the stack's first outer_size names.
        const std::size_t attribute_scope = loop_attribute ? scope.size() : outer_size;
        if (!nested.empty()) {
            for (const HtmlAttr& a : tag.attrs) {
                auto it = nested.find({a.token.start_index, a.token.end_index});
                if (it == nested.end()) continue;
                for (const Token& t : it->second) {
                    std::string normal = normalized_name(t.content);
                    if (used.contains(normal) || scope.prefix_contains(attribute_scope, normal))
                        return taken(ctx, t, nested_place);
                }
            }
        }
        if (with_body)
            stack.push_back({&with_body->body->elements, 0, outer_size});
        else
            scope.resize(outer_size);
    }
    return std::nullopt;
}

}  // namespace

std::optional<TemplateParseError> check_template_scopes(const ParserContext& ctx, const Template& tree) {
    NameSet used;
    used.reserve(tree.used_variables.size());
    for (const Token& t : tree.used_variables) used.insert(normalized_name(t.content));
    Scope scope;
    return check_variable_scopes(ctx, tree.elements, used, scope);
}

}  // namespace zelto::template_::parser
