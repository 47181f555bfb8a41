// The compile result document: its ten top-level members, read in object or
// array form (undeclared keys skipped) and written compactly in table order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "i18n/records/diagnostics.hpp"
#include "i18n/records/format_registry.hpp"
#include "i18n/records/manifest.hpp"
#include "i18n/records/revision.hpp"
#include "i18n/records/source_map.hpp"

namespace zelto::platform::fluent {
struct Resource;
}

namespace zelto::i18n {

// A compiled text in parts, each parsed, as the compile that wrote it lowered
// them: per bundle locale, every line of the text is the one entry of its id in
// exactly one part. Held in memory only, beside the result, so that a runtime
// builds its bundles without parsing the texts again.
using BundleParts =
    std::map<std::string, std::vector<std::shared_ptr<const platform::fluent::Resource>>, std::less<>>;

inline constexpr std::uint32_t compiled_schema_version = 1;
inline constexpr std::string_view compiler_version = "0.1.0";

struct CompileResult {
    std::uint32_t schema_version = compiled_schema_version;
    std::string compiler_version;
    std::string revision;
    std::map<std::string, std::string> artifacts;  // bundle locale to compiled Fluent text
    Manifest manifest;
    std::vector<SourceMapEntry> source_maps;
    CompileStats stats;
    FormatRegistrySpec formats;
    std::string formats_revision;
    std::vector<CompilerDiagnostic> diagnostics;
    friend bool operator==(const CompileResult&, const CompileResult&) = default;
};

constexpr auto json_record(platform::json::For<CompileResult>) {
    namespace json = platform::json;
    using C = CompileResult;
    return json::record<C>("CompileResult", json::lenient, json::field("schema_version", &C::schema_version),
                           json::field("compiler_version", &C::compiler_version),
                           json::field("revision", &C::revision), json::field("artifacts", &C::artifacts),
                           json::field("manifest", &C::manifest), json::field("source_maps", &C::source_maps),
                           json::field("stats", &C::stats), json::field("formats", &C::formats),
                           json::field("formats_revision", &C::formats_revision),
                           json::field("diagnostics", &C::diagnostics));
}

// The whole document: the record with nothing but white space around it.
[[nodiscard]] zelto::Result<CompileResult, platform::json::Error> read_compile_result_json(std::string_view text);
// Appends the compact document. Cannot fail.
void write_compile_result_json(const CompileResult& result, std::string& out);

// A document written by write_compile_result_json, with the place of its
// stats value, so that the same result can be written again with other
// counters without writing the rest.
struct WrittenResult {
    std::string text;
    bool has_stats_place = false;  // always, for a document written here
    std::size_t stats_begin = 0;
    std::size_t stats_end = 0;

    // The document with `stats` in place of its own.
    [[nodiscard]] std::string with_stats(const CompileStats& stats) const;
};
[[nodiscard]] WrittenResult write_compile_result(const CompileResult& result);
// The same document for a result whose revision is not yet taken: the
// semantic contents are written once, as members of the document, and the
// revision, the digest of those members in the semantic contents' order, is
// set in `result` and in the document.
[[nodiscard]] WrittenResult write_signed_compile_result(CompileResult& result,
                                                        const ManifestWriter* manifest_writer = nullptr);

// The revision of the result's semantic contents (its `revision` member is
// not read); `manifest_writer`, when given, writes the manifest's text.
[[nodiscard]] std::string semantic_revision(const CompileResult& result,
                                            const ManifestWriter* manifest_writer = nullptr);

}  // namespace zelto::i18n
