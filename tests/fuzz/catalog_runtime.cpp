// Fuzzes building a compiled catalog's runtime: the first byte chooses between
// the text as it is and the text read as a compile result, given matching
// revisions and written again (so the manifest checks, the Fluent parser and
// the bundles are reached); a result so read also builds a runtime from its
// records, which must agree with the one read from the text. A runtime that
// builds resolves each of its outputs, which must give what the Fluent
// resolver gives for the same values (a text, or an I18N_FORMAT failure where
// it reports errors), and writes a browser artifact; nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/records/compile_result.hpp"
#include "i18n/runtime/browser_artifact.hpp"
#include "i18n/runtime/catalog_runtime.hpp"

using namespace zelto::i18n;

namespace {

std::string_view wire_type(std::string_view source_type) {
    if (source_type == "int") return "int";
    if (source_type == "Decimal") return "decimal";
    if (source_type == "Slot") return "slot";
    if (source_type == "datetime") return "datetime";
    return "str";
}

// The message resolved by the Fluent resolver with every argument `value`.
void same_as_resolver(const CatalogRuntime& rt, const ManifestEntry& entry, std::string_view value,
                      const zelto::expected<ResolvedMessage, I18nError>& resolved) {
    if (!resolved && resolved.error().code != "I18N_FORMAT") return;  // refused before formatting
    const MessageBundle& bundle = *rt.bundles().at(entry.bundle_locale).bundle;
    const zelto::platform::fluent::Message* message = bundle.get_message(entry.internal_id);
    if (!message || !message->value) __builtin_trap();
    zelto::platform::fluent::Args args;
    for (const auto& [name, type] : entry.contract) args.set(name, zelto::platform::fluent::Value::string(std::string(value)));
    std::vector<zelto::platform::fluent::ResolverError> errors;
    const std::string text = bundle.format_pattern(*message->value, &args, errors);
    if (resolved.has_value() != errors.empty()) __builtin_trap();
    if (resolved && resolved->text != text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The value every argument takes, by the bits of the first byte above the lowest.
    static constexpr std::string_view values[] = {"1", "0", "2.50", "1000", "__ZELTO_SLOT_x__", "abc", "-0", "7"};
    const std::string_view value = values[(data[0] >> 1) % std::size(values)];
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
                args += zelto::platform::json::to_json(name) + ":[\"" + std::string(wire_type(type)) + "\"," +
                        zelto::platform::json::to_json(std::string(value)) + "]";
            }
            args += '}';
            auto resolved = rt->resolve(locale, output, args);
            same_as_resolver(*rt, *entry, value, resolved);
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
