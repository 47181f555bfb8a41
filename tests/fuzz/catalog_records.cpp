// Fuzzes the readers of the compile result's records (manifest, source maps,
// diagnostics, statistics, format registry and the whole result): no crash or
// sanitizer report, failures placed inside the text, and whatever reads is
// written, read and written again to the same bytes. Readable registries also
// pass through the registry check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/records/compile_result.hpp"
#include "i18n/records/revision.hpp"

namespace fz {

namespace json = zelto::platform::json;
using namespace zelto::i18n;

template <class T>
const T* check(std::string_view text, T& keep) {
    auto r = json::read_json<T>(text);
    if (!r) {
        const json::Error& e = r.error();
        if (e.line == 0 || e.message.empty() || e.column > text.size()) __builtin_trap();
        return nullptr;
    }
    std::string once = json::to_json(*r);
    auto again = json::read_json<T>(once);
    if (!again || !(*again == *r) || json::to_json(*again) != once) __builtin_trap();
    keep = std::move(*r);
    return &keep;
}

}  // namespace fz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fz;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Manifest manifest;
    (void)check(text, manifest);
    std::vector<SourceMapEntry> maps;
    (void)check(text, maps);
    std::vector<CompilerDiagnostic> diagnostics;
    (void)check(text, diagnostics);
    CompileStats stats;
    (void)check(text, stats);
    FormatRegistrySpec registry;
    if (check(text, registry)) {
        auto checked = check_format_registry(registry);
        if (checked && checked->registry != registry) __builtin_trap();
    }
    CompileResult result;
    if (check(text, result)) (void)semantic_revision(result);
    return 0;
}
