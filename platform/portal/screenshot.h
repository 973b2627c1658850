// The desktop portal's Screenshot interface (org.freedesktop.portal.Screenshot): the desktop's own
// screenshot UI, in which the user chooses what to take, and the picture it hands over.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace vxplat::portal {

// Whether the portal offers an interactive screenshot (version 2 of the interface on): Ok, or
// NoSessionBus, NoScreenshotPortal.
GrabStatus ProbeInteractiveScreenshot();

// The desktop's screenshot UI (interactive, modal); `out` is the picture the user took, at the
// device pixels the desktop handed over. Cancelled when the user left the UI; ScreenshotEnded when
// the portal answered with another failure (which GNOME 48's does for a cancel too); PortalGone,
// ScreenshotNoAnswer when the portal left the bus or gave no answer within `timeoutMs`;
// ScreenshotFailed when no picture could be read (`detail`: the portal's or the bus's words). The portal's file is removed only where it lies in
// a folder the portal keeps for its own files; elsewhere it is the desktop's (the user's) to keep,
// and `keptFile` names it.
GrabStatus InteractiveScreenshot(uint32_t timeoutMs, Grab& out, std::string& detail, std::string& keptFile);

}  // namespace vxplat::portal
