// The measuring loop of the C++ benchmarks: one warm-up call, then the best
// wall time of at least `min_runs` calls, going on until `min_total` seconds
// have been spent.
#pragma once

#include <algorithm>
#include <chrono>

namespace bench {

template <class F>
double best_seconds(F&& fn, int min_runs, double min_total = 0.0) {
    fn();
    double best = 1e30;
    double total = 0;
    for (int i = 0; i < min_runs || total < min_total; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
        total += s;
    }
    return best;
}

}  // namespace bench
