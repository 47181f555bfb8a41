// Translations of a public output: the candidate locales of a requested
// locale, the walk of the output's reference graph in one candidate, the
// choice of the first complete candidate and the check of the translation
// graph against the output's own source interface.
#pragma once

#include <cstddef>
#include "base/result.hpp"
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/error.hpp"
#include "i18n/link/interface.hpp"
#include "i18n/link/linked_graph.hpp"

namespace zelto::i18n {

// The complete reference graph of an output in its candidate locale.
struct CandidateGraph {
    std::string locale;
    std::map<OutputId, std::size_t, std::less<>> outputs;  // output -> catalog of its selected definition
    std::set<std::pair<std::size_t, std::string>, std::less<>> terms;  // (catalog, term id)
};

// Appends the fallbacks of `locale`, depth first, pre-order, each text once.
void collect_fallback_locales(const LinkedGraph& graph, std::string_view locale, std::vector<std::string>& out);

// The catalog of the output's selected definition in `locale`: of the
// catalogs of that locale that define it, the greatest by precedence, layer,
// path, later in the list on a full tie.
[[nodiscard]] std::optional<std::size_t> select_definition(const LinkedGraph& graph, std::string_view locale,
                                                           const OutputId& output);

// Walks the output's references in candidate `graph_out.locale`, adding to
// `graph_out` and using `stack`. An explicit stack bounds nothing but memory.
[[nodiscard]] expected<void, I18nError> check_candidate_output(const LinkedGraph& graph, const OutputId& output,
                                                                    CandidateGraph& graph_out, ReferenceStack& stack);
[[nodiscard]] expected<void, I18nError> check_candidate_term(const LinkedGraph& graph, std::size_t catalog,
                                                                  std::string_view term, CandidateGraph& graph_out,
                                                                  ReferenceStack& stack, std::string_view message_id);

// The first candidate locale in which the output is complete.
[[nodiscard]] expected<CandidateGraph, I18nError> check_public_references(const LinkedGraph& graph,
                                                                               std::string_view locale,
                                                                               const OutputId& output);
// Every output reached in `candidate` needs only variables of `contract`, with
// the same types.
[[nodiscard]] expected<void, I18nError> check_translation_interfaces(const LinkedGraph& graph,
                                                                          const OutputId& output,
                                                                          const CandidateGraph& candidate,
                                                                          const Contract& contract);

}  // namespace zelto::i18n
