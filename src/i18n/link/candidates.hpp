// Translations of a public output: the candidate locales of a requested
// locale, the walk of the output's reference graph in one candidate, the
// choice of the first complete candidate and the check of the translation
// graph against the output's own source interface.
#pragma once

#include <cstddef>
#include "base/result.hpp"
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "i18n/error.hpp"
#include "i18n/link/interface.hpp"
#include "i18n/link/linked_graph.hpp"

namespace zelto::i18n {

// The complete reference graph of an output in its candidate locale. With a
// CandidateMemo, an output or term already lowered in that locale is listed
// in `outputs` or `terms` and in `lowered`, but not walked again: what it
// reaches was walked and lowered before.
struct CandidateGraph {
    std::string locale;
    std::map<OutputId, std::size_t, std::less<>> outputs;  // output -> catalog of its selected definition
    std::set<std::pair<std::size_t, std::string>, std::less<>> terms;  // (catalog, term id)
    std::vector<std::shared_ptr<const Contract>> lowered;  // the needs of what each passed-over one reaches
};

// What the walks of one compile learned per candidate locale: for each output
// and private term walked completely, the variables (with their types) that
// it and everything it reaches need ("" marks a name needed with two types);
// and which of them are lowered. A reference chain is then walked once per
// locale instead of once per output that starts in it.
class CandidateMemo {
public:
    using Needs = std::shared_ptr<const Contract>;
    struct Locale {
        std::unordered_map<OutputId, Needs, OutputIdHash> outputs;
        std::map<std::pair<std::size_t, std::string>, Needs, std::less<>> terms;
        std::unordered_set<OutputId, OutputIdHash> lowered_outputs;
        std::set<std::pair<std::size_t, std::string>, std::less<>> lowered_terms;
    };
    [[nodiscard]] Locale& locale(std::string_view l) {
        auto it = locales_.find(l);
        return it != locales_.end() ? it->second : locales_.emplace(std::string(l), Locale{}).first->second;
    }
    // Everything in `plan` has been lowered.
    void mark_lowered(const CandidateGraph& plan);

private:
    std::map<std::string, Locale, std::less<>> locales_;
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
                                                                    CandidateGraph& graph_out, ReferenceStack& stack,
                                                                    CandidateMemo* memo = nullptr);
[[nodiscard]] expected<void, I18nError> check_candidate_term(const LinkedGraph& graph, std::size_t catalog,
                                                                  std::string_view term, CandidateGraph& graph_out,
                                                                  ReferenceStack& stack, std::string_view message_id);

// The first candidate locale in which the output is complete.
[[nodiscard]] expected<CandidateGraph, I18nError> check_public_references(const LinkedGraph& graph,
                                                                               std::string_view locale,
                                                                               const OutputId& output,
                                                                               CandidateMemo* memo = nullptr);
// What the outputs and terms that `candidate` passed over reach needs only
// variables of `contract`, with the same types. False: the caller walks again
// without the memo, for the exact error.
[[nodiscard]] bool lowered_needs_fit(const CandidateGraph& candidate, const Contract& contract);
// Every output reached in `candidate` needs only variables of `contract`, with
// the same types.
[[nodiscard]] expected<void, I18nError> check_translation_interfaces(const LinkedGraph& graph,
                                                                          const OutputId& output,
                                                                          const CandidateGraph& candidate,
                                                                          const Contract& contract);

}  // namespace zelto::i18n
