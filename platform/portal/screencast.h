// The desktop portal's ScreenCast interface over D-Bus (GIO): one session that asks the user for a
// window in the desktop's own chooser and hands back the PipeWire stream of it.
#pragma once

#include <cstdint>
#include <string>

namespace vxplat::portal {

enum class CastStatus {
    Ok,
    Cancelled,       // the user closed the chooser without sharing
    NoBus,           // no session bus
    NoPortal,        // no portal answers on the bus, or it has no ScreenCast
    NoWindowSource,  // the portal casts monitors only
    Refused,         // the portal turned the request down
    NoAnswer,        // the portal did not answer in time
};

struct CastResult {
    CastStatus status = CastStatus::NoPortal;
    std::string detail;        // the bus's or the portal's own words on a failure
    int pipewireFd = -1;       // the caller owns it
    uint32_t node = 0;
    int32_t width = 0, height = 0;  // the stream's size as the portal reports it (0 when not)
    std::string restoreToken;  // what to pass next time to skip the chooser (empty when none)
};

class ScreenCastSession {
public:
    ScreenCastSession();
    ~ScreenCastSession();  // closes the session (and so ends the stream)
    ScreenCastSession(const ScreenCastSession&) = delete;
    ScreenCastSession& operator=(const ScreenCastSession&) = delete;

    // Whether the portal can cast a window at all (a quick question, no chooser).
    CastStatus Probe();
    // Asks the user for one window (the chooser; skipped where the portal honours `restoreToken`)
    // and opens its stream. `chooserTimeoutMs` bounds the wait for the user.
    CastResult PickWindow(const std::string& restoreToken, uint32_t chooserTimeoutMs);

private:
    struct Impl;
    Impl* m_impl;
};

const char* toString(CastStatus status);

}  // namespace vxplat::portal
