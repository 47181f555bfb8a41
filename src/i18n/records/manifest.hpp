// The manifest of a compile result: per locale and public output, which
// compiled message serves it, who owns it and which parameters it takes.
// Records are declared once below; readers and writers follow the tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.hpp"

namespace zelto::i18n {

struct ParameterDeclarationMetadata {
    std::string path;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::optional<std::string> description;
    bool annotated = false;
    friend bool operator==(const ParameterDeclarationMetadata&, const ParameterDeclarationMetadata&) = default;
};

struct ParameterMetadata {
    std::string type_name;
    bool direct = false;
    std::vector<ParameterDeclarationMetadata> declarations;
    friend bool operator==(const ParameterMetadata&, const ParameterMetadata&) = default;
};

// Parameter name (without "$") to its metadata, in byte order of the names.
using Interface = std::map<std::string, ParameterMetadata>;
// Parameter name to type name.
using Contract = std::map<std::string, std::string>;

struct ManifestEntry {
    std::string owner;
    std::string owner_source_locale;
    std::string definition_path;
    std::uint64_t definition_start = 0;
    std::uint64_t definition_end = 0;
    std::uint64_t definition_line = 0;
    std::uint64_t definition_column = 0;
    std::string bundle_locale;
    std::string internal_id;
    Contract contract;
    Interface interface;
    std::string selected_layer;
    std::string selected_path;
    friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

// A manifest entry held shared and immutable: a compile's result, the work it
// keeps for the next compile and the runtime built from it hold one entry
// instead of a copy each. Reads as the entry; compares by value.
class SharedEntry {
public:
    SharedEntry();
    SharedEntry(ManifestEntry entry) : entry_(std::make_shared<const ManifestEntry>(std::move(entry))) {}

    const ManifestEntry& operator*() const noexcept { return *entry_; }
    const ManifestEntry* operator->() const noexcept { return entry_.get(); }
    operator const ManifestEntry&() const noexcept { return *entry_; }
    [[nodiscard]] const ManifestEntry* get() const noexcept { return entry_.get(); }
    // The entry to change: a copy of its own first when others hold it.
    [[nodiscard]] ManifestEntry& edit();

    friend bool operator==(const SharedEntry& a, const SharedEntry& b) noexcept {
        return a.entry_ == b.entry_ || *a.entry_ == *b.entry_;
    }

private:
    std::shared_ptr<const ManifestEntry> entry_;
};

// Locale to output id text to entry; both levels in byte order of the keys.
using Manifest = std::map<std::string, std::map<std::string, SharedEntry>>;

constexpr auto json_record(platform::json::For<ParameterDeclarationMetadata>) {
    namespace json = platform::json;
    using D = ParameterDeclarationMetadata;
    return json::record<D>("ParameterDeclarationMetadata", json::lenient, json::field("path", &D::path),
                           json::field("start", &D::start), json::field("end", &D::end),
                           json::field("line", &D::line), json::field("column", &D::column),
                           json::field("description", &D::description), json::field("annotated", &D::annotated));
}

constexpr auto json_record(platform::json::For<ParameterMetadata>) {
    namespace json = platform::json;
    using P = ParameterMetadata;
    return json::record<P>("ParameterMetadata", json::lenient, json::field("type_name", &P::type_name),
                           json::field("direct", &P::direct), json::field("declarations", &P::declarations));
}

constexpr auto json_record(platform::json::For<ManifestEntry>) {
    namespace json = platform::json;
    using M = ManifestEntry;
    return json::record<M>(
        "ManifestEntry", json::lenient, json::field("owner", &M::owner),
        json::field("owner_source_locale", &M::owner_source_locale),
        json::field("definition_path", &M::definition_path), json::field("definition_start", &M::definition_start),
        json::field("definition_end", &M::definition_end), json::field("definition_line", &M::definition_line),
        json::field("definition_column", &M::definition_column), json::field("bundle_locale", &M::bundle_locale),
        json::field("internal_id", &M::internal_id), json::field("contract", &M::contract),
        json::field("interface", &M::interface), json::field("selected_layer", &M::selected_layer),
        json::field("selected_path", &M::selected_path));
}

[[nodiscard]] bool json_read(platform::json::For<SharedEntry>, platform::json::Reader& r, SharedEntry& v);
void json_write(platform::json::For<SharedEntry>, platform::json::Writer& w, const SharedEntry& v);

// About the length of the manifest's written text, for reserving it.
[[nodiscard]] std::size_t manifest_size_hint(const Manifest& manifest);
// Appends the compact text of the manifest. Cannot fail.
void write_manifest_json(const Manifest& manifest, std::string& out);
// Appends one member of a locale's object in the manifest's text: the output
// id as a key, then the entry.
void write_manifest_member_json(std::string_view output, const ManifestEntry& entry, std::string& out);
// Reads the value at the reader's position; false with the reader's error set.
[[nodiscard]] bool read_manifest_json(platform::json::Reader& r, Manifest& out);
[[nodiscard]] bool read_interface_json(platform::json::Reader& r, Interface& out);
[[nodiscard]] bool read_declarations_json(platform::json::Reader& r, std::vector<ParameterDeclarationMetadata>& out);

// Each parameter's name to its type name.
[[nodiscard]] Contract contract_from_interface(const Interface& interface);

// Appends a map of texts as an object of string members in key order (the
// compile result's artifacts, a manifest entry's contract).
void write_string_map_json(const std::map<std::string, std::string>& map, std::string& out);

}  // namespace zelto::i18n
