// What a compile reads of the linked graph as a whole: the missing-type
// warnings of owner sources under the policy "warning", and the list of
// public outputs.
#pragma once

#include "base/result.hpp"
#include <string_view>
#include <vector>

#include "i18n/error.hpp"
#include "i18n/link/checked_catalog.hpp"
#include "i18n/link/linked_graph.hpp"
#include "i18n/records/diagnostics.hpp"

namespace zelto::i18n {

// One warning per exported message and variable used without an @param
// type, sorted stably by (path, start, message id).
[[nodiscard]] expected<std::vector<CompilerDiagnostic>, I18nError> check_missing_param_types(
    const LinkedGraph& graph);

// The same on a graph linked again (relink_catalog_graph): `last` is what the
// last graph gave, `changed` the ids (sorted, unique) whose definitions may
// differ since; only those are looked at again.
[[nodiscard]] expected<std::vector<CompilerDiagnostic>, I18nError> check_missing_param_types(
    const LinkedGraph& graph, const std::vector<CompilerDiagnostic>& last, const std::vector<std::string_view>& changed);

// Every exported message with a value and every attribute of one, as the
// owner's source-locale catalogs define them; sorted, without repeats.
[[nodiscard]] std::vector<OutputId> collect_public_outputs(const LinkedGraph& graph);
// The same on a graph linked again, as above.
[[nodiscard]] std::vector<OutputId> collect_public_outputs(const LinkedGraph& graph, const std::vector<OutputId>& last,
                                                           const std::vector<std::string_view>& changed);

}  // namespace zelto::i18n
