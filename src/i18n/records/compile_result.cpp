#include "i18n/records/compile_result.hpp"

#include "i18n/common.hpp"
#include "i18n/records/revision.hpp"

namespace zelto::i18n {

namespace json = platform::json;

zelto::Result<CompileResult, json::Error> read_compile_result_json(std::string_view text) {
    return json::read_json<CompileResult>(text);
}

void write_compile_result_json(const CompileResult& result, std::string& out) { json::write_json(out, result); }

std::string semantic_revision(const CompileResult& result) {
    return sha256_hex(write_semantic_contents_json(result.compiler_version, result.artifacts, result.manifest,
                                                   result.source_maps, result.diagnostics, result.formats,
                                                   result.formats_revision));
}

}  // namespace zelto::i18n
