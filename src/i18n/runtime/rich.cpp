/*
 * Cuts a resolved text at its slot markers into an ordered list of text and slot segments, and
 * writes that list as JSON. split_rich_message produces the segments, RichResolution::from joins
 * them with owned copies of the message's facts, and the record description in the header drives
 * the writing, which comes back to json_write here for each segment.
 */
#include "i18n/runtime/rich.hpp"

#include "base/format.hpp"

namespace zelto::i18n {

zelto::expected<std::vector<RichSegment>, I18nError> split_rich_message(
    std::string_view text, const std::map<std::string, std::string>& markers) {
    std::vector<RichSegment> out;
    std::map<std::string_view, bool> seen;
    std::string_view rest = text;
    // Each round consumes the text through the end of one marker. With marker M for slot a, "Hi
    // M!" gives text "Hi ", slot a, then text "!".
    while (!rest.empty()) {
        std::size_t best = std::string_view::npos;
        const std::pair<const std::string, std::string>* hit = nullptr;
        // Name order makes the first marker found at a position the smaller name.
        for (const auto& m : markers) {
            // An empty marker would be found at position 0 and remove nothing, so the loop would
            // never end. Its slot is then reported as missing below.
            if (m.second.empty()) continue;
            const std::size_t at = rest.find(m.second);
            // npos is the largest size_t, so a marker that is not found never passes this test.
            // The strict comparison keeps the earlier name on a tie.
            if (at < best) {
                best = at;
                hit = &m;
            }
        }
        if (!hit) {
            out.push_back({RichSegment::Kind::text, std::string(rest)});
            break;
        }
        if (best > 0) out.push_back({RichSegment::Kind::text, std::string(rest.substr(0, best))});
        out.push_back({RichSegment::Kind::slot, hit->first});
        // The key views the name inside `markers`, which outlives `seen`.
        seen[hit->first] = true;
        rest.remove_prefix(best + hit->second.size());
    }
    // A slot that occurs twice is accepted and yields two segments; only absence fails.
    for (const auto& [name, marker] : markers) {
        if (!seen.contains(name))
            return zelto::unexpected(I18nError::make(
                "I18N_REQUIRED_SLOT_MISSING", base::format("resolved rich message omitted required Slot ${}", name)));
    }
    return out;
}

RichResolution RichResolution::from(std::vector<RichSegment> segments, const ResolvedMessage& m) {
    // The values follow the field order of RichResolution. Six neighbouring ones are strings, so
    // swapping two would still compile.
    return {std::move(segments),
            std::string(m.requested_locale),
            std::string(m.selected_locale),
            std::string(m.owner),
            std::string(m.owner_source_locale),
            std::string(m.selected_layer),
            std::string(m.selected_path),
            m.used_fallback};
}

bool json_read(platform::json::For<RichSegment>, platform::json::Reader& r, RichSegment&) {
    return r.fail("rich segments are not read");
}

void json_write(platform::json::For<RichSegment>, platform::json::Writer& w, const RichSegment& s) {
    w.raw(s.kind == RichSegment::Kind::text ? R"({"type":"text","value":)" : R"({"type":"slot","name":)");
    w.string(s.value);
    w.raw('}');
}

std::string write_rich_resolution_json(const RichResolution& r) { return platform::json::to_json(r); }

}  // namespace zelto::i18n
