// The semantic contents whose digest is a compile result's revision, and the
// test that a locale text is already canonical.
#pragma once

#include <map>
#include <string>
#include <string_view>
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

// Nothing when `locale` is a locale identifier written in its canonical form;
// else I18N_LOCALE_INVALID or I18N_LOCALE_NONCANONICAL, the message beginning
// with `label`.
[[nodiscard]] zelto::expected<void, I18nError> check_canonical_locale(std::string_view locale,
                                                                      std::string_view label);

}  // namespace zelto::i18n
