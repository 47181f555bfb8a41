// Slot rules: every Slot variable of an output's source interface must appear
// on every path through the selects and public references of its chosen
// translation, and only as a standalone placeable.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/link/candidates.hpp"
#include "i18n/lower/lower.hpp"

namespace zelto::i18n {

// Slot variable -> its count on the path that uses it least.
using SlotCounts = std::map<std::string, std::uint64_t, std::less<>>;

[[nodiscard]] expected<void, I18nError> check_required_slots(const std::vector<CheckedCatalog>& catalogs,
                                                             const OutputId& output, const CandidateGraph& graph,
                                                             const VariableTypes& source_interface);

// The counts of output `root`'s pattern, references followed. Each output is
// analysed once per call, on an explicit stack, so long reference chains and
// outputs reached along many paths stay linear.
[[nodiscard]] expected<SlotCounts, I18nError> reachable_slot_counts(const std::vector<CheckedCatalog>& catalogs,
                                                                    const OutputId& root, const CandidateGraph& graph,
                                                                    const VariableTypes& source_interface);

}  // namespace zelto::i18n
