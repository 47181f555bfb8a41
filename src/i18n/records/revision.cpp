/*
 * Builds the JSON array that identifies a compile result and derives the revision from its SHA-256
 * digest. The array can be written whole, or its digest can be taken in pieces from members
 * already written elsewhere. Both ways share the opening, the closing and write_semantic_member,
 * and must yield the same bytes, commas included. A separate check refuses locale texts that are
 * not in canonical form.
 */
#include "i18n/records/revision.hpp"

#include "base/format.hpp"
#include "i18n/locale_direction.hpp"
#include "platform/cldr/locale.hpp"
#include "platform/digest/sha256.hpp"

namespace zelto::i18n {

namespace json = platform::json;
namespace cldr = platform::cldr;

namespace {

// What the semantic contents hold around their five members.
void write_opening(json::Writer& w, std::string_view compiler_version) {
    w.raw('[');
    w.string(compiler_version);
}

// The comma belongs here because each member is preceded by one and none is followed by one.
void write_closing(json::Writer& w, std::string_view formats_revision) {
    w.raw(',');
    w.string(formats_revision);
    w.raw(']');
}

}  // namespace

std::size_t semantic_members_room(const SemanticSources& s) {
    // Texts as they stand plus a little for escapes, a typical record size
    // for the rest.
    std::size_t room = 4096 + 384 * s.source_maps.size();
    // A sixteenth is added for escapes: 1600 bytes of artifact reserve 1700.
    for (const auto& [locale, artifact] : s.artifacts) room += artifact.size() + artifact.size() / 16;
    if (s.manifest_writer) room += s.manifest_writer->size;
    else for (const auto& [locale, outputs] : s.manifest) room += 512 * outputs.size();
    return room;
}

void write_semantic_member(const SemanticSources& s, std::size_t k, std::string& out) {
    switch (k) {
        case 0: write_string_map_json(s.artifacts, out); break;
        case 1:
            // A caller's writer must give the bytes write_manifest_json would, or equal contents
            // would get different revisions.
            if (s.manifest_writer) s.manifest_writer->write(out);
            else write_manifest_json(s.manifest, out);
            break;
        case 2: write_source_maps_json(s.source_maps, out); break;
        case 3: write_diagnostics_json(s.diagnostics, out); break;
        default: write_format_registry_json(s.formats, out); break;
    }
}

std::string semantic_members_revision(const SemanticSources& s, std::string_view text,
                                      const std::array<std::pair<std::size_t, std::size_t>, 5>& members) {
    platform::digest::Sha256Stream digest;
    std::string glue;
    json::Writer w(glue);
    write_opening(w, s.compiler_version);
    digest.update(glue);
    // Array index, not place in the text, sets the order: with members[0] = {50, 60} and
    // members[1] = {0, 50}, bytes 50 to 59 are hashed first. Each pair is a begin and an exclusive
    // end.
    for (const auto& [begin, end] : members) {
        digest.update(",");
        digest.update(text.substr(begin, end - begin));
    }
    // The writer goes on appending to glue, so without this the opening would be hashed a second
    // time.
    glue.clear();
    write_closing(w, s.formats_revision);
    digest.update(glue);
    return platform::digest::to_hex(digest.finish());
}

std::string write_semantic_contents_json(const SemanticSources& sources) {
    std::string text;
    text.reserve(semantic_members_room(sources) + 256);
    json::Writer w(text);
    write_opening(w, sources.compiler_version);
    for (std::size_t k = 0; k < 5; ++k) {
        w.raw(',');
        // This appends to text directly, between writes made through w, so the order of the calls
        // is the order of the bytes.
        write_semantic_member(sources, k, text);
    }
    write_closing(w, sources.formats_revision);
    return text;
}

std::string write_semantic_contents_json(std::string_view compiler_version,
                                         const std::map<std::string, std::string>& artifacts,
                                         const Manifest& manifest, const std::vector<SourceMapEntry>& source_maps,
                                         const std::vector<CompilerDiagnostic>& diagnostics,
                                         const FormatRegistrySpec& formats, std::string_view formats_revision) {
    // The braces fill SemanticSources in field order and leave manifest_writer null, so the
    // manifest is written the plain way.
    return write_semantic_contents_json(
        {compiler_version, artifacts, manifest, source_maps, diagnostics, formats, formats_revision});
}

zelto::expected<void, I18nError> check_canonical_locale(std::string_view locale, std::string_view label) {
    auto parsed = cldr::parse_locale(locale);
    if (!parsed)
        return zelto::unexpected(I18nError::make(
            "I18N_LOCALE_INVALID",
            base::format("{} contains invalid locale {}: {}", label, quoted_form(locale), cldr::describe(parsed.error()))));
    cldr::canonicalize(*parsed);
    const std::string canonical = cldr::write_locale(*parsed);
    // The text is compared, not corrected: if the canonical form is en-US, then en-us is refused
    // and the message names en-US.
    if (canonical != locale)
        return zelto::unexpected(I18nError::make("I18N_LOCALE_NONCANONICAL",
                                                 base::format("{} must use canonical locale {}, got {}", label,
                                                              quoted_form(canonical), quoted_form(locale))));
    return {};
}

}  // namespace zelto::i18n
