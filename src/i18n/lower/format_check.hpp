// What lowering leaves to the end of a compile: whether each generated format
// operation names a profile of the registry (and may be used at all), and the
// order of the source-map entries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/records/format_registry.hpp"
#include "i18n/records/source_map.hpp"

namespace zelto::i18n {

[[nodiscard]] expected<void, I18nError> check_format_operation(const ProfileMap<NumberProfile>& number_profiles,
                                                               std::string_view kind,
                                                               const std::optional<std::string>& detail);

// By generated locale, internal id, authored path, authored start, generated
// start; texts as bytes.
[[nodiscard]] bool source_map_entry_before(const SourceMapEntry& a, const SourceMapEntry& b) noexcept;
// Stable: entries equal in those fields keep their order.
void sort_source_map(std::vector<SourceMapEntry>& entries);

}  // namespace zelto::i18n
