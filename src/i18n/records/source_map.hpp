// Source-map entries of a compile result: each generated operation's range in
// an authored catalog and in one locale's compiled Fluent text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/record.hpp"

namespace zelto::i18n {

struct SourceMapEntry {
    std::string output;
    std::string internal_id;
    std::string authored_path;
    std::uint64_t authored_start = 0;
    std::uint64_t authored_end = 0;
    std::uint64_t authored_line = 0;
    std::uint64_t authored_column = 0;
    std::string generated_locale;
    std::uint64_t generated_start = 0;
    std::uint64_t generated_end = 0;
    std::uint64_t generated_line = 0;
    std::uint64_t generated_column = 0;
    std::string kind;
    std::optional<std::string> detail;
    friend bool operator==(const SourceMapEntry&, const SourceMapEntry&) = default;
};

constexpr auto json_record(platform::json::For<SourceMapEntry>) {
    namespace json = platform::json;
    using S = SourceMapEntry;
    using U = json::AsUsize;
    return json::record<S>(
        "SourceMapEntry", json::lenient, json::field("output", &S::output),
        json::field("internal_id", &S::internal_id), json::field("authored_path", &S::authored_path),
        json::field<U>("authored_start", &S::authored_start), json::field<U>("authored_end", &S::authored_end),
        json::field<U>("authored_line", &S::authored_line), json::field<U>("authored_column", &S::authored_column),
        json::field("generated_locale", &S::generated_locale),
        json::field<U>("generated_start", &S::generated_start), json::field<U>("generated_end", &S::generated_end),
        json::field<U>("generated_line", &S::generated_line),
        json::field<U>("generated_column", &S::generated_column), json::field("kind", &S::kind),
        json::field("detail", &S::detail));
}

// About the length of the list's written text, for reserving it.
[[nodiscard]] std::size_t source_maps_size_hint(const std::vector<SourceMapEntry>& entries);
// Appends the list as one compact JSON array, in list order. Cannot fail.
void write_source_maps_json(const std::vector<SourceMapEntry>& entries, std::string& out);
// Reads the list at the reader's position, in document order.
[[nodiscard]] bool read_source_maps_json(platform::json::Reader& r, std::vector<SourceMapEntry>& out);

}  // namespace zelto::i18n
