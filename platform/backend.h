// Which back end serves the session: chosen once, from what the environment says about it.
#pragma once

#include <string>

namespace vxplat {

class IWindowSystem;

enum class Backend {
    X11,     // an X11 session, or XWayland where nothing better fits
    Portal,  // a Wayland session: the XWayland windows, and the desktop portal's chooser for the rest
};

struct SessionFacts {
    bool wayland = false;   // $WAYLAND_DISPLAY set, or $XDG_SESSION_TYPE is "wayland"
    std::string requested;  // $VANTIX_BACKEND: "x11" or "portal" to choose by hand; empty otherwise
};

SessionFacts CurrentSession();
Backend ChooseBackend(const SessionFacts& session);

// The X11 back end on its own (platform/x11/).
IWindowSystem& X11WindowSystem();

}  // namespace vxplat
