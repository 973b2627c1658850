// Text for the reasons a grab can fail.
#include "platform.h"

namespace vxplat {

const char* toString(GrabStatus status) {
    switch (status) {
    case GrabStatus::Ok: return "ok";
    case GrabStatus::WindowGone: return "the window has closed";
    case GrabStatus::NoDisplay: return "no display is available";
    case GrabStatus::TooLarge: return "the window is too large to grab";
    case GrabStatus::ReadFailed: return "the display did not hand out the pixels";
    case GrabStatus::OtherDesktop: return "the window is on another virtual desktop, and the window manager did not bring it to this one";
    case GrabStatus::NotShown: return "the window manager does not show the window on the screen";
    case GrabStatus::Cancelled: return "no window was shared";
    case GrabStatus::NoPortal: return "no desktop portal that can share a window answers (xdg-desktop-portal and the desktop's own portal back end are needed)";
    case GrabStatus::NoWindowSource: return "this desktop's portal shares whole screens only, not single windows; a window cannot be grabbed here";
    case GrabStatus::PortalRefused: return "the desktop portal refused to share the window";
    case GrabStatus::NoPipeWire: return "the shared window's stream could not be reached (is PipeWire running?)";
    case GrabStatus::NoFrame: return "the shared window's stream delivered no picture in time";
    case GrabStatus::UnknownFormat: return "the shared window's pixels come in a format Vantix does not read";
    }
    return "unknown";
}

}  // namespace vxplat
