// The desktop-portal back end: every window question goes to the X11 back end (the XWayland
// windows), and two stand-in windows lead to the portal's chooser, whose window is then read
// through PipeWire in one frame.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace vxplat::portal {

constexpr WindowId kChooserStandIn = 0xFFFFFFFF00000001ull;    // "Choose a window on the desktop…"
constexpr WindowId kLastSharedStandIn = 0xFFFFFFFF00000002ull; // "The window shared last time"

// `xwayland`: the back end for the X11 windows of the session (it may have no display).
std::unique_ptr<IWindowSystem> MakePortalWindowSystem(std::unique_ptr<IWindowSystem> xwayland);

}  // namespace vxplat::portal
