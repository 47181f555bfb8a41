// Reads and writes the manifest and source maps of 10,000 outputs through the
// catalog records and prints MB/s. With `--emit PATH` it also writes the
// document to PATH and prints "read_seconds write_seconds bytes" for
// bench/bench_json.py, which times orjson on the same bytes in the same run.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/records/manifest.hpp"
#include "i18n/records/source_map.hpp"

#include "best_of.hpp"

namespace bench {

namespace json = zelto::platform::json;
using namespace zelto::i18n;

// The two members of a compile result that grow with the outputs.
struct Document {
    // Nested maps: the locale is the outer key and the message name the inner one, as
    // make_document fills it.
    Manifest manifest;
    std::vector<SourceMapEntry> source_maps;
};
// The member names given here become the JSON keys. The timed write in main spells the same two
// keys by hand, so a change here has to be made there too.
constexpr auto json_record(json::For<Document>) {
    return json::record<Document>("Document", json::lenient, json::field("manifest", &Document::manifest),
                                  json::field("source_maps", &Document::source_maps));
}

// Builds the same document on each run, with no random input, so timings of separate runs compare.
Document make_document() {
    Document r;
    const char* locales[] = {"de", "en", "fr-CA", "pt-BR"};
    const int outputs = 2500;  // per locale: 10,000 manifest entries
    for (const char* loc : locales) {
        auto& inner = r.manifest[loc];
        for (int i = 0; i < outputs; ++i) {
            ManifestEntry e;
            e.owner = "app.shop";
            e.owner_source_locale = "en";
            e.definition_path = "locales/en/shop/checkout.ftl";
            // Spans of 60 start 97 apart, so they don't overlap: i = 2 covers 194 to 254.
            e.definition_start = std::uint64_t(i) * 97;
            e.definition_end = e.definition_start + 60;
            e.definition_line = std::uint64_t(i) * 3 + 1;
            e.definition_column = 1;
            e.bundle_locale = loc;
            e.internal_id = "zelto-" + std::to_string(i);
            e.contract = {{"count", "int"}, {"name", "str"}};
            ParameterMetadata p{"int", true, {{e.definition_path, 10, 24, 2, 1, "How many new messages", true}}};
            e.interface["count"] = p;
            e.interface["name"] = ParameterMetadata{"str", false, {{"locales/en/shop/common.ftl", 5, 9, 1, 6, std::nullopt, false}}};
            e.selected_layer = "app";
            e.selected_path = "locales/" + std::string(loc) + "/shop/checkout.ftl";
            inner["checkout-message-" + std::to_string(i)] = std::move(e);
        }
    }
    // Makes 20,000 entries, two for each manifest entry. Dividing by 8 gives a message eight
    // entries in a row, and i % 4 passes through the four locales twice within them. For example,
    // i = 13 belongs to checkout-message-1, locale "en", kind "number".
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
        // Even entries keep the default detail, so the document holds both forms of the field.
        if (i % 2) s.detail = "plain";
        r.source_maps.push_back(std::move(s));
    }
    return r;
}

}  // namespace bench

int main(int argc, char** argv) {
    using namespace bench;
    const Document doc = make_document();
    // Serialized once, outside the timing: this text is the input of the timed read and gives the
    // length that the timed write must reach.
    const std::string text = json::to_json(doc);

    double write_s = best_of(
        [&] {
            // The string starts empty in each run, so its growth is part of the write time.
            std::string out = R"({"manifest":)";
            write_manifest_json(doc.manifest, out);
            out += R"(,"source_maps":)";
            write_source_maps_json(doc.source_maps, out);
            out += '}';
            // A length that differs from the to_json text ends the program before any figure is
            // printed.
            if (out.size() != text.size()) std::abort();
        },
        10);
    double read_s = best_of(
        [&] {
            auto r = json::read_json<Document>(text);
            if (!r) {
                std::fprintf(stderr, "%s\n", r.error().display().c_str());
                std::abort();
            }
        },
        10);

    if (argc == 3 && std::strcmp(argv[1], "--emit") == 0) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the figures go out.
        std::ofstream(argv[2], std::ios::binary) << text;
        std::printf("%.9f %.9f %zu\n", read_s, write_s, text.size());
        return 0;
    }
    const double mb = double(text.size()) / 1e6;
    std::printf("json read  manifest+source maps %.1f MB: %8.3f ms  %7.1f MB/s\n", mb, read_s * 1e3, mb / read_s);
    std::printf("json write manifest+source maps %.1f MB: %8.3f ms  %7.1f MB/s\n", mb, write_s * 1e3, mb / write_s);
    return 0;
}
