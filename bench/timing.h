// Timing shared by the benchmark programs: monotonic milliseconds and the
// best of several runs. (<chrono> does not build with the CP932 literals.)
#pragma once

#include <algorithm>
#include <ctime>
#include <functional>

inline double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

inline double best_ms(int repeats, const std::function<void()>& run) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const double start = now_ms();
        run();
        best = std::min(best, now_ms() - start);
    }
    return best;
}
