// Link units: the JSON document that carries a request's parsed catalogs so
// that another package's compile links them without their sources. Here are
// its records, the writer, the content revision and the position layout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "i18n/analysis/parsed_catalog.hpp"
#include "i18n/compiler/compiler_state.hpp"
#include "i18n/compiler/request.hpp"
#include "i18n/error.hpp"

namespace zelto::i18n::linkunit {

inline constexpr std::string_view link_unit_compiler_version = "0.1.0";

struct LinkCatalog {
    std::string path;
    std::string package;
    std::string locale;
    std::string source_digest;
    std::string diagnostic_layout;
    MissingParamTypePolicy missing_param_type = MissingParamTypePolicy::warning;
    // Shared with the compiler's cache (when built) or owned (when read).
    std::shared_ptr<const analysis::ParsedCatalog> parsed;
};

struct LinkUnit {
    std::uint32_t schema_version = 1;
    std::string compiler_version{link_unit_compiler_version};
    std::string revision;
    std::vector<PackageSpec> packages;
    std::vector<LinkCatalog> catalogs;
};

// The source with every character replaced by a placeholder of the same UTF-8
// length (line feeds and carriage returns kept), so lines and columns computed
// on it equal those of the source. Bytes of broken UTF-8 count as one each.
[[nodiscard]] std::string diagnostic_layout(std::string_view source);

// Compact JSON of the whole document. Fails when the text would nest deeper
// than the JSON reader accepts, since such a unit could never be read back.
[[nodiscard]] expected<std::string, I18nError> write_link_unit_json(const LinkUnit& unit);

// Reads one document; the tree is checked for its shape only.
[[nodiscard]] expected<LinkUnit, platform::json::Error> read_link_unit_json(std::string_view text);

// SHA-256 (lower-case hex) of ["0.1.0",[packages...],[catalogs...]] written
// by the document writer.
[[nodiscard]] expected<std::string, I18nError> link_unit_revision(const std::vector<PackageSpec>& packages,
                                                                  const std::vector<LinkCatalog>& catalogs);

// Reads and checks each unit in order (the first failure ends it), appends
// its packages to `packages` and returns its catalogs, ready for linking
// under the unit's layer and precedence.
[[nodiscard]] expected<std::vector<CheckedCatalog>, I18nError> take_in_link_units(
    std::vector<LinkUnitInput> inputs, std::vector<PackageSpec>& packages);

// The link unit of `request`, whose catalogs were just compiled on `state`:
// its catalogs in catalog-key order, taken from the cache. A catalog without
// an entry, or whose entry was parsed from another source (two catalogs of
// the request under one key), fails with I18N_LINK_UNIT_CACHE.
[[nodiscard]] expected<std::string, I18nError> build_link_unit_json(const CompileRequest& request,
                                                                    const CompilerState& state);

}  // namespace zelto::i18n::linkunit
