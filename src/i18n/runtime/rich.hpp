// Rich resolution: a resolved message split at its slot markers into text and
// slot segments, and the JSON of the result.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/runtime/catalog_runtime.hpp"

namespace zelto::i18n {

struct RichSegment {
    enum class Kind : std::uint8_t { text, slot };
    Kind kind = Kind::text;
    std::string value;  // the text, or the slot name
    friend bool operator==(const RichSegment&, const RichSegment&) = default;
};

struct RichResolution {
    std::vector<RichSegment> segments;
    ResolvedMessage message;  // every field but `text` is written
};

// Splits at the earliest marker (ties to the smaller slot name); text segments
// are never empty. Every slot must occur: the first missing one in name order
// fails with I18N_REQUIRED_SLOT_MISSING. `markers` maps slot name to marker.
[[nodiscard]] zelto::expected<std::vector<RichSegment>, I18nError> split_rich_message(
    std::string_view text, const std::map<std::string, std::string>& markers);

[[nodiscard]] std::string write_rich_resolution_json(const RichResolution& resolution);

}  // namespace zelto::i18n
