// Catalog analysis speed: parse_authored_catalog over a generated catalog of
// about 5 MB, and analyze_source over one of about 1,000 messages (125 KB).
//   bench_catalog_analysis                 generate, measure, print figures
//   bench_catalog_analysis --measure PATH  print "parse_s bytes" for that file
// bench/bench_catalog_analysis.py times fluent.syntax on the same file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "best_of.hpp"

#include "generated_catalog.hpp"
#include "i18n/analysis/parsed_catalog.hpp"
#include "i18n/analysis/source_analysis.hpp"

using namespace zelto::i18n::analysis;

namespace {

double parse_seconds(const std::string& text) {
    volatile std::size_t sink = 0;
    auto once = [&] {
        auto parsed = parse_authored_catalog("bench.ftl", text);
        if (!parsed) std::fprintf(stderr, "parse failed: %s\n", parsed.error().message.c_str());
        else sink = sink + parsed->messages.size();
    };
    return best_of(once, 5);
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--measure" && argc > 2) {
        std::ifstream in(argv[2], std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::printf("%.9f %zu\n", parse_seconds(text), text.size());
        return 0;
    }
    std::size_t messages = 0;
    std::string big = generate_catalog(5 * 1000 * 1000, messages);
    double parse_s = parse_seconds(big);
    std::printf("parse_authored_catalog %8.2f MB  %9.3f ms  %8.1f MB/s  (%zu messages)\n", big.size() / 1e6,
                parse_s * 1e3, big.size() / parse_s / 1e6, messages);

    std::size_t small_messages = 0;
    // About 1,000 messages.
    std::string small = generate_catalog(126 * 1000, small_messages);
    volatile std::size_t sink = 0;
    double analyze_s = best_of(
        [&] {
            auto doc = analyze_source("bench.ftl", small);
            if (!doc) std::fprintf(stderr, "analysis failed: %s\n", doc.error().message.c_str());
            else sink = sink + doc->size();
        },
        20);
    std::printf("analyze_source         %8.2f KB  %9.3f ms  (%zu messages)\n", small.size() / 1e3, analyze_s * 1e3,
                small_messages);
    return 0;
}
