/*
 * Writes and reads the source-map list through its json record table, reserving an estimated
 * length before writing so that a long list seldom regrows the string.
 */
#include "i18n/records/source_map.hpp"

namespace zelto::i18n {

namespace json = platform::json;

std::size_t source_maps_size_hint(const std::vector<SourceMapEntry>& entries) {
    // Keys, punctuation and integers of one entry as written.
    constexpr std::size_t entry_fixed = 330;
    // The 2 stands for the array's brackets.
    std::size_t n = 2;
    for (const SourceMapEntry& e : entries)
        n += entry_fixed + e.output.size() + e.internal_id.size() + e.authored_path.size() +
             e.generated_locale.size() + e.kind.size() + (e.detail ? e.detail->size() : 0);
    return n;
}

void write_source_maps_json(const std::vector<SourceMapEntry>& entries, std::string& out) {
    // Text already in out counts too, since reserve takes the total capacity.
    out.reserve(out.size() + source_maps_size_hint(entries));
    json::write_json(out, entries);
}

bool read_source_maps_json(json::Reader& r, std::vector<SourceMapEntry>& out) { return json::read_value(r, out); }

}  // namespace zelto::i18n
