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
    }
    return "unknown";
}

}  // namespace vxplat
