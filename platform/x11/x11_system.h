// The desktop of an X display (an X11 session, or XWayland in a Wayland session).
#pragma once

#include <memory>

#include "platform/platform.h"

namespace vxplat {

// Windows and pixels of the display named by $DISPLAY, opened at first use.
std::unique_ptr<IWindowSystem> MakeX11System();

}  // namespace vxplat
