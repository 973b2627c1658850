// KWin's window list through org_kde_plasma_window_management: every window's uuid, title, process
// id, frame geometry, states and the stacking order, kept current from the compositor's events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vxplat::kwin {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Box&) const = default;
};

// The window states of the protocol that the capture uses.
enum State : uint32_t {
    kActive = 1u << 0,
    kMinimized = 1u << 1,
    kMaximized = 1u << 2,
    kFullscreen = 1u << 3,
    kSkipTaskbar = 1u << 12,
    kSkipSwitcher = 1u << 18,
};

struct PlasmaWindow {
    std::string uuid;
    std::string title;
    uint32_t pid = 0;
    Box frame;  // the frame with KWin's decoration, without its shadow
    uint32_t state = 0;
};

class PlasmaWindows {
public:
    PlasmaWindows();
    ~PlasmaWindows();
    PlasmaWindows(const PlasmaWindows&) = delete;
    PlasmaWindows& operator=(const PlasmaWindows&) = delete;

    // Connects to $WAYLAND_DISPLAY. False when there is no compositor; `Trusted` then tells whether
    // it showed us its window management (KWin hides it from programs it does not trust).
    bool Connect();
    bool Connected() const;
    bool Trusted() const;

    // Brings the list up to date (a round trip); false when the compositor has gone.
    bool Refresh();
    // The list as of this moment: a round trip, unless one was made less than 20 ms ago and no
    // request of ours has gone out since (then the events that have arrived are read, no more).
    bool Current();
    // The next Current() makes a round trip (after a sleep, a screenshot, a script of ours).
    void Stale();
    // Reads KWin's events as they come until `done` holds (asked after each batch) or `timeoutMs`
    // passes; false on time-out or when the compositor has gone. `done` must not ask KWin itself.
    bool WaitUntil(const std::function<bool()>& done, double timeoutMs);
    // The windows, topmost first (mapped ones only).
    std::vector<PlasmaWindow> Windows() const;
    bool Find(const std::string& uuid, PlasmaWindow& out) const;
    // Sets the states named in `flags` to their values in `state`.
    void SetState(const std::string& uuid, uint32_t flags, uint32_t state);
    // The logical rectangle of the output that holds most of `b` (the first output when none does).
    Box OutputOf(const Box& b) const;
    // The outputs as monitors (names, logical boxes, scales), as last heard of.
    std::vector<Monitor> Monitors() const;

    struct State_;

private:
    std::unique_ptr<State_> m;
};

}  // namespace vxplat::kwin
