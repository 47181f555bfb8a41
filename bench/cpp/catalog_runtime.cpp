// Builds a compiled catalog's runtime from a compile result of 10,000 outputs
// and times message resolution of a one-variable and a plural message. With
// `--emit` it prints "build_seconds var_seconds plural_seconds" (one call
// each) for bench/bench_catalog_runtime.py, which times fluent.runtime's
// format_pattern on the same messages in the same run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "i18n/records/compile_result.hpp"
#include "i18n/runtime/catalog_runtime.hpp"

#include "best_of.hpp"

namespace bench {

using namespace zelto::i18n;

// Times the loading and use of a compiled catalog without running the compiler. make_result fills
// a compile result by hand and writes it as JSON, and main loads that text repeatedly for the
// build figure. One more runtime, built outside the clock, then serves both resolution figures.
// The two message shapes alternate by index, so message-0 has one text variable and message-1 is a
// plural.
constexpr int outputs = 10'000;

// The Fluent text and the manifest must agree: message-7 in the manifest leads to internal id
// zelto-7, whose parameter is count because 7 is odd.
std::string make_result() {
    CompileResult r;
    r.compiler_version = "0.1.0";
    // Indexing creates the entry with default settings; the plural messages name this profile in
    // their NUMBER call.
    r.formats.number["plain"];
    std::string& fluent = r.artifacts["en"];
    auto& manifest = r.manifest["en"];
    for (int i = 0; i < outputs; ++i) {
        const std::string id = "zelto-" + std::to_string(i);
        const bool plural = i % 2 == 1;
        const std::string param = plural ? "count" : "name";
        if (plural)
            fluent += id + " = { ZELTO_PLURAL($count) ->\n    [one] one new message\n   *[other] { NUMBER($count, "
                           "profile: \"plain\") } new messages\n}\n";
        else
            fluent += id + " = Hello { ZELTO_TEXT($name) }, welcome back!\n";
        ManifestEntry e;
        e.owner = "shop";
        e.owner_source_locale = "en";
        e.definition_path = "en/shop.ftl";
        e.definition_start = std::uint64_t(i) * 40;
        e.definition_end = e.definition_start + 30;
        e.definition_line = std::uint64_t(i) + 1;
        e.definition_column = 1;
        e.bundle_locale = "en";
        e.internal_id = id;
        const std::string type = plural ? "Decimal" : "str";
        e.contract[param] = type;
        e.interface[param] = {type, true, {{"en/shop.ftl", e.definition_start, e.definition_start + 5,
                                            e.definition_line, 1, std::nullopt, true}}};
        e.selected_layer = "app";
        e.selected_path = "en/shop.ftl";
        manifest["message-" + std::to_string(i)] = std::move(e);
    }
    r.formats_revision = check_format_registry(r.formats)->formats_revision;
    // Computed from the whole record, so it comes after the other fields are filled and just
    // before writing.
    r.revision = semantic_revision(r);
    std::string out;
    write_compile_result_json(r, out);
    return out;
}

}  // namespace bench

int main(int argc, char** argv) {
    using namespace bench;
    const std::string text = make_result();
    const double build_s = best_of(
        [&] {
            // The runtime is a temporary, so each timed call includes destroying it as well as
            // building it.
            if (!CatalogRuntime::from_artifact_json(text)) std::abort();
        },
        10);
    auto rt = CatalogRuntime::from_artifact_json(text);
    if (!rt) {
        std::fprintf(stderr, "%s\n", rt.error().message.c_str());
        return 1;
    }
    // One resolution is short next to a clock reading, so a round times 20,000 and divides: 10 ms
    // for a round gives 0.5 us per call.
    constexpr int calls = 20'000;
    auto per_call = [&](const char* id, const char* args) {
        return best_of(
                   [&] {
                       for (int i = 0; i < calls; ++i)
                           if (!rt->resolve("en", id, args)) std::abort();
                   },
                   5) /
               calls;
    };
    const double var_s = per_call("message-0", R"({"name":["str","Ann"]})");
    // 42 is not "one" in English, so this takes the [other] branch and includes its NUMBER call.
    const double plural_s = per_call("message-1", R"({"count":["decimal","42"]})");
    // The mode changes only the printing; the measurements above are the same either way. The
    // values stay in seconds, unlike the scaled figures below.
    if (argc == 2 && std::strcmp(argv[1], "--emit") == 0) {
        std::printf("%.9f %.9f %.9f\n", build_s, var_s, plural_s);
        return 0;
    }
    std::printf("catalog runtime from %d outputs (%.1f MB): %8.3f ms\n", outputs, double(text.size()) / 1e6,
                build_s * 1e3);
    std::printf("resolve one-variable message: %8.3f us\n", var_s * 1e6);
    std::printf("resolve plural message:       %8.3f us\n", plural_s * 1e6);
    return 0;
}
