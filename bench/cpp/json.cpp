// Reads and writes a ~10 MB compile-result-like document through declared
// records and prints MB/s. With `--emit PATH` it also writes the document to
// PATH and prints "read_seconds write_seconds bytes" for bench/bench_json.py,
// which times orjson on the same bytes in the same run.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/record.hpp"

namespace bench {

namespace json = zelto::platform::json;

struct Declaration {
    std::string path;
    std::uint64_t start = 0, end = 0, line = 0, column = 0;
    std::optional<std::string> description;
    bool annotated = false;
};
constexpr auto json_record(json::For<Declaration>) {
    using D = Declaration;
    return json::record<D>("ParameterDeclarationMetadata", json::lenient, json::field("path", &D::path),
                           json::field("start", &D::start), json::field("end", &D::end), json::field("line", &D::line),
                           json::field("column", &D::column), json::field("description", &D::description),
                           json::field("annotated", &D::annotated));
}

struct Parameter {
    std::string type_name;
    bool direct = false;
    std::vector<Declaration> declarations;
};
constexpr auto json_record(json::For<Parameter>) {
    using P = Parameter;
    return json::record<P>("ParameterMetadata", json::lenient, json::field("type_name", &P::type_name),
                           json::field("direct", &P::direct), json::field("declarations", &P::declarations));
}

struct ManifestEntry {
    std::string owner, owner_source_locale, definition_path;
    std::uint64_t definition_start = 0, definition_end = 0, definition_line = 0, definition_column = 0;
    std::string bundle_locale, internal_id;
    std::map<std::string, std::string> contract;
    std::map<std::string, Parameter> interface;
    std::string selected_layer, selected_path;
};
constexpr auto json_record(json::For<ManifestEntry>) {
    using M = ManifestEntry;
    return json::record<M>(
        "ManifestEntry", json::lenient, json::field("owner", &M::owner),
        json::field("owner_source_locale", &M::owner_source_locale), json::field("definition_path", &M::definition_path),
        json::field("definition_start", &M::definition_start), json::field("definition_end", &M::definition_end),
        json::field("definition_line", &M::definition_line), json::field("definition_column", &M::definition_column),
        json::field("bundle_locale", &M::bundle_locale), json::field("internal_id", &M::internal_id),
        json::field("contract", &M::contract), json::field("interface", &M::interface),
        json::field("selected_layer", &M::selected_layer), json::field("selected_path", &M::selected_path));
}

struct SourceMapEntry {
    std::string output, internal_id, authored_path;
    std::uint64_t authored_start = 0, authored_end = 0, authored_line = 0, authored_column = 0;
    std::string generated_locale;
    std::uint64_t generated_start = 0, generated_end = 0, generated_line = 0, generated_column = 0;
    std::string kind;
    std::optional<std::string> detail;
};
constexpr auto json_record(json::For<SourceMapEntry>) {
    using S = SourceMapEntry;
    return json::record<S>(
        "SourceMapEntry", json::lenient, json::field("output", &S::output), json::field("internal_id", &S::internal_id),
        json::field("authored_path", &S::authored_path), json::field<json::AsUsize>("authored_start", &S::authored_start),
        json::field<json::AsUsize>("authored_end", &S::authored_end),
        json::field<json::AsUsize>("authored_line", &S::authored_line),
        json::field<json::AsUsize>("authored_column", &S::authored_column),
        json::field("generated_locale", &S::generated_locale),
        json::field<json::AsUsize>("generated_start", &S::generated_start),
        json::field<json::AsUsize>("generated_end", &S::generated_end),
        json::field<json::AsUsize>("generated_line", &S::generated_line),
        json::field<json::AsUsize>("generated_column", &S::generated_column), json::field("kind", &S::kind),
        json::field("detail", &S::detail));
}

struct Stats {
    std::uint64_t parsed_catalogs = 0, reused_catalogs = 0, invalidated_catalogs = 0, evicted_catalogs = 0,
                  linked_outputs = 0;
};
constexpr auto json_record(json::For<Stats>) {
    return json::record<Stats>("CompileStats", json::lenient, json::field("parsed_catalogs", &Stats::parsed_catalogs),
                               json::field("reused_catalogs", &Stats::reused_catalogs),
                               json::field("invalidated_catalogs", &Stats::invalidated_catalogs),
                               json::field("evicted_catalogs", &Stats::evicted_catalogs),
                               json::field("linked_outputs", &Stats::linked_outputs));
}

struct CompileResult {
    std::string revision, formats_revision;
    std::map<std::string, std::string> artifacts;
    std::map<std::string, std::map<std::string, ManifestEntry>> manifest;
    std::vector<SourceMapEntry> source_maps;
    Stats stats;
};
constexpr auto json_record(json::For<CompileResult>) {
    using C = CompileResult;
    return json::record<C>("CompileResult", json::lenient, json::field("revision", &C::revision),
                           json::field("formats_revision", &C::formats_revision),
                           json::field("artifacts", &C::artifacts), json::field("manifest", &C::manifest),
                           json::field("source_maps", &C::source_maps), json::field("stats", &C::stats));
}

CompileResult make_document() {
    CompileResult r;
    r.revision = std::string(64, 'a');
    r.formats_revision = std::string(64, 'b');
    const char* locales[] = {"de", "en", "fr-CA", "pt-BR"};
    const int outputs = 1600;
    for (const char* loc : locales) {
        std::string fluent;
        for (int i = 0; i < outputs; ++i)
            fluent += "zelto-" + std::to_string(i) + " = Hallo { $name }, du hast { NUMBER($count, profile: \"plain\") } "
                      "neue \"Nachrichten\" \xe2\x80\x94 \xc3\xa4\xc3\xb6\xc3\xbc\n";
        r.artifacts[loc] = fluent;
        auto& inner = r.manifest[loc];
        for (int i = 0; i < outputs; ++i) {
            ManifestEntry e;
            e.owner = "app.shop";
            e.owner_source_locale = "en";
            e.definition_path = "locales/en/shop/checkout.ftl";
            e.definition_start = std::uint64_t(i) * 97;
            e.definition_end = e.definition_start + 60;
            e.definition_line = std::uint64_t(i) * 3 + 1;
            e.definition_column = 1;
            e.bundle_locale = loc;
            e.internal_id = "zelto-" + std::to_string(i);
            e.contract = {{"count", "int"}, {"name", "str"}};
            Parameter p{"int", true, {{e.definition_path, 10, 24, 2, 1, "How many new messages", true}}};
            e.interface["count"] = p;
            e.interface["name"] = Parameter{"str", false, {{"locales/en/shop/common.ftl", 5, 9, 1, 6, std::nullopt, false}}};
            e.selected_layer = "app";
            e.selected_path = "locales/" + std::string(loc) + "/shop/checkout.ftl";
            inner["checkout-message-" + std::to_string(i)] = std::move(e);
        }
    }
    for (int i = 0; i < 4 * outputs * 2; ++i) {
        SourceMapEntry s;
        s.output = "checkout-message-" + std::to_string(i / 8);
        s.internal_id = "zelto-" + std::to_string(i / 8);
        s.authored_path = "locales/en/shop/checkout.ftl";
        s.authored_start = std::uint64_t(i) * 13;
        s.authored_end = s.authored_start + 9;
        s.authored_line = std::uint64_t(i) / 3 + 1;
        s.authored_column = 14;
        s.generated_locale = locales[i % 4];
        s.generated_start = std::uint64_t(i) * 31;
        s.generated_end = s.generated_start + 20;
        s.generated_line = std::uint64_t(i) / 2 + 1;
        s.generated_column = 22;
        s.kind = i % 2 ? "number" : "scalar";
        if (i % 2) s.detail = "plain";
        r.source_maps.push_back(std::move(s));
    }
    r.stats = {12, 3, 1, 0, std::uint64_t(4 * outputs)};
    return r;
}

template <class F>
double best_seconds(F&& f, int min_runs, double min_total) {
    f();  // warm-up
    double best = 1e30;
    double total = 0;
    for (int i = 0; i < min_runs || total < min_total; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
        total += s;
    }
    return best;
}

}  // namespace bench

int main(int argc, char** argv) {
    using namespace bench;
    const CompileResult doc = make_document();
    const std::string text = json::to_json(doc);

    double write_s = best_seconds(
        [&] {
            std::string out;
            json::write_json(out, doc);
            if (out.size() != text.size()) std::abort();
        },
        10, 1.0);
    double read_s = best_seconds(
        [&] {
            auto r = json::read_json<CompileResult>(text);
            if (!r) {
                std::fprintf(stderr, "%s\n", r.error().display().c_str());
                std::abort();
            }
        },
        10, 1.0);

    if (argc == 3 && std::strcmp(argv[1], "--emit") == 0) {
        std::ofstream(argv[2], std::ios::binary) << text;
        std::printf("%.9f %.9f %zu\n", read_s, write_s, text.size());
        return 0;
    }
    const double mb = double(text.size()) / 1e6;
    std::printf("json read  compile result %.1f MB: %8.3f ms  %7.1f MB/s\n", mb, read_s * 1e3, mb / read_s);
    std::printf("json write compile result %.1f MB: %8.3f ms  %7.1f MB/s\n", mb, write_s * 1e3, mb / write_s);
    return 0;
}
