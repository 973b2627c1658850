// Running one piece of work on a few threads at once: the caller's thread and helpers.
#pragma once

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace cxparallel {

// Threads worth using for a job over `pixels` pixels: none besides the caller's for small
// pictures, where starting a thread costs more than it saves; else one per processor this
// process may run on, at most four.
inline unsigned ThreadsFor(uint64_t pixels) {
    if (pixels < (uint64_t(1) << 18)) return 1;
    cpu_set_t cpus;
    const unsigned available = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? unsigned(CPU_COUNT(&cpus))
                                                                          : std::thread::hardware_concurrency();
    return std::clamp(available, 1u, 4u);
}

// Runs `work` on the caller's thread and on up to threads - 1 helpers, and returns when all are
// done. The work must share itself out (each call takes what is left), so that it completes on
// however many threads could be started.
template <typename Work>
void Run(unsigned threads, Work&& work) {
    struct Helpers {
        std::vector<std::thread> threads;
        ~Helpers() {  // joined however the caller's share ends
            for (std::thread& t : threads) t.join();
        }
    } helpers;
    helpers.threads.reserve(threads);
    for (unsigned i = 1; i < threads; ++i) {
        try {
            helpers.threads.emplace_back([&work] { work(); });
        } catch (const std::system_error&) {
            break;  // fewer helpers; the others take their share
        }
    }
    work();
}

}  // namespace cxparallel
