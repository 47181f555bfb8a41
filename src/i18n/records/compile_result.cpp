#include "i18n/records/compile_result.hpp"

#include "i18n/common.hpp"
#include "i18n/records/revision.hpp"

namespace zelto::i18n {

namespace json = platform::json;

zelto::Result<CompileResult, json::Error> read_compile_result_json(std::string_view text) {
    return json::read_json<CompileResult>(text);
}

void write_compile_result_json(const CompileResult& result, std::string& out) {
    std::size_t hint = 1024 + manifest_size_hint(result.manifest) + source_maps_size_hint(result.source_maps) +
                       result.diagnostics.size() * 200;
    for (const auto& [locale, text] : result.artifacts) hint += locale.size() + text.size() + text.size() / 16;
    out.reserve(out.size() + hint);
    json::write_json(out, result);
}

std::string semantic_revision(const CompileResult& result) {
    return sha256_hex(write_semantic_contents_json(result.compiler_version, result.artifacts, result.manifest,
                                                   result.source_maps, result.diagnostics, result.formats,
                                                   result.formats_revision));
}

}  // namespace zelto::i18n
