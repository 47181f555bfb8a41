// Fluent parse and format speed on a generated catalog of about 5 MB.
//   bench_fluent                 generate, measure, print figures
//   bench_fluent --emit PATH     write the catalog and print its message count
//   bench_fluent --measure PATH  measure on that file and print
//                                "parse_s format_s bytes formats"
// bench/bench_fluent.py uses the last two to time the Python peers on the same input.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "best_of.hpp"
#include <vector>

#include "generated_catalog.hpp"
#include "platform/fluent/bundle.hpp"

using namespace zelto::platform::fluent;

namespace {

constexpr std::size_t target_bytes = 5 * 1000 * 1000;
constexpr std::size_t format_count = 100000;

struct Figures {
    double parse_s;
    double format_s;
    std::size_t bytes;
    std::size_t chars;
};

Figures measure(const std::string& text) {
    volatile std::size_t sink = 0;
    double parse_s = best_of([&] { sink = sink + parse(Source::from_text(text))->entries.size(); }, 5);
    auto res = parse(Source::from_text(text));
    if (!res->errors.empty()) std::fprintf(stderr, "catalog has errors: %s\n", debug_list(res->errors).c_str());
    Bundle bundle("en-US");
    (void)bundle.add_resource(res);
    std::vector<const Pattern*> patterns;
    for (std::size_t i = 0;; ++i) {
        const Message* m = bundle.get_message("msg-" + std::to_string(i));
        if (!m) break;
        patterns.push_back(m->value);
    }
    std::vector<Args> args(7);
    for (std::size_t c = 0; c < args.size(); ++c) {
        args[c].set("name", Value::string("World"));
        args[c].set("count", Value::number(static_cast<double>(c)));
        args[c].set("place", Value::string("box"));
    }
    std::size_t chars = 0;
    double format_s = best_of(
        [&] {
            std::vector<ResolverError> errors;
            std::string out;
            chars = 0;
            for (std::size_t k = 0; k < format_count; ++k) {
                out.clear();
                bundle.format_pattern_to(out, *patterns[k % patterns.size()], &args[k % 7], errors);
                chars += out.size();
            }
            if (!errors.empty()) std::fprintf(stderr, "format errors: %zu\n", errors.size());
        },
        5);
    return {parse_s, format_s, text.size(), chars};
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--emit" && argc > 2) {
        std::size_t messages = 0;
        std::string text = generate_catalog(target_bytes, messages);
        std::ofstream(argv[2], std::ios::binary) << text;
        std::printf("%zu\n", messages);
        return 0;
    }
    if (mode == "--measure" && argc > 2) {
        std::ifstream in(argv[2], std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Figures f = measure(text);
        std::printf("%.9f %.9f %zu %zu\n", f.parse_s, f.format_s, f.bytes, format_count);
        return 0;
    }
    std::size_t messages = 0;
    std::string text = generate_catalog(target_bytes, messages);
    Figures f = measure(text);
    std::printf("fluent parse   %8.2f MB  %9.3f ms  %8.1f MB/s  (%zu messages)\n", f.bytes / 1e6, f.parse_s * 1e3,
                f.bytes / f.parse_s / 1e6, messages);
    std::printf("fluent format  %8zu msgs %9.3f ms  %8.1f ns/message\n", format_count, f.format_s * 1e3,
                f.format_s / format_count * 1e9);
    return 0;
}
