// The back end for this session, chosen once: a Wayland compositor's own interfaces where it has
// them, else X11 (an X11 session, or XWayland's windows in a Wayland session).
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform.h"
#include "platform/hyprland/hyprland_system.h"
#include "platform/kwin/kwin_system.h"
#include "platform/portal/portal_system.h"
#include "platform/sway/sway_system.h"
#include "platform/wayfire/wayfire_system.h"
#include "platform/wlroots/wlroots_system.h"
#include "platform/x11/x11_system.h"

namespace vxplat {

namespace {

bool WaylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return (type && std::strcmp(type, "wayland") == 0) || (display && *display);
}

struct Chosen {
    std::unique_ptr<IWindowSystem> system;
    std::string notice;
    bool untrusted = false;  // the notice is KWin's lack of trust
};

// A Wayland session of a compositor without an IPC of its own that Vantix speaks.
Chosen ChooseOther() {
    Chosen c;
    kwin::Trust trust = kwin::Trust::NotKWin;
    c.system = kwin::MakeKWinSystem(trust);
    if (c.system) return c;
    if (trust == kwin::Trust::Untrusted) {
        c.notice =
            "KDE Plasma shows its window list and screenshots only to programs it trusts, through their "
            "installed desktop entry: install Vantix's package (or run sudo cmake --install on this build) "
            "and start Vantix again; until then only the windows of X11 programs are listed.";
        c.untrusted = true;
        c.system = MakeX11System();
        return c;
    }
    // A wlroots compositor (labwc, wayfire) that lists and captures its toplevels.
    wlroots::Offer offer = wlroots::Offer::None;
    c.system = wlroots::MakeWlrootsSystem(offer);
    if (c.system) {
        c.notice =
            "This compositor does not tell other programs where its windows are: Vantix takes each window "
            "as it stands, without moving it, and cannot tell the process of a native Wayland window.";
        return c;
    }
    if (offer == wlroots::Offer::ListOnly) {
        // labwc 0.8, wayfire 0.9: they list their windows but hand out no window's pixels.
        c.notice =
            "This is a Wayland session whose compositor lets no program read a window's pixels (it lacks "
            "ext-image-copy-capture).\n\n"
            "Vantix lists the windows of X11 programs, which run here through XWayland. A window of a program "
            "that uses Wayland directly can be chosen in the desktop portal's chooser (the row \"Choose a window "
            "on the desktop\u2026\" in Capture Window, vantix-grab --pick) where the portal shares windows "
            "(xdg-desktop-portal-wlr 0.8 on); an older portal shares whole screens only, and the grab says so.";
        c.system = portal::MakePortalWindowSystem(MakeX11System());
        return c;
    }
    // Any other Wayland desktop (GNOME first of all): XWayland's windows, and the desktop
    // portal's chooser for the rest.
    c.notice =
        "This is a Wayland session.\n\n"
        "Vantix lists the windows of X11 programs, which run here through XWayland. A window of a program "
        "that uses Wayland directly is chosen in the desktop's own chooser: the row \"Choose a window on the "
        "desktop\u2026\" in Capture Window (vantix-grab --pick). It is captured as it stands: the desktop "
        "does not let Vantix move or raise it.";
    c.system = portal::MakePortalWindowSystem(MakeX11System());
    return c;
}

Chosen Choose() {
    Chosen c;
    if (WaylandSession()) {
        // Hyprland first: it is named by its own variable, which nothing else sets.
        c.system = hyprland::MakeHyprlandSystem();
        if (c.system) return c;
        c.system = sway::MakeSwaySystem();
        if (c.system) return c;
        wayfire::Found wayfire = wayfire::Found::NotWayfire;
        c.system = wayfire::MakeWayfireSystem(wayfire);
        if (c.system) return c;
        c = ChooseOther();
        if (wayfire == wayfire::Found::NoIpc)
            c.notice += "\n\nwayfire tells other programs its windows through its IPC plugins: add ipc and ipc-rules to "
                        "the plugins line of [core] in wayfire.ini and start wayfire again to have every window listed, "
                        "moved and grabbed as it is on screen.";
        return c;
    }
    c.system = MakeX11System();
    return c;
}

Chosen& Session() {
    static Chosen chosen = Choose();
    return chosen;
}

}  // namespace

IWindowSystem& System() { return *Session().system; }

std::string SessionNotice() { return Session().notice; }

std::string TrustNotice() { return Session().untrusted ? Session().notice : std::string(); }

}  // namespace vxplat
