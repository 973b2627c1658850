// Waiting for a compositor or window manager to reach a state we can only poll for.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <thread>

namespace vxplat {

inline double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Polls `done` every 2 ms until it holds or `timeoutMs` passes; VANTIX_TRACE_WAITS=1 prints the
// outcome of each wait, named by `who` and the caller's line.
template <class Done>
bool PollFor(const char* who, Done done, double timeoutMs, std::source_location at = std::source_location::current()) {
    static const bool trace = std::getenv("VANTIX_TRACE_WAITS") != nullptr;
    const double start = NowMs();
    bool ok;
    while (!(ok = done()) && NowMs() - start < timeoutMs) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (trace)
        std::fprintf(stderr, "vantix: %s wait at line %u: %s after %.0f ms\n", who, unsigned(at.line()),
                     ok ? "done" : "timed out", NowMs() - start);
    return ok;
}

}  // namespace vxplat
