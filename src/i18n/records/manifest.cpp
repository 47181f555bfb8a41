/*
 * Turns manifests and their parts into compact JSON text and back, and keeps entries shared until
 * a holder edits one. Reading and writing go through the json record tables, with SharedEntry
 * hooked in so that its text is that of the plain entry. A manifest is written after one
 * reservation sized by manifest_size_hint; the estimate affects allocation only, not the text.
 */
#include "i18n/records/manifest.hpp"

namespace zelto::i18n {

namespace json = platform::json;

// One empty entry serves every default-made one.
SharedEntry::SharedEntry() {
    static const std::shared_ptr<const ManifestEntry> empty = std::make_shared<const ManifestEntry>();
    entry_ = empty;
}

ManifestEntry& SharedEntry::edit() {
    // The static in the default constructor counts as a holder, so a default-made entry has a use
    // count of at least two and is copied here before the caller can change it.
    if (entry_.use_count() != 1) entry_ = std::make_shared<const ManifestEntry>(*entry_);
    return const_cast<ManifestEntry&>(*entry_);
}

bool json_read(json::For<SharedEntry>, json::Reader& r, SharedEntry& v) {
    // Reading into a local leaves v as it was on failure. On success v gets a fresh entry, so
    // other holders of its old one see no change.
    ManifestEntry entry;
    if (!json::read_value(r, entry)) return false;
    v = SharedEntry(std::move(entry));
    return true;
}

void json_write(json::For<SharedEntry>, json::Writer& w, const SharedEntry& v) { json::write_value(w, *v); }

std::size_t manifest_size_hint(const Manifest& manifest) {
    // Keys, punctuation and integers of one record, as written; texts are
    // counted by their length (escapes aside).
    constexpr std::size_t entry_fixed = 330;
    constexpr std::size_t parameter_fixed = 60;
    constexpr std::size_t declaration_fixed = 110;
    std::size_t n = 2;
    for (const auto& [locale, outputs] : manifest) {
        n += locale.size() + 5;
        for (const auto& [output, shared] : outputs) {
            const ManifestEntry& e = *shared;
            n += output.size() + entry_fixed + e.owner.size() + e.owner_source_locale.size() +
                 e.definition_path.size() + e.bundle_locale.size() + e.internal_id.size() + e.selected_layer.size() +
                 e.selected_path.size();
            // Four quotes, a colon and a comma make the 6: "count":"number", takes 5 + 6 + 6 = 17
            // bytes.
            for (const auto& [name, type] : e.contract) n += name.size() + type.size() + 6;
            for (const auto& [name, p] : e.interface) {
                n += name.size() + parameter_fixed + p.type_name.size();
                for (const auto& d : p.declarations)
                    n += declaration_fixed + d.path.size() + (d.description ? d.description->size() : 0);
            }
        }
    }
    return n;
}

void write_manifest_json(const Manifest& manifest, std::string& out) {
    // One allocation instead of a chain of doublings, each copying the text.
    out.reserve(out.size() + manifest_size_hint(manifest));
    json::write_json(out, manifest);
}

void write_manifest_member_json(std::string_view output, const ManifestEntry& entry, std::string& out) {
    json::Writer w(out);
    // The braces of the enclosing object are left to the caller.
    w.key(output);
    json::write_value(w, entry);
}

bool read_manifest_json(json::Reader& r, Manifest& out) { return json::read_value(r, out); }

bool read_interface_json(json::Reader& r, Interface& out) { return json::read_value(r, out); }

bool read_declarations_json(json::Reader& r, std::vector<ParameterDeclarationMetadata>& out) {
    return json::read_value(r, out);
}

Contract contract_from_interface(const Interface& interface) {
    Contract out;
    // Both maps order names alike, so each pair belongs at the end and the hint spares a tree
    // search.
    for (const auto& [name, meta] : interface) out.emplace_hint(out.end(), name, meta.type_name);
    return out;
}

void write_string_map_json(const std::map<std::string, std::string>& map, std::string& out) {
    json::write_json(out, map);
}

}  // namespace zelto::i18n
