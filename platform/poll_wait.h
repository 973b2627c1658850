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

// What a compositor told last, kept for one moment (20 ms): a walk of the windows and the
// questions asked about them during it cost one request; a wait or an action drops it.
template <class T>
class Moment {
public:
    // The value read now or within the moment; `read(value)` fills it, false (and an empty value)
    // when the compositor does not answer.
    template <class Read>
    const T& Get(Read read) {
        if (!m_valid || NowMs() - m_at > kMs) {
            if (!(m_valid = read(m_value))) m_value = T{};
            m_at = NowMs();
        }
        return m_value;
    }
    void Drop() { m_valid = false; }

private:
    static constexpr double kMs = 20;
    T m_value{};
    bool m_valid = false;
    double m_at = 0;
};

// PollFor with `now` read afresh before each look: for a wait on what a compositor tells.
template <class T, class Done>
bool PollAfresh(const char* who, Moment<T>& now, Done done, double timeoutMs, std::source_location at) {
    return PollFor(who, [&] {
        now.Drop();
        return done();
    }, timeoutMs, at);
}

// The first item of `list` that `is` takes, copied into `out`; false when none is.
template <class List, class Item, class Is>
bool FindIn(const List& list, Item& out, Is is) {
    for (const auto& x : list)
        if (is(x)) {
            out = x;
            return true;
        }
    return false;
}

}  // namespace vxplat
