// The desktop portal's ScreenCast interface over D-Bus (GIO): one session that asks the user for a
// window in the desktop's own chooser and hands back the PipeWire stream of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxplat::portal {

enum class CastStatus {
    Ok,
    Cancelled,       // the user closed the chooser without sharing
    NoBus,           // no session bus
    NoPortal,        // no portal answers on the bus, or it has no ScreenCast
    NoWindowSource,  // the portal casts monitors only (or, asked for monitors, no monitors)
    Refused,         // the portal turned the request down
    NoAnswer,        // the portal did not answer in time
};

// One stream the portal started: its PipeWire node and, for a monitor, its place in the layout
// (the compositor's logical coordinates).
struct CastStream {
    uint32_t node = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool hasPosition = false, hasSize = false;
};

struct CastResult {
    CastStatus status = CastStatus::NoPortal;
    std::string detail;        // the bus's or the portal's own words on a failure
    int pipewireFd = -1;       // the caller owns it
    uint32_t node = 0;
    int32_t width = 0, height = 0;  // the stream's size as the portal reports it (0 when not)
    std::string restoreToken;  // what to pass next time to skip the chooser (empty when none)
    std::vector<CastStream> streams;  // every stream started (the first is node, width, height)
};

enum SourceType : uint32_t { kSourceMonitor = 1, kSourceWindow = 2 };

class ScreenCastSession {
public:
    ScreenCastSession();
    ~ScreenCastSession();  // closes the session (and so ends the stream)
    ScreenCastSession(const ScreenCastSession&) = delete;
    ScreenCastSession& operator=(const ScreenCastSession&) = delete;

    // Whether the portal can cast a window (or a monitor) at all (a quick question, no chooser).
    CastStatus Probe(uint32_t type = kSourceWindow);
    // Asks the user for one window (the chooser; skipped where the portal honours `restoreToken`)
    // and opens its stream. `chooserTimeoutMs` bounds the wait for the user.
    CastResult PickWindow(const std::string& restoreToken, uint32_t chooserTimeoutMs) {
        return Pick(kSourceWindow, false, restoreToken, chooserTimeoutMs);
    }
    // The same for sources of `type`: one, or several where `multiple`; a stream for each.
    CastResult Pick(uint32_t type, bool multiple, const std::string& restoreToken, uint32_t chooserTimeoutMs);

private:
    struct Impl;
    Impl* m_impl;
};

const char* toString(CastStatus status);

}  // namespace vxplat::portal
