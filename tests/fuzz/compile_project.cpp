// Fuzzes whole compiles: the input is split at NUL bytes into up to four
// catalogs (locales en, de, de-CH, en in turn; the first byte picks the
// fallbacks and policy). Each project is compiled twice on one state: a
// failure is an I18nError, a success compiles again to the same revision with
// every catalog reused (its document written while signed as afterwards), and
// its document builds a runtime. The same state
// then compiles an edit of the project (a message added to the first
// catalog), the project again, and edits of a value in the first and the last
// catalog (which keep the ids, so linking is done again in part) and the
// project again: every outcome on it, taken over in part from the compile
// before, is that of a state that lowers in one run, and the runtime of each
// result, made of the compile's parsed parts with the runtime before as its
// donor, formats every output as a runtime made of the result alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/compiler/compiler_state.hpp"
#include "i18n/runtime/catalog_runtime.hpp"

using namespace zelto::i18n;

namespace {

// The document without its counters, or the failure.
std::string outcome(const zelto::expected<CompileResult, I18nError>& r) {
    if (!r) return "error " + r.error().code + " " + r.error().message;
    CompileResult copy = *r;
    copy.stats = CompileStats{};
    std::string text;
    write_compile_result_json(copy, text);
    return text;
}

// Every output of `rt` resolved with each argument a value of its wire type:
// the texts, or the failures' codes.
std::string resolutions(const CatalogRuntime& rt) {
    std::string out;
    for (const auto& [locale, outputs] : rt.manifest()) {
        for (const auto& [output, entry] : outputs) {
            std::string args = "{";
            for (const auto& [name, type] : entry->contract) {
                const std::string_view wire = type == "int" ? "int" : type == "Decimal" ? "decimal" : "str";
                if (args.size() > 1) args += ',';
                args += zelto::platform::json::to_json(name) + ":[\"" + std::string(wire) + "\",\"1\"]";
            }
            args += '}';
            const std::size_t dot = output.find('.');
            std::optional<std::string_view> attribute;
            if (dot != std::string::npos) attribute = std::string_view(output).substr(dot + 1);
            auto text = rt.resolve_text(locale, std::string_view(output).substr(0, dot), args, attribute);
            out += text ? *text : "error " + text.error().code;
            out += '\n';
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    static const char* const locales[] = {"en", "de", "de-CH", "en"};
    CompileRequest request;
    request.schema_version = 1;
    request.active_locales = {"en", "de-CH"};
    request.packages.push_back(PackageSpec{"app", "en", {}});
    if (flags & 1) request.fallbacks = {{"de-CH", {"de"}}};
    if (flags & 2) request.formats.number["count"] = NumberProfile{};
    for (int i = 0; i < 4 && !rest.empty(); ++i) {
        const std::size_t cut = std::min(rest.find('\0'), rest.size());
        CatalogSpec c{"c" + std::to_string(i) + ".ftl", "app", i == 3 ? "top" : "base", i == 3 ? 1 : 0, locales[i],
                      std::string(rest.substr(0, cut)), MissingParamTypePolicy((flags >> 2) % 3)};
        request.catalogs.push_back(std::move(c));
        rest.remove_prefix(std::min(cut + 1, rest.size()));
    }
    // Requests arrive as JSON text, whose reader refuses malformed UTF-8.
    auto read = read_compile_request(zelto::platform::json::to_json(request));
    if (!read) return 0;
    CompilerState state;
    auto first = state.compile(request);
    if (!first) {
        if (first.error().code.empty() || first.error().code == "I18N_INTERNAL_INVARIANT") {
            std::fprintf(stderr, "%s: %s\n", first.error().code.c_str(), first.error().message.c_str());
            __builtin_trap();
        }
        return 0;
    }
    // The second compile writes its document as it signs it: the same bytes
    // as the result written afterwards.
    WrittenResult document;
    auto second = state.compile(request, &document);
    if (!second || second->revision != first->revision ||
        second->stats.reused_catalogs != request.catalogs.size() || document.text != write_compile_result(*second).text)
        __builtin_trap();
    CompileRequest edited = request;
    if (!edited.catalogs.empty()) edited.catalogs[0].source += "\nzz = Z { -t }\n-t = T\n";
    // Edits that usually keep every catalog's message ids: a value changed in
    // the first and in the last catalog.
    auto retouched = [&request](std::size_t k) {
        CompileRequest r = request;
        if (k < r.catalogs.size())
            if (std::size_t at = r.catalogs[k].source.find(" = "); at != std::string::npos)
                r.catalogs[k].source.insert(at + 3, "x");
        return r;
    };
    CompileRequest first_retouched = retouched(0);
    CompileRequest last_retouched = retouched(request.catalogs.size() - 1);
    std::shared_ptr<const CatalogRuntime> donor;
    for (const CompileRequest* r : {&edited, &request, &first_retouched, &last_retouched, &request}) {
        BundleParts parts;
        auto result = state.compile(*r, nullptr, &parts);
        const std::string grouped = outcome(result);
        if (grouped != outcome(CompilerState(false).compile(*r))) {
            std::fprintf(stderr, "grouped: %.300s\n", grouped.c_str());
            __builtin_trap();
        }
        if (!result) continue;
        auto alone = CatalogRuntime::from_compile_result(*result);
        auto built = CatalogRuntime::from_compile_result(*result, donor.get(), &parts);
        if (alone.has_value() != built.has_value()) __builtin_trap();
        if (!built) {
            if (built.error().code != alone.error().code) __builtin_trap();
            donor.reset();
            continue;
        }
        if (resolutions(*built) != resolutions(*alone)) __builtin_trap();
        donor = std::make_shared<const CatalogRuntime>(std::move(*built));
    }
    std::string text;
    write_compile_result_json(*first, text);
    auto runtime = CatalogRuntime::from_artifact_json(text);
    if (!runtime) {
        std::fprintf(stderr, "%s: %s\n", runtime.error().code.c_str(), runtime.error().message.c_str());
        __builtin_trap();
    }
    return 0;
}
