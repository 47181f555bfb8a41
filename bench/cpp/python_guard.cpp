// Throughput of the guarded formatting of template expressions against the
// bare formatter on the same wrapper statements. With a file argument it reads
// length-prefixed expressions ("<n>\n" then n bytes) and prints
// "seconds <guarded> <bare> bytes <n>" (processor seconds) for
// bench/bench_python_guard.py; without one it runs a built-in sample.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "corpus_file.hpp"
#include "formatter/python_expression.hpp"
#include "platform/python/format.hpp"

namespace {

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class F>
double best_seconds(F&& run) {
    run();
    double best = 1e30;
    for (int rep = 0; rep < 5; ++rep) {
        double t0 = cpu_seconds();
        run();
        best = std::min(best, cpu_seconds() - t0);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> exprs;
    if (argc > 1) {
        exprs = read_corpus(argv[1]);
    } else {
        for (int i = 0; i < 2000; ++i) {
            exprs.emplace_back("items[0].price * quantity + tax_rate_for_region(region, year=current_year) - discount");
            exprs.emplace_back("{'class': 'active' if selected else '', 'id': f'row-{index}'}  # note");
        }
    }
    std::size_t bytes = 0, sink = 0;
    for (const auto& e : exprs) bytes += e.size();
    std::vector<std::string> wrappers;
    for (const auto& e : exprs) wrappers.push_back("x((\n" + e + "\n))\n");
    zelto::platform::python::FormatOptions options;
    options.line_width = 90;
    double guarded = best_seconds([&] {
        for (const auto& e : exprs) {
            auto r = zelto::formatter::format_python_expression(e, 88, "\n");
            sink += r ? r->size() : 1;
        }
    });
    double bare = best_seconds([&] {
        for (const auto& w : wrappers) {
            auto r = zelto::platform::python::format_module(w, options);
            sink += r ? r->size() : 1;
        }
    });
    if (argc > 1) {
        std::printf("seconds %.9f %.9f bytes %zu sink %zu\n", guarded, bare, bytes, sink % 10);
        return 0;
    }
    std::printf("python_guard sample: %zu expressions, %zu bytes\n", exprs.size(), bytes);
    std::printf("  guarded %8.3f ms  bare %8.3f ms  (%.2f of the bare throughput)\n", guarded * 1e3, bare * 1e3,
                bare / guarded);
    return 0;
}
