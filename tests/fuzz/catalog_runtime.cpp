// Fuzzes building a compiled catalog's runtime: the first byte chooses between
// the text as it is and the text read as a compile result, given matching
// revisions and written again (so the manifest checks, the Fluent parser and
// the bundles are reached); a result so read also builds a runtime from its
// records, which must agree with the one read from the text. A runtime that
// builds resolves each of its outputs and writes a browser artifact; nothing
// may crash or hang.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/records/compile_result.hpp"
#include "i18n/runtime/browser_artifact.hpp"
#include "i18n/runtime/catalog_runtime.hpp"

using namespace zelto::i18n;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::optional<CompileResult> records;
    if (data[0] & 1) {
        auto read = read_compile_result_json(text);
        if (!read) return 0;
        CompileResult& r = *read;
        r.schema_version = 1;
        r.compiler_version = "0.1.0";
        auto checked = check_format_registry(r.formats);
        if (!checked) return 0;
        r.formats_revision = checked->formats_revision;
        r.revision = semantic_revision(r);
        text.clear();
        write_compile_result_json(r, text);
        records = std::move(r);
    }
    auto rt = CatalogRuntime::from_artifact_json(text);
    std::optional<zelto::expected<CatalogRuntime, I18nError>> from_records;
    if (records) {
        from_records.emplace(CatalogRuntime::from_compile_result(std::move(*records)));
        if (from_records->has_value() != rt.has_value()) __builtin_trap();
        if (!rt && from_records->error().code != rt.error().code) __builtin_trap();
    }
    if (!rt) {
        if (rt.error().code.empty() || rt.error().message.empty()) __builtin_trap();
        return 0;
    }
    for (const auto& [locale, outputs] : rt->manifest()) {
        std::string messages = "[[],[";
        bool first = true;
        for (const auto& [output, entry] : outputs) {
            std::string args = "{";
            for (const auto& [name, type] : entry->contract) {
                if (args.size() > 1) args += ',';
                args += zelto::platform::json::to_json(name) + R"(:["str","1"])";
            }
            args += '}';
            auto resolved = rt->resolve(locale, output, args);
            if (from_records) {
                auto again = (**from_records).resolve(locale, output, args);
                if (resolved.has_value() != again.has_value()) __builtin_trap();
                if (resolved ? *resolved != *again : resolved.error().code != again.error().code) __builtin_trap();
            }
            if (!first) messages += ',';
            first = false;
            messages += zelto::platform::json::to_json(output.substr(0, output.find('.')));
        }
        messages += "]]";
        (void)build_browser_artifact(*rt, locale, messages);
    }
    return 0;
}
