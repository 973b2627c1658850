// The Wayland session's back ends, chosen cheapest probe first: a compositor's own variable names it
// (Hyprland, sway, wayfire), KDE's desktop name puts KWin ahead; then each is asked in turn. Built into
// the GUI and the tests, and into the module vantix-grab loads where it needs it.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/desktops.h"
#include "platform/hyprland/hyprland_system.h"
#include "platform/kwin/kwin_system.h"
#include "platform/notify_bus.h"
#include "platform/portal/portal_system.h"
#include "platform/sway/sway_system.h"
#include "platform/wayfire/wayfire_system.h"
#include "platform/wayland/data_control.h"
#include "platform/wlroots/wlroots_system.h"
#include "platform/x11/x11_system.h"

namespace vxplat {

namespace {

const char* kUntrusted =
    "KDE Plasma shows its window list and screenshots only to programs it trusts, through their "
    "installed desktop entry: install Vantix's package (or run sudo cmake --install on this build) "
    "and start Vantix again; until then only the windows of X11 programs are listed.";

// A Wayland session of a compositor without an IPC of its own that Vantix speaks.
BackendChoice ChooseOther() {
    BackendChoice c;
    kwin::Trust trust = kwin::Trust::NotKWin;
    c.system = kwin::MakeKWinSystem(trust);
    if (c.system) {
        c.kind = "kwin";
        c.reason = "KWin answers and trusts Vantix: its window management and screenshots";
        return c;
    }
    if (trust == kwin::Trust::Untrusted) {
        c.notice = kUntrusted;
        c.untrusted = true;
        c.untrustedDesktop = kwin::DesktopName;
        c.untrustedNoScreenshots = kwin::WhyNoScreenshots;
        c.system = MakeX11System();
        c.kind = "x11";
        c.reason = "KWin answers but does not trust Vantix (not installed): X11 programs' windows through XWayland";
        return c;
    }
    // A wlroots compositor (labwc, wayfire) that lists and captures its toplevels.
    wlroots::Offer offer = wlroots::Offer::None;
    c.system = wlroots::MakeWlrootsSystem(offer);
    if (c.system) {
        c.kind = "wlroots";
        c.reason = "the compositor lists and captures its windows (ext-foreign-toplevel-list, ext-image-copy-capture)";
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
        c.kind = "portal";
        c.reason = "the compositor lists its windows but hands out none of their pixels: XWayland's windows and the desktop portal";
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
    c.kind = "portal";
    c.reason = "a Wayland session whose compositor has no interface of its own that Vantix speaks: XWayland's windows and "
               "the desktop portal";
    return c;
}

// VANTIX_BACKEND naming a Wayland back end or the portal, or a problem where it cannot run here
// (then X11 stands in, so that every call still has a system to ask).
BackendChoice Forced(const std::string& name) {
    BackendChoice c;
    c.kind = name;
    c.reason = "VANTIX_BACKEND=" + name;
    if (name == "sway") {
        c.system = sway::MakeSwaySystem();
        if (!c.system) c.problem = "VANTIX_BACKEND=sway: no sway answers here (its IPC socket, $SWAYSOCK)";
    } else if (name == "hyprland") {
        c.system = hyprland::MakeHyprlandSystem();
        if (!c.system) c.problem = "VANTIX_BACKEND=hyprland: no Hyprland answers here ($HYPRLAND_INSTANCE_SIGNATURE)";
    } else if (name == "wayfire") {
        wayfire::Found found = wayfire::Found::NotWayfire;
        c.system = wayfire::MakeWayfireSystem(found);
        if (!c.system)
            c.problem = found == wayfire::Found::NoIpc ? "VANTIX_BACKEND=wayfire: wayfire runs without its ipc and ipc-rules plugins"
                                                       : "VANTIX_BACKEND=wayfire: no wayfire answers here";
    } else if (name == "kwin") {
        kwin::Trust trust = kwin::Trust::NotKWin;
        c.system = kwin::MakeKWinSystem(trust);
        if (!c.system)
            c.problem = trust == kwin::Trust::Untrusted ? std::string("VANTIX_BACKEND=kwin: ") + kUntrusted
                                                        : "VANTIX_BACKEND=kwin: no KWin answers here";
    } else if (name == "wlroots") {
        wlroots::Offer offer = wlroots::Offer::None;
        c.system = wlroots::MakeWlrootsSystem(offer);
        if (!c.system)
            c.problem = "VANTIX_BACKEND=wlroots: the compositor lists or captures no windows for other programs "
                        "(ext-foreign-toplevel-list and ext-image-copy-capture)";
    } else if (name == "portal") {
        c.system = portal::MakePortalWindowSystem(MakeX11System());
    } else {
        c.problem = "VANTIX_BACKEND=" + name + " names no back end: x11, sway, kwin, wayfire, hyprland, wlroots or portal";
    }
    if (!c.system) c.system = MakeX11System();
    return c;
}

bool Names(const char* variable, const char* word) {
    const char* v = std::getenv(variable);
    return v && *v && std::strstr(v, word);
}

bool Set(const char* variable) {
    const char* v = std::getenv(variable);
    return v && *v;
}

BackendChoice ChooseWayland() {
    wayfire::Found wayfireFound = wayfire::Found::NotWayfire;
    struct Probe {
        const char* kind;
        const char* reason;
        bool named;  // the compositor's own variable is set
        std::function<std::unique_ptr<IWindowSystem>()> make;
    };
    const Probe probes[] = {
        {"hyprland", "Hyprland answers on its socket ($HYPRLAND_INSTANCE_SIGNATURE)", Set("HYPRLAND_INSTANCE_SIGNATURE"),
         hyprland::MakeHyprlandSystem},
        {"sway", "sway answers on its IPC socket", Set("SWAYSOCK"), sway::MakeSwaySystem},
        {"wayfire", "wayfire answers on its IPC socket", Set("WAYFIRE_SOCKET"),
         [&] { return wayfire::MakeWayfireSystem(wayfireFound); }},
    };
    // Those named by their own variable first (a connection to a socket is all it costs), then the
    // others, unless KDE Plasma or GNOME says it is the desktop: neither runs those IPCs.
    const bool desktopNamed = Names("XDG_CURRENT_DESKTOP", "KDE") || Names("XDG_CURRENT_DESKTOP", "GNOME");
    for (const bool named : {true, false}) {
        if (!named && desktopNamed) break;
        for (const Probe& p : probes)
            if (p.named == named)
                if (std::unique_ptr<IWindowSystem> system = p.make()) {
                    BackendChoice c;
                    c.system = std::move(system);
                    c.kind = p.kind;
                    c.reason = p.reason;
                    return c;
                }
    }
    BackendChoice c = ChooseOther();
    if (wayfireFound == wayfire::Found::NoIpc)
        c.notice += "\n\nwayfire tells other programs its windows through its IPC plugins: add ipc and ipc-rules to "
                    "the plugins line of [core] in wayfire.ini and start wayfire again to have every window listed, "
                    "moved and grabbed as it is on screen.";
    return c;
}

const DesktopsTable kTable = {kDesktopsVersion,
                              uint32_t(sizeof(DesktopsTable)),
                              ChooseWayland,
                              Forced,
                              wayland::CanServeClipboard,
                              wayland::ServeClipboard,
                              SendNotificationOnBus,
                              WaitForNotificationActionOnBus};

}  // namespace

const DesktopsTable* BuiltInDesktops() { return &kTable; }

}  // namespace vxplat
