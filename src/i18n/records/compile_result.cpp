/*
 * Writes a compile result as a JSON document, reads it back, and takes the digest of its semantic
 * contents. One path writes a finished result and then searches the text for its stats value. The
 * signing path notes offsets as it writes, digests ranges of its own text and puts the revision
 * over a placeholder. Both return a WrittenResult, whose offsets belong to exactly that text and
 * let other counters be spliced in later.
 */
#include "i18n/records/compile_result.hpp"

#include "i18n/common.hpp"
#include "i18n/records/revision.hpp"

namespace zelto::i18n {

namespace json = platform::json;

zelto::Result<CompileResult, json::Error> read_compile_result_json(std::string_view text) {
    return json::read_json<CompileResult>(text);
}

void write_compile_result_json(const CompileResult& result, std::string& out) {
    // The hint only spares reallocations; a low guess costs time, not correctness. The sixteenth
    // leaves room for escapes: a 1600-byte text in locale "en" adds 2 + 1600 + 100.
    std::size_t hint = 1024 + manifest_size_hint(result.manifest) + source_maps_size_hint(result.source_maps) +
                       result.diagnostics.size() * 200;
    for (const auto& [locale, text] : result.artifacts) hint += locale.size() + text.size() + text.size() / 16;
    out.reserve(out.size() + hint);
    json::write_json(out, result);
}

WrittenResult write_compile_result(const CompileResult& result) {
    WrittenResult out;
    write_compile_result_json(result, out.text);
    // The stats member stands between the source maps and the formats. A JSON
    // string never holds an unescaped quote, so the member's text is found
    // only where the member itself stands.
    const std::string stats = json::to_json(result.stats);
    const std::string member = ",\"stats\":" + stats + ",\"formats\":";
    const std::size_t at = out.text.rfind(member);
    if (at == std::string::npos) return out;
    out.has_stats_place = true;
    // The first brace in `member` follows the nine characters `,"stats":`, so a match at 500 puts
    // the value at 509.
    out.stats_begin = at + member.find('{');
    out.stats_end = out.stats_begin + stats.size();
    return out;
}

WrittenResult write_signed_compile_result(CompileResult& result, const ManifestWriter* manifest_writer) {
    const SemanticSources sources{result.compiler_version, result.artifacts,   result.manifest,
                                  result.source_maps,      result.diagnostics, result.formats,
                                  result.formats_revision, manifest_writer};
    WrittenResult out;
    std::string& text = out.text;
    text.reserve(semantic_members_room(sources) + 1024);
    json::Writer w(text);
    // Slots follow the semantic order, in which diagnostics are 3 and formats 4, although the
    // document puts formats first. Offsets are kept because `text` may move as it grows.
    std::array<std::pair<std::size_t, std::size_t>, 5> members{};
    auto copy = [&](std::size_t k) {
        members[k].first = text.size();
        write_semantic_member(sources, k, text);
        members[k].second = text.size();
    };
    w.raw("{\"schema_version\":");
    w.integer(result.schema_version);
    w.raw(",\"compiler_version\":");
    w.string(result.compiler_version);
    // Sixty-four hexadecimal digits, set once the members are written.
    w.raw(",\"revision\":\"");
    const std::size_t revision_at = text.size();
    text.append(64, '0');
    w.raw("\",\"artifacts\":");
    copy(0);
    w.raw(",\"manifest\":");
    copy(1);
    w.raw(",\"source_maps\":");
    copy(2);
    w.raw(",\"stats\":");
    out.has_stats_place = true;
    out.stats_begin = text.size();
    w.raw(json::to_json(result.stats));
    out.stats_end = text.size();
    w.raw(",\"formats\":");
    copy(4);
    w.raw(",\"formats_revision\":");
    w.string(result.formats_revision);
    w.raw(",\"diagnostics\":");
    copy(3);
    w.raw('}');
    // Needs all five ranges filled. Neither the placeholder nor the stats lie in a range.
    result.revision = semantic_members_revision(sources, text, members);
    // The offsets stay true only because the digest is as long as the 64 zeros it replaces.
    text.replace(revision_at, result.revision.size(), result.revision);
    return out;
}

// Call only when has_stats_place is true, as the offsets are otherwise both zero. They do not
// carry over to the returned text, whose stats may differ in length.
std::string WrittenResult::with_stats(const CompileStats& stats) const {
    const std::string written = json::to_json(stats);
    std::string out;
    out.reserve(text.size() - (stats_end - stats_begin) + written.size());
    out.append(text, 0, stats_begin).append(written).append(text, stats_end);
    return out;
}

std::string semantic_revision(const CompileResult& result, const ManifestWriter* manifest_writer) {
    // The stats are not passed on, so results that differ only in counters share a revision.
    return sha256_hex(write_semantic_contents_json({result.compiler_version, result.artifacts, result.manifest,
                                                    result.source_maps, result.diagnostics, result.formats,
                                                    result.formats_revision, manifest_writer}));
}

}  // namespace zelto::i18n
