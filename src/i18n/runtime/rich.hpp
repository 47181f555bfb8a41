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

// {"type":"text","value":..} or {"type":"slot","name":..}; written only.
bool json_read(platform::json::For<RichSegment>, platform::json::Reader& r, RichSegment& out);
void json_write(platform::json::For<RichSegment>, platform::json::Writer& w, const RichSegment& s);

// The segments with the facts of the resolved message they came from.
struct RichResolution {
    std::vector<RichSegment> segments;
    std::string requested_locale;
    std::string selected_locale;
    std::string owner;
    std::string owner_source_locale;
    std::string selected_layer;
    std::string selected_path;
    bool used_fallback = false;

    [[nodiscard]] static RichResolution from(std::vector<RichSegment> segments, const ResolvedMessage& message);
};

constexpr auto json_record(platform::json::For<RichResolution>) {
    namespace json = platform::json;
    using R = RichResolution;
    return json::record<R>("RichResolution", json::strict, json::field("segments", &R::segments),
                           json::field("requested_locale", &R::requested_locale),
                           json::field("selected_locale", &R::selected_locale), json::field("owner", &R::owner),
                           json::field("owner_source_locale", &R::owner_source_locale),
                           json::field("selected_layer", &R::selected_layer),
                           json::field("selected_path", &R::selected_path),
                           json::field("used_fallback", &R::used_fallback));
}

// Splits at the earliest marker (ties to the smaller slot name); text segments
// are never empty. Every slot must occur: the first missing one in name order
// fails with I18N_REQUIRED_SLOT_MISSING. `markers` maps slot name to marker.
[[nodiscard]] zelto::expected<std::vector<RichSegment>, I18nError> split_rich_message(
    std::string_view text, const std::map<std::string, std::string>& markers);

[[nodiscard]] std::string write_rich_resolution_json(const RichResolution& resolution);

}  // namespace zelto::i18n
