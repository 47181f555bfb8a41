// Variable scopes of a finished template: no name is defined twice by one
// node, nor shadows a name that an enclosing node defines or that the
// template reads from its caller. Names compare in their NFKC form.
#include <algorithm>
#include <forward_list>
#include <unordered_map>

#include "base/format.hpp"
#include "base/utf8.hpp"
#include "template/parser/context.hpp"
#include "template/parser/names.hpp"

namespace zelto::template_::parser {

namespace {

// The names the enclosing nodes define (NFKC forms), innermost last. A few
// names are scanned; past a handful a count of each makes a lookup cost the
// same at any depth.
class Scope {
public:
    [[nodiscard]] std::size_t size() const noexcept { return names_.size(); }
    [[nodiscard]] bool contains(std::string_view name) const { return prefix_contains(names_.size(), name); }
    // Whether one of the first `prefix` names is `name`.
    [[nodiscard]] bool prefix_contains(std::size_t prefix, std::string_view name) const {
        if (!counted_) {
            for (std::size_t i = 0; i < prefix; ++i)
                if (names_[i] == name) return true;
            return false;
        }
        auto it = counts_.find(name);
        if (it == counts_.end()) return false;
        std::size_t later = 0;
        for (std::size_t i = prefix; i < names_.size(); ++i) later += names_[i] == name ? 1 : 0;
        return it->second > later;
    }
    // Pushes the form of `name`, whose text outlives the scope.
    void push(std::string_view name) {
        std::string_view form = name;
        if (!base::is_ascii(name)) {
            owned_.push_front(normalized_name(name));
            form = owned_.front();
        }
        names_.push_back(form);
        if (counted_) {
            ++counts_[form];
        } else if (names_.size() > short_list) {
            counted_ = true;
            for (std::string_view n : names_) ++counts_[n];
        }
    }
    void resize(std::size_t size) {
        while (names_.size() > size) {
            if (counted_) {
                auto it = counts_.find(names_.back());
                if (--it->second == 0) counts_.erase(it);
            }
            names_.pop_back();
        }
    }

private:
    static constexpr std::size_t short_list = 16;
    std::vector<std::string_view> names_;
    bool counted_ = false;
    std::unordered_map<std::string_view, std::size_t> counts_;
    std::forward_list<std::string> owned_;
};

constexpr std::string_view nested_place = "nested template attribute";

TemplateParseError taken(const ParserContext& ctx, const Token& t, std::string_view place) {
    return error_at_source_range(ctx,
                                 base::format("Cannot define variable '{}' in {} - variable name is already taken. "
                                              "Variable shadowing is not allowed, use a different name.",
                                              t.content, place),
                                 t.start_index(), t.end_index());
}

TemplateParseError defined_twice(const ParserContext& ctx, const Token& t, std::string_view place) {
    return error_at_source_range(
        ctx,
        base::format("Cannot define variable '{}' more than once in {}. Use a distinct name for each binding.",
                     t.content, place),
        t.start_index(), t.end_index());
}

std::optional<TemplateParseError> check_introduced_names(const ParserContext& ctx, std::span<const Token> names,
                                                         const NameForms& used, const Scope& scope,
                                                         std::string_view tag) {
    auto place = [&] { return base::format("tag '<{}>'", tag); };
    NameForms seen;
    for (const Token& t : names) {
        if (!seen.insert(t.content)) return defined_twice(ctx, t, place());
        const std::string_view form = seen.forms().back();
        if (used.contains(form) || scope.contains(form)) return taken(ctx, t, place());
    }
    return std::nullopt;
}

// One node's checks: its names against the enclosing scope and the caller's
// names, and the names of its nested attribute templates. Pushes the node's
// names; returns the scope's size before them.
std::optional<TemplateParseError> check_node(const ParserContext& ctx, const ScopedNode& n, const NameForms& used,
                                             Scope& scope, std::size_t& outer_size) {
    const NestedVariables& nested = ctx.shared->nested_variables;
    if (!n.introduced.empty())
        if (auto e = check_introduced_names(ctx, n.introduced, used, scope, n.name)) return e;
    outer_size = scope.size();
    for (const Token& t : n.introduced) scope.push(t.content);

    // The enclosing scope is the stack's first outer_size names.
    const std::size_t attribute_scope = n.loop_attribute ? scope.size() : outer_size;
    if (!nested.empty()) {
        for (const HtmlAttr& a : start_tag_of(*n.node).attrs) {
            auto it = nested.find(nested_key(a));
            if (it == nested.end()) continue;
            std::string storage;
            for (const Token& t : it->second) {
                const std::string_view form = name_form(t.content, storage);
                if (used.contains(form) || scope.prefix_contains(attribute_scope, form))
                    return taken(ctx, t, nested_place);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

bool needs_scope_check(const ParserContext& ctx, const Node& node) {
    if (!std::visit([](const auto& n) { return n.introduced_variables.empty(); }, node)) return true;
    const NestedVariables& nested = ctx.shared->nested_variables;
    if (nested.empty()) return false;
    for (const HtmlAttr& a : start_tag_of(node).attrs)
        if (nested.contains(nested_key(a))) return true;
    return false;
}

ScopedNode scoped_node(const Node& node) {
    const HtmlStartTag& tag = start_tag_of(node);
    const auto* with_body = std::get_if<NodeWithBody>(&node);
    const TreeList<Token>& introduced =
        std::visit([](const auto& n) -> const TreeList<Token>& { return n.introduced_variables; }, node);
    bool has_z_for = false;
    for (const HtmlAttr& a : tag.attrs) has_z_for = has_z_for || a.key.content == "z-for";
    const std::string_view name = tag.name.content;
    const bool loop_attribute = name != "z-fill" && name != "z-for" && !introduced.empty() && has_z_for;
    return {tag.token.start_index(),
            with_body ? with_body->end_tag.token.end_index() : tag.token.end_index(),
            with_body != nullptr,
            loop_attribute,
            name,
            introduced,
            &node};
}

// The nodes come in the order they were finished; in source order they are the
// walk of the tree from its root, and a node's enclosing nodes among them are
// those whose span holds its start. `scope` is one stack: a node pushes its
// names for its body and they go when the walk passes the body's end.
std::optional<TemplateParseError> check_template_scopes(const ParserContext& ctx, const NameForms& used,
                                                        std::vector<ScopedNode>& nodes) {
    if (nodes.empty()) return std::nullopt;
    std::sort(nodes.begin(), nodes.end(), [](const ScopedNode& a, const ScopedNode& b) { return a.start < b.start; });
    struct Open {
        std::uint64_t end;
        std::size_t restore;
    };
    std::vector<Open> open;
    Scope scope;
    // The nodes' names, and the text they view, have left the caches by now:
    // asked for a few nodes ahead, in two steps, so their misses overlap.
    constexpr std::size_t ahead = 8;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i + 2 * ahead < nodes.size() && !nodes[i + 2 * ahead].introduced.empty())
            __builtin_prefetch(nodes[i + 2 * ahead].introduced.data());
        if (i + ahead < nodes.size())
            for (const Token& t : nodes[i + ahead].introduced) __builtin_prefetch(std::string_view(t.content).data());
        const ScopedNode& n = nodes[i];
        while (!open.empty() && open.back().end <= n.start) {
            scope.resize(open.back().restore);
            open.pop_back();
        }
        std::size_t outer_size = 0;
        if (auto e = check_node(ctx, n, used, scope, outer_size)) return e;
        if (n.has_body)
            open.push_back({n.end, outer_size});
        else
            scope.resize(outer_size);
    }
    return std::nullopt;
}

}  // namespace zelto::template_::parser
