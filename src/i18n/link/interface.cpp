/*
 * Works out which variables a public output needs by walking the messages and private terms it
 * references, depth first. shared_source_interface starts a walk with an empty path;
 * OwnerInterfaceWalk hands its levels to walk_levels, which calls back to reach a reference or
 * leave a level. A level starts with the variables of its own pattern and, when it finishes,
 * passes its interface to the level above. The level list and the ReferenceStack grow and shrink
 * together, the latter answering whether a reference closes a cycle. Finished interfaces and
 * contracts go into graph.memo, which is consulted before anything is walked.
 */
#include "i18n/link/interface.hpp"

#include <algorithm>
#include <memory>

#include "base/format.hpp"
#include "i18n/analysis/params.hpp"
#include "i18n/analysis/walk.hpp"
#include "i18n/link/reference_walk.hpp"
#include "i18n/locale_direction.hpp"

namespace zelto::i18n {

namespace fluent = analysis::fluent;

// The set holds an output once however often it is pushed, so pushing one already on the path
// would make the first pop forget both. Callers test contains() before they push.
void ReferenceStack::push(const OutputId& output) {
    nodes_.push_back({output, 0, {}});
    outputs_.insert(output);
}

void ReferenceStack::push(std::size_t catalog, std::string_view term) {
    nodes_.push_back({std::nullopt, catalog, std::string(term)});
    terms_.emplace(catalog, std::string(term));
}

void ReferenceStack::pop() {
    // The stack must not be empty. `n` refers into nodes_, so the set entry is erased before the
    // node itself goes.
    const ReferenceNode& n = nodes_.back();
    if (n.output) outputs_.erase(*n.output);
    else terms_.erase(std::pair<std::size_t, std::string>(n.catalog, n.term));
    nodes_.pop_back();
}

bool reference_stack_contains(const ReferenceStack& stack, const ReferenceNode& node) {
    return node.output ? stack.contains(*node.output) : stack.contains(node.catalog, node.term);
}

std::vector<OutputId> collect_message_references(const fluent::Pattern& p) {
    std::vector<OutputId> out;
    auto visit = [&out](const fluent::Expression& e) {
        if (e.kind == fluent::ExpressionKind::message_reference)
            out.push_back({std::string(e.id.name.text),
                           e.has_attribute ? std::optional<std::string>(e.attribute.name.text) : std::nullopt});
        return true;
    };
    analysis::walk_pattern(p, visit);
    return out;
}

// The views point into the text of the parsed pattern and own nothing, so the catalog has to
// outlive the result. collect_message_references copies its names instead.
std::vector<std::string_view> collect_term_references(const fluent::Pattern& p) {
    std::vector<std::string_view> out;
    auto visit = [&out](const fluent::Expression& e) {
        if (e.kind == fluent::ExpressionKind::term_reference) out.push_back(e.id.name.text);
        return true;
    };
    analysis::walk_pattern(p, visit);
    return out;
}

std::optional<fluent::Span> find_variable_reference(const fluent::Pattern& p, std::string_view name) {
    std::optional<fluent::Span> found;
    auto visit = [&](const fluent::Expression& e) {
        if (e.kind == fluent::ExpressionKind::variable_reference && e.id.name.text == name) found = e.id.name.span();
        return !found;
    };
    analysis::walk_pattern(p, visit);
    return found;
}

// A new name is stored as it comes. A known name must have the same type; then the direct mark is
// kept if either side has it and the declaration lists are joined. Types are compared by name
// alone, so "scalar" from an undeclared variable conflicts with any other declared type.
expected<void, I18nError> merge_interface_parameter(Interface& interface, const std::string& name,
                                                         ParameterMetadata incoming, const CheckedCatalog& catalog,
                                                         std::string_view id) {
    // try_emplace leaves `incoming` unmoved when the name already exists, which is why its fields
    // can still be read below.
    auto [it, inserted] = interface.try_emplace(name, std::move(incoming));
    if (inserted) return {};
    ParameterMetadata& e = it->second;
    if (e.type_name != incoming.type_name)
        return unexpected(analysis::message_definition_error(
            "I18N_TRANSITIVE_TYPE_CONFLICT",
            base::format("${} is inherited as both {} and {}", name, e.type_name, incoming.type_name), catalog.ref(),
            id));
    e.direct = e.direct || incoming.direct;
    auto& list = e.declarations;
    list.insert(list.end(), std::make_move_iterator(incoming.declarations.begin()),
                std::make_move_iterator(incoming.declarations.end()));
    // Sorting brings equal declarations together, as unique only drops neighbours. If a message
    // references b and c, and both reference d, then d's declaration of $n arrives twice and is
    // kept once. The order also no longer depends on which reference was merged first.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return std::tie(a.path, a.start, a.end, a.description) < std::tie(b.path, b.start, b.end, b.description);
    });
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return {};
}

I18nError reference_cycle_error(const OutputId& output) {
    return I18nError::make("I18N_REFERENCE_CYCLE", base::format("public reference cycle reaches {}",
                                                                quoted_form(output_id_text(output))));
}

// `term` comes without its dash, which is added here: brand is reported as -brand.
I18nError term_cycle_error(std::string_view term) {
    return I18nError::make("I18N_REFERENCE_CYCLE",
                           base::format("message/term reference cycle reaches {}", quoted_form("-" + std::string(term))));
}

// Looks only at the variables of the term's own value, and a term without a value passes.
// Variables that the term inherits through messages it references are not rejected here.
expected<void, I18nError> check_term_without_variables(const fluent::Term& term, const CheckedCatalog& catalog,
                                                       std::string_view id) {
    if (!term.value || analysis::pattern_variables(*term.value).empty()) return {};
    return unexpected(analysis::message_definition_error(
        "I18N_UNSUPPORTED_TERM_VARIABLE",
        base::format("private term -{} uses variables; parameterized private terms are not supported yet",
                     term.id.name.text),
        catalog.ref(), id));
}

std::optional<fluent::Span> find_message_variable(const fluent::Message& m, std::string_view name) {
    if (m.value)
        if (auto r = find_variable_reference(*m.value, name)) return r;
    for (const fluent::Attribute& a : m.attributes)
        if (a.value)
            if (auto r = find_variable_reference(*a.value, name)) return r;
    return std::nullopt;
}

namespace {

// `range` must hold offsets into c.source(), because line and column are looked up in the line
// index of that text.
ParameterDeclarationMetadata declaration_at(const CheckedCatalog& c, fluent::Span range,
                                            std::optional<std::string> description, bool annotated) {
    auto [line, column] = c.lines().line_column(range.start);
    return {c.path, range.start, range.end, line, column, std::move(description), annotated};
}

// One level of the owner-interface walk, with the interface gathered so far.
struct Frame : detail::WalkLevel {
    Interface interface;
};

// One object serves one run. The caller's stack may already hold a path above the starting node,
// and reaching any node of that path counts as a cycle too.
class OwnerInterfaceWalk {
public:
    OwnerInterfaceWalk(const LinkedGraph& graph, ReferenceStack& stack) : graph_(graph), stack_(stack) {}

    expected<Interface, I18nError> run_output(const OutputId& output) {
        // An entry is made only when a level is left, so an output still in progress is never
        // found here and a cycle still gets to the check in enter_output.
        if (auto hit = graph_.memo.outputs.find(output); hit != graph_.memo.outputs.end()) return *hit->second;
        if (auto ok = enter_output(output); !ok) return unexpected(std::move(ok.error()));
        return run();
    }

    expected<Interface, I18nError> run_term(std::size_t catalog, std::string_view term, std::string_view id) {
        if (auto hit = graph_.memo.terms.find(std::pair<std::size_t, std::string>(catalog, term));
            hit != graph_.memo.terms.end())
            return *hit->second;
        if (auto ok = enter_term(catalog, term, id); !ok) return unexpected(std::move(ok.error()));
        return run();
    }

    // Hooks of walk_levels: a reference finished earlier in this compile is
    // merged at once, any other is entered.
    expected<void, I18nError> reach_output(Frame& level, const OutputId& output) {
        auto hit = graph_.memo.outputs.find(output);
        return hit != graph_.memo.outputs.end() ? merge_into(level, *hit->second) : enter_output(output);
    }

    // A term is looked up in the catalog of the level that references it, so equal term ids in two
    // catalogs are separate entries. An output, by contrast, gets its catalog from
    // find_owner_source.
    expected<void, I18nError> reach_term(Frame& level, std::string_view term) {
        auto hit = graph_.memo.terms.find(std::pair<std::size_t, std::string>(level.catalog, term));
        return hit != graph_.memo.terms.end() ? merge_into(level, *hit->second)
                                              : enter_term(level.catalog, term, level.message_id);
    }

    // Runs once all references of the top level are merged, so the stored interface is complete.
    expected<void, I18nError> leave() {
        Frame& top = frames_.back();
        // `top` dangles after pop_back, so its interface is moved out and its key used before
        // that. The shared pointer then serves the memo, finished_ and the merge into the parent,
        // which is the last level only once this one is popped.
        auto done = std::make_shared<const Interface>(std::move(top.interface));
        if (top.output) graph_.memo.outputs.emplace(*top.output, done);
        else graph_.memo.terms.emplace(std::pair<std::size_t, std::string>(top.catalog, top.term), done);
        stack_.pop();
        frames_.pop_back();
        finished_ = done;
        return frames_.empty() ? expected<void, I18nError>{} : merge_into(frames_.back(), *done);
    }

private:
    // The cycle check comes before the push, since afterwards the output would always be found on
    // the path.
    expected<void, I18nError> enter_output(const OutputId& x) {
        if (stack_.contains(x)) return unexpected(reference_cycle_error(x));
        stack_.push(x);
        auto owner = find_owner_source(graph_, x);
        if (!owner) return unexpected(std::move(owner.error()));
        const CheckedCatalog& c = graph_.catalogs[*owner];
        // Both pointers are dereferenced without a test: this relies on find_owner_source
        // succeeding only for a catalog whose message defines this output.
        const fluent::Message& msg = *graph_.message_in(*owner, x.message);
        const fluent::Pattern& pattern = *output_pattern(msg, x);
        auto declared = analysis::parse_param_comment(msg, c.ref());
        if (!declared) return unexpected(std::move(declared.error()));
        analysis::ParamTypes types;
        for (const auto& [name, d] : *declared) types.emplace_hint(types.end(), name, d.type);
        if (auto ok = analysis::check_unused_params(msg, types, c.ref()); !ok) return ok;

        Frame f;
        f.output = x;
        f.catalog = *owner;
        f.message_id = x.message;
        // Only variables of this output's pattern enter, not all that the comment declares. If the
        // pattern uses $n and $who and only $n is declared, $n takes its declared type, while $who
        // becomes "scalar" or, under the error policy, ends the walk.
        for (std::string_view v : analysis::pattern_variables(pattern)) {
            ParameterMetadata meta;
            meta.direct = true;
            if (auto d = declared->find(v); d != declared->end()) {
                meta.type_name = d->second.type;
                meta.declarations.push_back(declaration_at(c, d->second.range, d->second.description, true));
            } else if (c.missing_param_type == MissingParamTypePolicy::error) {
                return unexpected(analysis::message_definition_error(
                    "I18N_PARAM_MISSING",
                    base::format("message {} uses ${} without an @param declaration", quoted_form(x.message), v),
                    c.ref(), x.message));
            } else {
                // The ignore and warning policies are treated alike here. The declaration is
                // marked as not annotated and points to the variable's first use in the message,
                // or to the message identifier if no use is found.
                meta.type_name = "scalar";
                fluent::Span range = find_message_variable(msg, v).value_or(msg.id.name.span());
                meta.declarations.push_back(declaration_at(c, range, std::nullopt, false));
            }
            if (auto ok = merge_interface_parameter(f.interface, std::string(v), std::move(meta), c, x.message); !ok)
                return ok;
        }
        f.message_refs = collect_message_references(pattern);
        f.term_refs = collect_term_references(pattern);
        // Growing frames_ can move the levels, so references to a Frame held by the caller must
        // not be used after this.
        frames_.push_back(std::move(f));
        return {};
    }

    expected<void, I18nError> enter_term(std::size_t catalog, std::string_view term, std::string_view id) {
        if (stack_.contains(catalog, term)) return unexpected(term_cycle_error(term));
        const CheckedCatalog& c = graph_.catalogs[catalog];
        auto it = c.parsed().terms.find(term);
        if (it == c.parsed().terms.end())
            return unexpected(analysis::message_definition_error(
                "I18N_OWNER_SOURCE_OUTPUT_MISSING",
                base::format("source message references missing private term -{}", term), c.ref(), id));
        // Because of this check the level's interface can start empty: whatever it ends up with
        // comes from references.
        if (auto ok = check_term_without_variables(*it->second, c, id); !ok) return ok;
        const fluent::Pattern* value = it->second->value;
        stack_.push(catalog, term);
        Frame f;
        f.term = std::string(term);
        f.catalog = catalog;
        f.message_id = std::string(id);
        // A term without a value still gets a level; it has no references and finishes with an
        // empty interface.
        if (value) {
            f.message_refs = collect_message_references(*value);
            f.term_refs = collect_term_references(*value);
        }
        frames_.push_back(std::move(f));
        return {};
    }

    // Merges a finished reference into the level that reached it.
    expected<void, I18nError> merge_into(Frame& parent, const Interface& reached) {
        for (const auto& [name, meta] : reached) {
            // `reached` may be shared with the memo, so each entry is copied before its mark is
            // cleared. Clearing it does not hide a direct use in the parent: if the parent uses $n
            // itself, the merge keeps $n direct.
            ParameterMetadata inherited = meta;
            inherited.direct = false;
            if (auto ok = merge_interface_parameter(parent.interface, name, std::move(inherited),
                                                    graph_.catalogs[parent.catalog], parent.message_id);
                !ok)
                return ok;
        }
        return {};
    }

    // Each level left overwrites finished_, and the starting level is left last, so its interface
    // is the one returned. Needs one entered level.
    expected<Interface, I18nError> run() {
        if (auto ok = detail::walk_levels(frames_, *this); !ok) return unexpected(std::move(ok.error()));
        return *finished_;
    }

    const LinkedGraph& graph_;
    ReferenceStack& stack_;
    std::vector<Frame> frames_;
    std::shared_ptr<const Interface> finished_;
};

}  // namespace

expected<Interface, I18nError> collect_owner_interface(const LinkedGraph& graph, const OutputId& output,
                                                            ReferenceStack& stack) {
    return OwnerInterfaceWalk(graph, stack).run_output(output);
}

expected<Interface, I18nError> collect_private_term_interface(const LinkedGraph& graph, std::size_t catalog,
                                                                   std::string_view term, ReferenceStack& stack,
                                                                   std::string_view message_id) {
    return OwnerInterfaceWalk(graph, stack).run_term(catalog, term, message_id);
}

// A public output starts its own path, hence the fresh stack.
expected<Interface, I18nError> check_owner_source_patterns(const LinkedGraph& graph, const OutputId& output) {
    ReferenceStack stack;
    return collect_owner_interface(graph, output, stack);
}

expected<Contract, I18nError> source_interface(const LinkedGraph& graph, const OutputId& output) {
    auto contract = shared_source_interface(graph, output);
    if (!contract) return unexpected(std::move(contract.error()));
    return **contract;
}

expected<std::shared_ptr<const Contract>, I18nError> shared_source_interface(const LinkedGraph& graph,
                                                                            const OutputId& output) {
    // Only successes are stored, so asking again for a failing output repeats the walk and reports
    // the error again.
    if (auto hit = graph.memo.contracts.find(output); hit != graph.memo.contracts.end()) return hit->second;
    auto interface = check_owner_source_patterns(graph, output);
    if (!interface) return unexpected(std::move(interface.error()));
    auto contract = std::make_shared<const Contract>(contract_from_interface(*interface));
    graph.memo.contracts.emplace(output, contract);
    return contract;
}

}  // namespace zelto::i18n
