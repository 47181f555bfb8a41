// Variable scopes of a finished template: no name is defined twice by one
// node, nor shadows a name that an enclosing node defines or that the
// template reads from its caller. Names compare in their NFKC form.
#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "base/format.hpp"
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
    // Pushes a name's form, whose text outlives the scope.
    void push(std::string_view form) {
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

}  // namespace

bool needs_scope_check(const ParserContext& ctx, const Node& node) {
    if (!std::visit([](const auto& n) { return n.introduced_variables.empty(); }, node)) return true;
    const NestedVariables& nested = ctx.shared->nested_variables;
    if (nested.empty()) return false;
    for (const HtmlAttr& a : start_tag_of(node).attrs)
        if (nested.contains(nested_key(a))) return true;
    return false;
}

void ScopedNodes::add_name(std::string_view form, const Token& token) {
    if (forms_.size() + form.size() > none || names_.size() >= none) throw std::length_error("too many names");
    names_.push_back({static_cast<std::uint32_t>(forms_.size()), static_cast<std::uint32_t>(form.size()), token});
    forms_ += form;
}

void ScopedNodes::add(const ParserContext& ctx, const Node& node) {
    const HtmlStartTag& tag = start_tag_of(node);
    const auto* with_body = std::get_if<NodeWithBody>(&node);
    const TreeList<Token>& introduced =
        std::visit([](const auto& n) -> const TreeList<Token>& { return n.introduced_variables; }, node);
    bool has_z_for = false;
    for (const HtmlAttr& a : tag.attrs) has_z_for = has_z_for || a.key.content == "z-for";
    const std::string_view name = tag.name.content;
    Entry e{tag.token.start_index(),
            with_body ? with_body->end_tag.token.end_index() : tag.token.end_index(),
            name,
            static_cast<std::uint32_t>(names_.size()),
            0,
            0,
            none,
            with_body != nullptr,
            name != "z-fill" && name != "z-for" && !introduced.empty() && has_z_for};
    // Its names up to the first one it defines again: the check stops there.
    if (introduced.size() == 1) {
        std::string storage;
        add_name(name_form(introduced[0].content, storage), introduced[0]);
    } else if (!introduced.empty()) {
        NameForms seen;
        for (const Token& t : introduced) {
            if (!seen.insert(t.content)) {
                e.twice = static_cast<std::uint32_t>(names_.size()) - e.first_name;
                add_name({}, t);
                break;
            }
            add_name(seen.forms().back(), t);
        }
    }
    e.introduced = static_cast<std::uint32_t>(names_.size()) - e.first_name;
    const NestedVariables& nested = ctx.shared->nested_variables;
    if (!nested.empty()) {
        std::string storage;
        for (const HtmlAttr& a : tag.attrs) {
            auto it = nested.find(nested_key(a));
            if (it == nested.end()) continue;
            for (const Token& t : it->second) add_name(name_form(t.content, storage), t);
        }
    }
    e.nested = static_cast<std::uint32_t>(names_.size()) - e.first_name - e.introduced;
    nodes_.push_back(e);
}

// The nodes come in the order they were finished; in source order they are the
// walk of the tree from its root, and a node's enclosing nodes among them are
// those whose span holds its start. `scope` is one stack: a node pushes its
// names for its body and they go when the walk passes the body's end.
std::optional<TemplateParseError> ScopedNodes::check(const ParserContext& ctx, const NameForms& used) {
    std::sort(nodes_.begin(), nodes_.end(), [](const Entry& a, const Entry& b) { return a.start < b.start; });
    struct Open {
        std::uint64_t end;
        std::size_t restore;
    };
    std::vector<Open> open;
    Scope scope;
    for (const Entry& n : nodes_) {
        while (!open.empty() && open.back().end <= n.start) {
            scope.resize(open.back().restore);
            open.pop_back();
        }
        const Name* names = names_.data() + n.first_name;
        // Its names against the enclosing scope and the caller's names.
        for (std::uint32_t i = 0; i < n.introduced; ++i) {
            if (i == n.twice) return defined_twice(ctx, names[i].token, base::format("tag '<{}>'", n.tag));
            const std::string_view form = form_of(names[i]);
            if (used.contains(form) || scope.contains(form))
                return taken(ctx, names[i].token, base::format("tag '<{}>'", n.tag));
        }
        const std::size_t outer_size = scope.size();
        for (std::uint32_t i = 0; i < n.introduced; ++i) scope.push(form_of(names[i]));
        // The names of its attribute templates; the enclosing scope is the
        // stack's first `attribute_scope` names.
        const std::size_t attribute_scope = n.loop_attribute ? scope.size() : outer_size;
        for (std::uint32_t i = n.introduced; i < n.introduced + n.nested; ++i) {
            const std::string_view form = form_of(names[i]);
            if (used.contains(form) || scope.prefix_contains(attribute_scope, form))
                return taken(ctx, names[i].token, nested_place);
        }
        if (n.has_body)
            open.push_back({n.end, outer_size});
        else
            scope.resize(outer_size);
    }
    return std::nullopt;
}

}  // namespace zelto::template_::parser
