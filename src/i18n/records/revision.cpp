#include "i18n/records/revision.hpp"

#include "base/format.hpp"
#include "i18n/locale_direction.hpp"
#include "platform/cldr/locale.hpp"

namespace zelto::i18n {

namespace json = platform::json;
namespace cldr = platform::cldr;

std::string write_semantic_contents_json(std::string_view compiler_version,
                                         const std::map<std::string, std::string>& artifacts,
                                         const Manifest& manifest, const std::vector<SourceMapEntry>& source_maps,
                                         const std::vector<CompilerDiagnostic>& diagnostics,
                                         const FormatRegistrySpec& formats, std::string_view formats_revision) {
    std::string out;
    json::Writer w(out);
    w.raw('[');
    w.string(compiler_version);
    w.raw(',');
    write_string_map_json(artifacts, out);
    w.raw(',');
    write_manifest_json(manifest, out);
    w.raw(',');
    write_source_maps_json(source_maps, out);
    w.raw(',');
    write_diagnostics_json(diagnostics, out);
    w.raw(',');
    write_format_registry_json(formats, out);
    w.raw(',');
    w.string(formats_revision);
    w.raw(']');
    return out;
}

zelto::expected<void, I18nError> check_canonical_locale(std::string_view locale, std::string_view label) {
    auto parsed = cldr::parse_locale(locale);
    if (!parsed)
        return zelto::unexpected(I18nError::make(
            "I18N_LOCALE_INVALID",
            base::format("{} contains invalid locale {}: {}", label, quoted_form(locale), cldr::describe(parsed.error()))));
    cldr::canonicalize(*parsed);
    const std::string canonical = cldr::write_locale(*parsed);
    if (canonical != locale)
        return zelto::unexpected(I18nError::make("I18N_LOCALE_NONCANONICAL",
                                                 base::format("{} must use canonical locale {}, got {}", label,
                                                              quoted_form(canonical), quoted_form(locale))));
    return {};
}

}  // namespace zelto::i18n
