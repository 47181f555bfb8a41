// Throughput of the Python formatter. With arguments <module> <width> <output>
// it formats the module and the module repeated ten times, writes the first
// result to <output> and prints "seconds <1x> <10x> bytes <n>" for
// bench/bench_python_format.py (processor seconds); without arguments it
// formats a built-in sample.
#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/python/format.hpp"

using namespace zelto::platform::python;

namespace {

// Processor time of this process: the machine may be shared, and wall time
// would count the waits for a processor.
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string sample() {
    const char* base[] = {
        "x(user.name)\n",
        "x(items[0].price * quantity + tax_rate_for_region(region, year=current_year) - discount)\n",
        "x([item for item in order.items if item.visible and not item.deleted and item.price > 0])\n",
        "x({'class': 'active' if selected else '', 'id': f'row-{index}', 'data-key': key,})\n",
        "x(sorted(users, key=lambda u: (u.last, u.first), reverse=True)[:10])  # top ten\n",
    };
    std::string out;
    for (int i = 0; i < 2000; ++i)
        for (const char* b : base) out += b;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // With --heap, big blocks come from the heap and are reused between runs,
    // so the figures leave out the kernel's zeroing of fresh pages (which a
    // fresh mapping of every block above 32 MB would otherwise add to 10x).
    if (argc > 1 && std::strcmp(argv[1], "--heap") == 0) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        --argc;
        ++argv;
    }
    std::string module;
    FormatOptions options;
    if (argc > 3) {
        std::ifstream in(argv[1], std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        module = ss.str();
        options.line_width = std::stoul(argv[2]);
    } else {
        module = sample();
    }
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += module;
    std::string result;
    bool ok = true;
    // The two sizes alternate so that both meet the allocator in the same state.
    double one = 1e30, tenfold = 1e30;
    for (int rep = 0; rep < 4; ++rep) {
        double t0 = cpu_seconds();
        auto r = format_module(module, options);
        double t1 = cpu_seconds();
        auto r10 = format_module(ten, options);
        double t2 = cpu_seconds();
        ok = ok && r.has_value() && r10.has_value();
        if (!r) std::fprintf(stderr, "%s\n", error_text(r.error()).c_str());
        if (rep == 0 && r) result = std::move(*r);
        if (rep > 0) {
            one = std::min(one, t1 - t0);
            tenfold = std::min(tenfold, t2 - t1);
        }
    }
    if (!ok) return 1;
    if (argc > 3) {
        std::ofstream(argv[3], std::ios::binary) << result;
        std::printf("seconds %.9f %.9f bytes %zu\n", one, tenfold, module.size());
        return 0;
    }
    std::printf("python_format sample: %zu bytes\n", module.size());
    std::printf("  1x   %8.3f ms  %7.1f MB/s\n", one * 1e3, module.size() / one / 1e6);
    std::printf("  10x  %8.3f ms  (%.2fx the time of 1x)\n", tenfold * 1e3, tenfold / one);
    return 0;
}
