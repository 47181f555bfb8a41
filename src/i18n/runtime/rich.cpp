#include "i18n/runtime/rich.hpp"

#include "base/format.hpp"

namespace zelto::i18n {

zelto::expected<std::vector<RichSegment>, I18nError> split_rich_message(
    std::string_view text, const std::map<std::string, std::string>& markers) {
    std::vector<RichSegment> out;
    std::map<std::string_view, bool> seen;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t best = std::string_view::npos;
        const std::pair<const std::string, std::string>* hit = nullptr;
        // Name order makes the first marker found at a position the smaller name.
        for (const auto& m : markers) {
            if (m.second.empty()) continue;
            const std::size_t at = rest.find(m.second);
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
        seen[hit->first] = true;
        rest.remove_prefix(best + hit->second.size());
    }
    for (const auto& [name, marker] : markers) {
        if (!seen.contains(name))
            return zelto::unexpected(I18nError::make(
                "I18N_REQUIRED_SLOT_MISSING", base::format("resolved rich message omitted required Slot ${}", name)));
    }
    return out;
}

std::string write_rich_resolution_json(const RichResolution& r) {
    std::string out;
    platform::json::Writer w(out);
    w.raw(R"({"segments":[)");
    bool first = true;
    for (const RichSegment& s : r.segments) {
        if (!first) w.raw(',');
        first = false;
        if (s.kind == RichSegment::Kind::text) w.raw(R"({"type":"text","value":)");
        else w.raw(R"({"type":"slot","name":)");
        w.string(s.value);
        w.raw('}');
    }
    w.raw(R"(],"requested_locale":)");
    w.string(r.message.requested_locale);
    w.raw(R"(,"selected_locale":)");
    w.string(r.message.selected_locale);
    w.raw(R"(,"owner":)");
    w.string(r.message.owner);
    w.raw(R"(,"owner_source_locale":)");
    w.string(r.message.owner_source_locale);
    w.raw(R"(,"selected_layer":)");
    w.string(r.message.selected_layer);
    w.raw(R"(,"selected_path":)");
    w.string(r.message.selected_path);
    w.raw(R"(,"used_fallback":)");
    w.boolean(r.message.used_fallback);
    w.raw('}');
    return out;
}

}  // namespace zelto::i18n
