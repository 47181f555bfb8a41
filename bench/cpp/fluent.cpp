// Fluent parse and format speed on a generated catalog of about 5 MB, and parse
// speed on a catalog of as many entries that are all Junk (broken entries must
// not cost much more than valid ones).
//   bench_fluent                      generate, measure, print figures
//   bench_fluent --emit PATH          write the catalog and print its message count
//   bench_fluent --emit-junk PATH N   write N Junk entries
//   bench_fluent --measure PATH       measure on that file and print
//                                     "parse_s format_s bytes formats"
//   bench_fluent --measure-junk PATH  print "parse_s bytes entries"
// bench/bench_fluent.py uses the last four to time the Python peers on the same input.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "best_of.hpp"
#include "generated_catalog.hpp"
#include "platform/fluent/bundle.hpp"

using namespace zelto::platform::fluent;

namespace {

constexpr std::size_t target_bytes = 5 * 1000 * 1000;
constexpr std::size_t format_count = 100000;

// `count` entries that each parse as one Junk entry, of the usual kinds of
// mistakes: an unclosed placeable, a lower-case function, a stray brace, a
// missing "=", a select without default and a term without value.
std::string generate_junk(std::size_t count) {
    std::string out;
    out.reserve(count * 40);
    for (std::size_t i = 0; i < count; ++i) {
        std::string id = "msg-" + std::to_string(i);
        switch (i % 6) {
            case 0: out += id + " = Hello { $name\n"; break;
            case 1: out += id + " = Total: { number($count) }\n"; break;
            case 2: out += id + " = Some text } with a stray brace\n"; break;
            case 3: out += id + " Missing the equals sign\n"; break;
            case 4: out += id + " =\n    { $count ->\n        [one] One item\n        [other] Many items\n    }\n"; break;
            case 5: out += "-term-" + std::to_string(i) + " =\n"; break;
        }
    }
    return out;
}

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

// Parse time of an all-Junk text and its entry count.
std::pair<double, std::size_t> measure_junk(const std::string& text) {
    volatile std::size_t sink = 0;
    double parse_s = best_of([&] { sink = sink + parse(Source::from_text(text))->entries.size(); }, 5);
    auto res = parse(Source::from_text(text));
    if (res->errors.size() != res->entries.size())
        std::fprintf(stderr, "junk catalog: %zu entries, %zu errors\n", res->entries.size(), res->errors.size());
    return {parse_s, res->entries.size()};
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
    if (mode == "--emit-junk" && argc > 3) {
        std::ofstream(argv[2], std::ios::binary) << generate_junk(std::stoul(argv[3]));
        return 0;
    }
    if (mode == "--measure-junk" && argc > 2) {
        std::ifstream in(argv[2], std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto [parse_s, entries] = measure_junk(text);
        std::printf("%.9f %zu %zu\n", parse_s, text.size(), entries);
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
    auto valid = parse(Source::from_text(text));
    std::string junk = generate_junk(valid->entries.size());
    auto [junk_s, junk_entries] = measure_junk(junk);
    const double valid_per_entry = f.parse_s / static_cast<double>(valid->entries.size());
    const double junk_per_entry = junk_s / static_cast<double>(junk_entries);
    std::printf("fluent parse   %8zu Junk entries %9.3f ms  %6.3f us/entry, valid %6.3f us/entry, ratio %.2fx\n",
                junk_entries, junk_s * 1e3, junk_per_entry * 1e6, valid_per_entry * 1e6,
                junk_per_entry / valid_per_entry);
    return 0;
}
