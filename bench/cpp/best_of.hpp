// Best wall time of one call of `fn` over `repeat` runs after a warm-up call:
// the measuring loop of the C++ benchmark programs.
#pragma once

#include <algorithm>
#include <chrono>

template <class F>
double best_of(F&& fn, int repeat) {
    fn();
    double best = 1e30;
    for (int r = 0; r < repeat; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}
