// The compile request: its records, their JSON reading (strict records, object
// or array form) and the cache key of one catalog. Reading judges only the
// shape of the document; the compile driver judges the values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/link/checked_catalog.hpp"
#include "i18n/link/linked_graph.hpp"
#include "i18n/records/format_registry.hpp"
#include "platform/json/record.hpp"

namespace zelto::i18n {

constexpr auto json_enum(platform::json::For<MissingParamTypePolicy>) {
    return platform::json::enumeration<MissingParamTypePolicy>("ignore", "warning", "error");
}

constexpr auto json_record(platform::json::For<PackageSpec>) {
    namespace json = platform::json;
    using P = PackageSpec;
    return json::record<P>("PackageSpec", json::strict, json::field("name", &P::name),
                           json::field("source_locale", &P::source_locale),
                           json::field("exports", &P::exports, json::defaulted));
}

// One authored catalog of a request, with its Fluent source.
struct CatalogSpec {
    std::string path;
    std::string package;
    std::string layer;
    std::int32_t precedence = 0;
    std::string locale;
    std::string source;
    MissingParamTypePolicy missing_param_type = MissingParamTypePolicy::warning;

    [[nodiscard]] CatalogHead head() const {
        return CatalogHead{path, package, layer, locale, precedence, missing_param_type};
    }
    friend bool operator==(const CatalogSpec&, const CatalogSpec&) = default;
};

constexpr auto json_record(platform::json::For<CatalogSpec>) {
    namespace json = platform::json;
    using C = CatalogSpec;
    return json::record<C>("CatalogSpec", json::strict, json::field("path", &C::path),
                           json::field("package", &C::package), json::field("layer", &C::layer),
                           json::field("precedence", &C::precedence), json::field("locale", &C::locale),
                           json::field("source", &C::source),
                           json::field("missing_param_type", &C::missing_param_type, json::defaulted));
}

// A link unit named by a request; its document is read by the driver.
struct LinkUnitInput {
    std::string artifact_json;
    std::string layer;
    std::int32_t precedence = 0;
    friend bool operator==(const LinkUnitInput&, const LinkUnitInput&) = default;
};

constexpr auto json_record(platform::json::For<LinkUnitInput>) {
    namespace json = platform::json;
    using L = LinkUnitInput;
    return json::record<L>("LinkUnitInput", json::strict, json::field("artifact_json", &L::artifact_json),
                           json::field("layer", &L::layer), json::field("precedence", &L::precedence));
}

struct CompileRequest {
    std::uint32_t schema_version = 0;
    std::vector<std::string> active_locales;
    FallbackMap fallbacks;
    std::vector<PackageSpec> packages;
    std::vector<CatalogSpec> catalogs;
    std::vector<LinkUnitInput> link_units;
    FormatRegistrySpec formats;
    friend bool operator==(const CompileRequest&, const CompileRequest&) = default;
};

constexpr auto json_record(platform::json::For<CompileRequest>) {
    namespace json = platform::json;
    using R = CompileRequest;
    constexpr auto d = json::defaulted;
    return json::record<R>("CompileRequest", json::strict, json::field("schema_version", &R::schema_version),
                           json::field("active_locales", &R::active_locales),
                           json::field("fallbacks", &R::fallbacks, d), json::field("packages", &R::packages),
                           json::field("catalogs", &R::catalogs), json::field("link_units", &R::link_units, d),
                           json::field("formats", &R::formats, d));
}

// The request, or I18N_REQUEST_JSON "invalid compile request: {}" with the
// reader's message and position. Needs no compiler state.
[[nodiscard]] expected<CompileRequest, I18nError> read_compile_request(std::string_view request_json);

// "v1", then NUL and each of package, layer, precedence (signed decimal),
// locale, path. Keys compare as unsigned bytes, shorter first on a prefix,
// which is std::string's own order.
[[nodiscard]] std::string catalog_key(const CatalogHead& catalog);

}  // namespace zelto::i18n
