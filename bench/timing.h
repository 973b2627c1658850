// Median wall time of repeated runs, for the benchmark programs.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

template <class F>
double MedianMs(int n, F f) {
    std::vector<double> t;
    for (int i = 0; i < (n > 0 ? n : 1); ++i) {
        auto a = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}
