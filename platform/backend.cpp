// The choice of back end, and the real desktop that System() hands out.
#include "backend.h"

#include <cstdlib>
#include <memory>

#include "platform/platform.h"
#include "platform/portal/portal_system.h"

namespace vxplat {

// Reads the session's environment, picks a back end from it, and keeps that choice for every later
// System() call.
SessionFacts CurrentSession() {
    SessionFacts s;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    // An empty WAYLAND_DISPLAY counts as unset; either sign alone is enough.
    s.wayland = (display && *display) || (type && std::string(type) == "wayland");
    if (const char* r = std::getenv("VANTIX_BACKEND")) s.requested = r;
    return s;
}

Backend ChooseBackend(const SessionFacts& s) {
    // The match is exact: "X11" or an unknown name falls through to the session test.
    if (s.requested == "x11") return Backend::X11;
    if (s.requested == "portal") return Backend::Portal;
    return s.wayland ? Backend::Portal : Backend::X11;
}

IWindowSystem& System() {
    // Initialised once, on the first call, so later environment changes have no effect.
    static IWindowSystem& chosen = []() -> IWindowSystem& {
        switch (ChooseBackend(CurrentSession())) {
        case Backend::Portal: {
            // The portal system is built on the X11 one, which is therefore obtained in both
            // cases.
            static std::unique_ptr<IWindowSystem> portal = portal::MakePortalWindowSystem(X11WindowSystem());
            return *portal;
        }
        case Backend::X11: break;
        }
        return X11WindowSystem();
    }();
    return chosen;
}

}  // namespace vxplat
