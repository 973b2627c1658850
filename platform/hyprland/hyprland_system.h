// The desktop of Hyprland: windows, focus and moves through its request socket, pixels through the
// wlroots screen copy (which Hyprland offers) of the window's rectangle with its border.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace vxplat::hyprland {

// The back end when $HYPRLAND_INSTANCE_SIGNATURE names a Hyprland whose socket answers; null otherwise.
std::unique_ptr<IWindowSystem> MakeHyprlandSystem();

}  // namespace vxplat::hyprland
