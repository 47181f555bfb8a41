// The semantic contents whose digest is a compile result's revision, and the
// test that a locale text is already canonical.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/records/diagnostics.hpp"
#include "i18n/records/format_registry.hpp"
#include "i18n/records/manifest.hpp"
#include "i18n/records/source_map.hpp"

namespace zelto::i18n {

// The compact seven-element array: compiler version, artifacts, manifest,
// source maps, diagnostics, format registry and its revision.
[[nodiscard]] std::string write_semantic_contents_json(std::string_view compiler_version,
                                                       const std::map<std::string, std::string>& artifacts,
                                                       const Manifest& manifest,
                                                       const std::vector<SourceMapEntry>& source_maps,
                                                       const std::vector<CompilerDiagnostic>& diagnostics,
                                                       const FormatRegistrySpec& formats,
                                                       std::string_view formats_revision);

// The manifest's text as write_manifest_json writes it, written by the
// caller in its own way (about `size` bytes).
struct ManifestWriter {
    std::size_t size = 0;
    std::function<void(std::string&)> write;
};
// `manifest_writer`, when given, writes the manifest's text in place of
// write_manifest_json.
struct SemanticSources {
    std::string_view compiler_version;
    const std::map<std::string, std::string>& artifacts;
    const Manifest& manifest;
    const std::vector<SourceMapEntry>& source_maps;
    const std::vector<CompilerDiagnostic>& diagnostics;
    const FormatRegistrySpec& formats;
    std::string_view formats_revision;
    const ManifestWriter* manifest_writer = nullptr;
};
// About the size of the five members' text, to reserve at once instead of
// growing through ~12 MB.
[[nodiscard]] std::size_t semantic_members_room(const SemanticSources& sources);
// The five members, in this order: artifacts, manifest, source maps,
// diagnostics and format registry. Appends member `k` to `out`.
void write_semantic_member(const SemanticSources& sources, std::size_t k, std::string& out);
// The revision of the semantic contents whose members stand at `members` of
// `text` (written there by write_semantic_member, in any order): the digest
// of the same bytes as write_semantic_contents_json writes, taken in pieces.
[[nodiscard]] std::string semantic_members_revision(const SemanticSources& sources, std::string_view text,
                                                    const std::array<std::pair<std::size_t, std::size_t>, 5>& members);
// The same text from its sources.
[[nodiscard]] std::string write_semantic_contents_json(const SemanticSources& sources);
// Nothing when `locale` is a locale identifier written in its canonical form;
// else I18N_LOCALE_INVALID or I18N_LOCALE_NONCANONICAL, the message beginning
// with `label`.
[[nodiscard]] zelto::expected<void, I18nError> check_canonical_locale(std::string_view locale,
                                                                      std::string_view label);

}  // namespace zelto::i18n
