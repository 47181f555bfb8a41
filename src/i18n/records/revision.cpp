#include "i18n/records/revision.hpp"

#include "base/format.hpp"
#include "i18n/locale_direction.hpp"
#include "platform/cldr/locale.hpp"

namespace zelto::i18n {

namespace json = platform::json;
namespace cldr = platform::cldr;

SemanticContents write_semantic_contents(std::string_view compiler_version,
                                         const std::map<std::string, std::string>& artifacts,
                                         const Manifest& manifest, const std::vector<SourceMapEntry>& source_maps,
                                         const std::vector<CompilerDiagnostic>& diagnostics,
                                         const FormatRegistrySpec& formats, std::string_view formats_revision,
                                         const ManifestWriter* manifest_writer) {
    SemanticContents out;
    std::string& text = out.text;
    // Room for the usual text at once instead of growing through ~12 MB:
    // texts as they stand plus a little for escapes, a typical record size
    // for the rest.
    std::size_t room = 4096 + 384 * source_maps.size();
    for (const auto& [locale, artifact] : artifacts) room += artifact.size() + artifact.size() / 16;
    if (manifest_writer) room += manifest_writer->size;
    else for (const auto& [locale, outputs] : manifest) room += 512 * outputs.size();
    text.reserve(room);
    json::Writer w(text);
    auto member = [&](std::size_t k, auto&& write) {
        w.raw(',');
        out.members[k].first = text.size();
        write();
        out.members[k].second = text.size();
    };
    w.raw('[');
    w.string(compiler_version);
    member(0, [&] { write_string_map_json(artifacts, text); });
    member(1, [&] {
        if (manifest_writer) manifest_writer->write(text);
        else write_manifest_json(manifest, text);
    });
    member(2, [&] { write_source_maps_json(source_maps, text); });
    member(3, [&] { write_diagnostics_json(diagnostics, text); });
    member(4, [&] { write_format_registry_json(formats, text); });
    w.raw(',');
    w.string(formats_revision);
    w.raw(']');
    return out;
}

std::string write_semantic_contents_json(std::string_view compiler_version,
                                         const std::map<std::string, std::string>& artifacts,
                                         const Manifest& manifest, const std::vector<SourceMapEntry>& source_maps,
                                         const std::vector<CompilerDiagnostic>& diagnostics,
                                         const FormatRegistrySpec& formats, std::string_view formats_revision) {
    return write_semantic_contents(compiler_version, artifacts, manifest, source_maps, diagnostics, formats,
                                   formats_revision)
        .text;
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
