/*
 * Derives two results from a linked graph: warnings for parameters used without a declared type,
 * and the sorted list of public outputs. Each has a full form that walks all owners and an
 * incremental form that keeps the last results for unchanged ids and recomputes the rest. Both
 * forms call the same per-message helpers, so they apply the same rules. The incremental forms
 * need `changed` sorted and unique, as relink_catalog_graph leaves it.
 */
#include "i18n/link/outputs.hpp"

#include <algorithm>
#include <set>
#include <tuple>

#include "base/format.hpp"
#include "i18n/analysis/params.hpp"
#include "i18n/link/interface.hpp"
#include "i18n/locale_direction.hpp"

namespace zelto::i18n {

namespace fluent = analysis::fluent;

namespace {

// The warnings of exported message `id`, appended in variable order.
expected<void, I18nError> missing_param_types_of(const LinkedGraph& graph, std::string_view id,
                                                 const std::string& owner, std::vector<CompilerDiagnostic>& out) {
    auto source = find_message_owner_source(graph, id, graph.packages.at(owner));
    if (!source) return unexpected(std::move(source.error()));
    const CheckedCatalog& c = graph.catalogs[*source];
    // The policy is read from the owner source alone; what other catalogs holding the message are
    // set to has no effect.
    if (c.missing_param_type != MissingParamTypePolicy::warning) return {};
    const fluent::Message& msg = *graph.message_in(*source, id);
    auto declared = analysis::collect_param_declarations(msg, c.ref());
    if (!declared) return unexpected(std::move(declared.error()));
    for (std::string_view v : analysis::message_variables(msg)) {
        if (declared->contains(v)) continue;
        // Where no span is found for the variable, the warning points at the message's name
        // instead.
        fluent::Span range = find_message_variable(msg, v).value_or(msg.id.name.span());
        auto [line, column] = c.lines().line_column(range.start);
        out.push_back({"zelto.i18n.missing-param-type", "warning",
                       base::format("Message {} uses ${} without an @param type declaration.", quoted_form(id), v),
                       c.path, range.start, range.end, line, column, std::string(id)});
    }
    return {};
}

// Two variables that both fall back to the message name share path, start and id. The stable sort
// then leaves them in the order in which they were appended.
void sort_diagnostics(std::vector<CompilerDiagnostic>& out) {
    std::stable_sort(out.begin(), out.end(), [](const CompilerDiagnostic& a, const CompilerDiagnostic& b) {
        return std::tie(a.path, a.start, a.message_id) < std::tie(b.path, b.start, b.message_id);
    });
}

// The public outputs of exported message `id`, appended sorted.
void public_outputs_of(const LinkedGraph& graph, std::string_view id, const std::string& owner,
                       std::vector<OutputId>& outputs) {
    // Marks where this id's outputs begin, so that sorting and removing repeats leave the entries
    // of earlier ids alone.
    const std::size_t first = outputs.size();
    const PackageSpec& package = graph.packages.at(owner);
    for (const Definition& d : graph.catalogs_defining(id)) {
        const CheckedCatalog& c = graph.catalogs[d.catalog];
        // Every source-locale catalog of the owner contributes, not just the best ranked. If one
        // defines the value and "title" and another the value and "label", the result is the
        // value, "label" and "title", each once.
        if (c.package != package.name || c.locale != package.source_locale) continue;
        const fluent::Message& msg = *d.message;
        if (msg.value) outputs.push_back({std::string(id), std::nullopt});
        for (const fluent::Attribute& a : msg.attributes) outputs.push_back({std::string(id), std::string(a.id.name.text)});
    }
    // Taken only after the loop, since push_back may reallocate and invalidate an earlier
    // iterator.
    const auto begin = outputs.begin() + std::ptrdiff_t(first);
    std::sort(begin, outputs.end());
    outputs.erase(std::unique(begin, outputs.end()), outputs.end());
}

bool among(const std::vector<std::string_view>& ids, std::string_view id) {
    return std::binary_search(ids.begin(), ids.end(), id);
}

}  // namespace

expected<std::vector<CompilerDiagnostic>, I18nError> check_missing_param_types(const LinkedGraph& graph) {
    std::vector<CompilerDiagnostic> out;
    for (const auto& [id, owner] : graph.owners)
        if (auto ok = missing_param_types_of(graph, id, owner, out); !ok) return unexpected(std::move(ok.error()));
    sort_diagnostics(out);
    return out;
}

expected<std::vector<CompilerDiagnostic>, I18nError> check_missing_param_types(
    const LinkedGraph& graph, const std::vector<CompilerDiagnostic>& last, const std::vector<std::string_view>& changed) {
    std::vector<CompilerDiagnostic> out;
    // Relinking lists every id of a changed catalog, so a warning kept here lies in a catalog
    // whose text is the same, and its offsets and line numbers still hold.
    for (const CompilerDiagnostic& d : last)
        if (!among(changed, d.message_id)) out.push_back(d);
    // A changed id without an owner is not public and yields no warnings.
    for (std::string_view id : changed)
        if (auto owner = graph.owners.find(id); owner != graph.owners.end())
            if (auto ok = missing_param_types_of(graph, id, owner->second, out); !ok)
                return unexpected(std::move(ok.error()));
    // Ties are one message's warnings only, which keep their order.
    sort_diagnostics(out);
    return out;
}

std::vector<OutputId> collect_public_outputs(const LinkedGraph& graph) {
    // Owners come in id order, so only each id's own outputs need sorting.
    std::vector<OutputId> outputs;
    for (const auto& [id, owner] : graph.owners) public_outputs_of(graph, id, owner, outputs);
    return outputs;
}

std::vector<OutputId> collect_public_outputs(const LinkedGraph& graph, const std::vector<OutputId>& last,
                                             const std::vector<std::string_view>& changed) {
    std::vector<OutputId> outputs;
    outputs.reserve(last.size());
    auto next = changed.begin();
    // Moves on even when the id has no owner; otherwise the loops below would never end.
    auto add_next = [&] {
        if (auto owner = graph.owners.find(*next); owner != graph.owners.end())
            public_outputs_of(graph, *next, owner->second, outputs);
        ++next;
    };
    // Both in id order: each changed id's outputs go where its old ones were.
    for (const OutputId& o : last) {
        while (next != changed.end() && *next < o.message) add_next();
        if (!among(changed, o.message)) outputs.push_back(o);
    }
    while (next != changed.end()) add_next();
    return outputs;
}

}  // namespace zelto::i18n
