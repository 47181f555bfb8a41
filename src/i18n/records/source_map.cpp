#include "i18n/records/source_map.hpp"

namespace zelto::i18n {

namespace json = platform::json;

void write_source_maps_json(const std::vector<SourceMapEntry>& entries, std::string& out) {
    json::write_json(out, entries);
}

bool read_source_maps_json(json::Reader& r, std::vector<SourceMapEntry>& out) { return json::read_value(r, out); }

}  // namespace zelto::i18n
