// Rich resolution of one compiled output: the caller's slot names are checked
// against the output's Slot parameters, each slot is filled with a fresh
// marker, and the resolved text is cut at the markers into segments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/runtime/catalog_runtime.hpp"
#include "i18n/runtime/slot_marker.hpp"

namespace zelto::i18n {

// The RichResolution document, or the first failure in this order:
// I18N_OUTPUT_MISSING, I18N_SLOT_NAMES_JSON, I18N_SLOT_SET, I18N_ARGUMENT_JSON,
// I18N_SLOT_ARGUMENT_COLLISION, the marker failures, then those of resolving
// and splitting.
[[nodiscard]] zelto::expected<std::string, I18nError> resolve_rich_json(
    const CatalogRuntime& runtime, std::string_view locale, std::string_view message_id, std::string_view args_json,
    std::string_view slot_names_json, std::optional<std::string_view> attribute,
    const RandomSource& random = system_random);

}  // namespace zelto::i18n
