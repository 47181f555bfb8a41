#include "i18n/records/manifest.hpp"

namespace zelto::i18n {

namespace json = platform::json;

void write_manifest_json(const Manifest& manifest, std::string& out) { json::write_json(out, manifest); }

bool read_manifest_json(json::Reader& r, Manifest& out) { return json::read_value(r, out); }

bool read_interface_json(json::Reader& r, Interface& out) { return json::read_value(r, out); }

bool read_declarations_json(json::Reader& r, std::vector<ParameterDeclarationMetadata>& out) {
    return json::read_value(r, out);
}

Contract contract_from_interface(const Interface& interface) {
    Contract out;
    for (const auto& [name, meta] : interface) out.emplace_hint(out.end(), name, meta.type_name);
    return out;
}

void write_string_map_json(const std::map<std::string, std::string>& map, std::string& out) {
    json::write_json(out, map);
}

}  // namespace zelto::i18n
