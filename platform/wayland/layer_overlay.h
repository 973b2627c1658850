// The selection's overlay on a Wayland compositor with wlr-layer-shell (sway, wayfire, Hyprland,
// labwc and other wlroots compositors, KWin): one surface per output on the overlay layer, the
// frozen screen in shared memory, the pointer and the keys from the seat.
#pragma once

#include <memory>

#include "platform/select/pick.h"

namespace vxplat::wayland {

// An overlay on the compositor named by $WAYLAND_DISPLAY, on a connection of its own. Open() says
// NoOverlay where the compositor offers no layer shell.
std::unique_ptr<select::IOverlay> MakeLayerOverlay();

class ScreenCopy;

// IWindowSystem::PickOnScreen of a back end that reads the screen through `copier` (sway, wayfire,
// Hyprland, other wlroots compositors): NoOverlay at once where the compositor offers no layer
// shell, else the pick through a layer-shell overlay. These back ends read a window as the screen
// shows it, so a covered window is taken from the frozen screen, which shows it so (without the
// pointer that a compositor drawing it in software puts into a later copy). PickerWindow's answer: the stand-in row where
// a window can be picked so.
GrabStatus PickThroughLayerShell(IWindowSystem& system, ScreenCopy& copier, const PickRequest& request, Picked& out,
                                 select::WindowPlaces places = select::WindowPlaces::Listed, bool ownPixels = false);
WindowId LayerShellPicker(ScreenCopy& copier);

}  // namespace vxplat::wayland
