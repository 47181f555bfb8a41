// What a compile reads of the linked graph as a whole: the missing-type
// warnings of owner sources under the policy "warning", and the list of
// public outputs.
#pragma once

#include "base/result.hpp"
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

// Every exported message with a value and every attribute of one, as the
// owner's source-locale catalogs define them; sorted, without repeats.
[[nodiscard]] std::vector<OutputId> collect_public_outputs(const LinkedGraph& graph);

}  // namespace zelto::i18n
