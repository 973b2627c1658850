// The desktop of a wlroots compositor without sway's IPC (labwc, wayfire) that lists its toplevels
// (ext-foreign-toplevel-list) and hands out their pixels (ext-image-copy-capture with toplevel
// sources).
#pragma once

#include <memory>

#include "platform/platform.h"

namespace vxplat::wlroots {

enum class Offer {
    None,         // no compositor, or it does not list its toplevels
    ListOnly,     // it lists them but captures none (labwc 0.8, wayfire 0.9)
    ListCapture,  // it lists and captures them
};

// The back end when the compositor named by $WAYLAND_DISPLAY lists and captures its toplevels;
// null otherwise, with `offer` saying what it does offer.
std::unique_ptr<IWindowSystem> MakeWlrootsSystem(Offer& offer);

}  // namespace vxplat::wlroots
