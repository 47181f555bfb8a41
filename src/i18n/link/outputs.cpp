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

expected<std::vector<CompilerDiagnostic>, I18nError> check_missing_param_types(const LinkedGraph& graph) {
    std::vector<CompilerDiagnostic> out;
    for (const auto& [id, owner] : graph.owners) {
        auto source = find_message_owner_source(graph, id, graph.packages.at(owner));
        if (!source) return unexpected(std::move(source.error()));
        const CheckedCatalog& c = graph.catalogs[*source];
        if (c.missing_param_type != MissingParamTypePolicy::warning) continue;
        const fluent::Message& msg = *graph.message_in(*source, id);
        auto declared = analysis::collect_param_declarations(msg, c.ref());
        if (!declared) return unexpected(std::move(declared.error()));
        for (std::string_view v : analysis::message_variables(msg)) {
            if (declared->contains(v)) continue;
            fluent::Span range = find_message_variable(msg, v).value_or(msg.id.name.span());
            auto [line, column] = c.lines().line_column(range.start);
            out.push_back({"zelto.i18n.missing-param-type", "warning",
                           base::format("Message {} uses ${} without an @param type declaration.", quoted_form(id), v),
                           c.path, range.start, range.end, line, column, id});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const CompilerDiagnostic& a, const CompilerDiagnostic& b) {
        return std::tie(a.path, a.start, a.message_id) < std::tie(b.path, b.start, b.message_id);
    });
    return out;
}

std::vector<OutputId> collect_public_outputs(const LinkedGraph& graph) {
    // Owners come in id order, so only each id's own outputs need sorting.
    std::vector<OutputId> outputs;
    for (const auto& [id, owner] : graph.owners) {
        const std::size_t first = outputs.size();
        const PackageSpec& package = graph.packages.at(owner);
        for (const Definition& d : graph.catalogs_defining(id)) {
            const CheckedCatalog& c = graph.catalogs[d.catalog];
            if (c.package != package.name || c.locale != package.source_locale) continue;
            const fluent::Message& msg = *d.message;
            if (msg.value) outputs.push_back({id, std::nullopt});
            for (const fluent::Attribute& a : msg.attributes) outputs.push_back({id, std::string(a.id.name.text)});
        }
        const auto begin = outputs.begin() + std::ptrdiff_t(first);
        std::sort(begin, outputs.end());
        outputs.erase(std::unique(begin, outputs.end()), outputs.end());
    }
    return outputs;
}

}  // namespace zelto::i18n
