// Throughput of the Python expression parser and printer. With a file
// argument it reads length-prefixed texts ("<n>\n" then n bytes) and prints
// "seconds <parse> <parse+print> bytes <n>" for bench/bench_python_expr.py;
// without one it runs a built-in sample and prints MB/s.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_file.hpp"
#include "platform/python/python.hpp"

using namespace zelto::platform::python;

namespace {

std::vector<std::string> sample() {
    const char* base[] = {
        "user.name",
        "items[0].price * quantity + tax",
        "f'{user.first_name} {user.last_name!r:>20}'",
        "[item for item in items if item.visible and not item.deleted]",
        "{'class': 'active' if selected else '', 'id': f'row-{index}'}",
        "format_date(order.created_at, fmt='%Y-%m-%d', tz=user.timezone)",
        "lambda x, y=2, *args, **kw: (x + y) * len(args)",
        "a < b <= c != d and (e or not f) if g else h[1:2, ::3]",
        "sorted(users, key=lambda u: (u.last, u.first), reverse=True)[:10]",
        "0x_ff + 1_000.5e-3j - ~value ** 2 // 3 % 4 @ matrix",
    };
    std::vector<std::string> out;
    // Gives 10,000 texts, with the ten expressions taking turns rather than coming in blocks.
    for (int i = 0; i < 1000; ++i)
        for (const char* b : base) out.emplace_back(b);
    return out;
}

// Returns the shortest wall time of seven runs, after one untimed run to warm caches and the
// allocator. The callable therefore runs eight times, and whatever it accumulates grows eightfold.
template <class F>
double best_seconds(F&& run) {
    run();
    double best = 1e30;
    for (int rep = 0; rep < 7; ++rep) {
        auto t0 = std::chrono::steady_clock::now();
        run();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        if (d.count() < best) best = d.count();
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> corpus = argc > 1 ? read_corpus(argv[1]) : sample();
    std::size_t bytes = 0;
    for (const auto& t : corpus) bytes += t.size();
    // Collects something from each result, so that the compiler can't drop the measured work as
    // unused.
    std::size_t sink = 0;
    double parse = best_seconds([&] {
        for (const auto& t : corpus) {
            auto r = parse_expression(t);
            sink += r ? 1 : 0;
        }
    });
    // Parses again before printing, so the cost of printing alone is this figure minus the parse
    // figure. A text that fails to parse is skipped without a message, though its bytes still
    // count in the rate.
    double parse_print = best_seconds([&] {
        for (const auto& t : corpus) {
            auto r = parse_expression(t);
            if (r) sink += print_expression(*r->expr).size();
        }
    });
    if (argc > 1) {
        std::printf("seconds %.9f %.9f bytes %zu sink %zu\n", parse, parse_print, bytes, sink % 10);
        return 0;
    }
    std::printf("python_expr sample: %zu expressions, %zu bytes\n", corpus.size(), bytes);
    // Both rates are over the input bytes, not over the length of the printed text.
    std::printf("  parse        %8.3f ms  %7.1f MB/s\n", parse * 1e3, bytes / parse / 1e6);
    std::printf("  parse+print  %8.3f ms  %7.1f MB/s\n", parse_print * 1e3, bytes / parse_print / 1e6);
    // Another use of sink. If the whole sample parses, the parse runs alone add 8 x 10,000 =
    // 80,000, so the exit code is 0.
    return sink == 42 ? 1 : 0;
}
