// The wlroots family's module: sway, Hyprland and wayfire through their IPCs, the compositors that
// list and capture their toplevels (labwc), and the Wayland clipboard (data-control). It needs the
// Wayland client only.
#include "platform/desktops.h"
#include "platform/hyprland/hyprland_system.h"
#include "platform/sway/sway_system.h"
#include "platform/wayfire/wayfire_system.h"
#include "platform/wayland/data_control.h"
#include "platform/wlroots/wlroots_system.h"

namespace vxplat {

namespace {

// The reason and notice are filled in before anyone knows whether a system was made, so they mean
// something only when c.system is set. An unknown kind returns with no system.
BackendChoice Probe(const std::string& kind) {
    BackendChoice c;
    c.kind = kind;
    if (kind == "hyprland") {
        c.system = hyprland::MakeHyprlandSystem();
        c.reason = "Hyprland answers on its socket ($HYPRLAND_INSTANCE_SIGNATURE)";
    } else if (kind == "sway") {
        c.system = sway::MakeSwaySystem();
        c.reason = "sway answers on its IPC socket";
    } else if (kind == "wayfire") {
        wayfire::Found found = wayfire::Found::NotWayfire;
        c.system = wayfire::MakeWayfireSystem(found);
        c.reason = "wayfire answers on its IPC socket";
        // The system alone cannot tell this case from no wayfire at all. Choose uses the mark to
        // add the plugin advice to the portal's notice, and Forced to word its problem.
        if (found == wayfire::Found::NoIpc) c.met = BackendChoice::Met::WayfireWithoutIpc;
    } else if (kind == "wlroots") {
        wlroots::Offer offer = wlroots::Offer::None;
        c.system = wlroots::MakeWlrootsSystem(offer);
        c.reason = "the compositor lists and captures its windows (ext-foreign-toplevel-list, ext-image-copy-capture)";
        c.notice =
            "This compositor does not tell other programs where its windows are: Vantix takes each window "
            "as it stands, without moving it, and cannot tell the process of a native Wayland window.";
        // Makes Choose skip a KWin probe still to come and pick the portal notice about
        // compositors that hand out no pixels.
        if (offer == wlroots::Offer::ListOnly) c.met = BackendChoice::Met::ListsOnly;
    }
    return c;
}

// Filled by position. The two clipboard entries are what the clipboard's server process reaches
// through Desktops; the notification entries stay null.
const DesktopsTable kTable = {kDesktopsVersion, uint32_t(sizeof(DesktopsTable)), Probe, wayland::CanServeClipboard,
                              wayland::ServeClipboard, nullptr, nullptr};

}  // namespace

const DesktopsTable* WlrootsDesktops() { return &kTable; }

}  // namespace vxplat
