// The back end for this session, chosen once: a Wayland compositor's own interfaces where it has
// them, else X11 (an X11 session, or XWayland's windows in a Wayland session).
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform.h"
#include "platform/clipboard.h"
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
    std::string kind;        // x11, sway, kwin, wayfire, hyprland, wlroots, portal
    std::string reason;      // why it was chosen
    std::string problem;     // VANTIX_BACKEND named what cannot run here
};

const char* kUntrusted =
    "KDE Plasma shows its window list and screenshots only to programs it trusts, through their "
    "installed desktop entry: install Vantix's package (or run sudo cmake --install on this build) "
    "and start Vantix again; until then only the windows of X11 programs are listed.";

// A Wayland session of a compositor without an IPC of its own that Vantix speaks.
Chosen ChooseOther() {
    Chosen c;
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

// VANTIX_BACKEND: the back end the user names, or a problem where it cannot run here (then X11
// stands in, so that every call still has a system to ask).
Chosen Forced(const std::string& name) {
    Chosen c;
    c.kind = name;
    c.reason = "VANTIX_BACKEND=" + name;
    if (name == "x11") {
        c.system = MakeX11System();
        if (!c.system->Connected()) c.problem = "VANTIX_BACKEND=x11: no X display opens here (is DISPLAY set?)";
    } else if (name == "sway") {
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

Chosen Choose() {
    if (const char* forced = std::getenv("VANTIX_BACKEND"); forced && *forced) return Forced(forced);
    Chosen c;
    if (WaylandSession()) {
        // Hyprland first: it is named by its own variable, which nothing else sets.
        c.system = hyprland::MakeHyprlandSystem();
        if (c.system) {
            c.kind = "hyprland";
            c.reason = "Hyprland answers on its socket ($HYPRLAND_INSTANCE_SIGNATURE)";
            return c;
        }
        c.system = sway::MakeSwaySystem();
        if (c.system) {
            c.kind = "sway";
            c.reason = "sway answers on its IPC socket";
            return c;
        }
        wayfire::Found wayfire = wayfire::Found::NotWayfire;
        c.system = wayfire::MakeWayfireSystem(wayfire);
        if (c.system) {
            c.kind = "wayfire";
            c.reason = "wayfire answers on its IPC socket";
            return c;
        }
        c = ChooseOther();
        if (wayfire == wayfire::Found::NoIpc)
            c.notice += "\n\nwayfire tells other programs its windows through its IPC plugins: add ipc and ipc-rules to "
                        "the plugins line of [core] in wayfire.ini and start wayfire again to have every window listed, "
                        "moved and grabbed as it is on screen.";
        return c;
    }
    c.system = MakeX11System();
    c.kind = "x11";
    const char* display = std::getenv("DISPLAY");
    c.reason = std::string("an X11 session, DISPLAY=") + (display ? display : "");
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

std::string BackendProblem() { return Session().problem; }

SessionReport CheckSession() {
    using State = SessionReport::Item::State;
    Chosen& c = Session();
    IWindowSystem& sys = *c.system;
    SessionReport r;
    r.backend = c.kind;
    r.reason = c.reason;
    r.desktop = sys.DesktopName();
    const bool connected = sys.Connected();
    const std::string k = c.kind;
    auto add = [&](const char* what, State state, std::string why = {}) { r.items.push_back({what, state, std::move(why)}); };
    if (c.untrusted) {
        const std::string step = "install Vantix's package (KDE trusts programs by their installed desktop entry) and start it again";
        add("list", State::AfterStep, step + "; until then X11 programs' windows only");
        add("window grab", State::AfterStep, step + "; until then X11 programs' windows only");
        add("move", State::AfterStep, step);
        add("screen grab", State::AfterStep, step);
        add("pick", State::AfterStep, step);
    } else if (!connected && k != "portal") {
        const std::string why = k == "x11" ? "no X display opens (is DISPLAY set?)" : "the compositor does not answer";
        for (const char* what : {"list", "window grab", "move", "screen grab", "pick"}) add(what, State::NotHere, why);
    } else {
        if (k == "portal") {
            add("list", State::Works, "X11 programs' windows (XWayland); the desktop's chooser stands for the native ones");
            add("window grab", State::Works, "native windows through the desktop portal's chooser (--pick), each taken as it stands");
            add("move", State::NotHere, "the desktop lets no program move or raise another program's window");
            add("screen grab", State::AfterStep, "the screens are chosen once in the desktop portal's chooser");
        } else {
            add("list", State::Works, k == "wlroots" ? "native windows without their process (the compositor does not tell it)" : "");
            add("window grab", State::Works);
            if (k == "wlroots") add("move", State::NotHere, "the compositor tells no window's place: windows are taken where they stand");
            else if (k == "sway") add("move", State::Works, "floating windows; a tiled window stays in its tile");
            else add("move", State::Works);
            add("screen grab", State::Works);
        }
        if (k == "portal" && sys.PickerWindow())
            add("pick", State::Works, "through the desktop's screenshot UI (the portal's interactive Screenshot): an area, a window "
                                      "or the screen, chosen there, handed over as a picture without its window or place");
        else if (k == "portal")
            add("pick", State::NotHere, "the desktop portal offers no interactive screenshot (org.freedesktop.portal.Screenshot, "
                                        "version 2 on)");
        else if (sys.PickerWindow()) add("pick", State::Works);
        else if (k == "wlroots")
            add("pick", State::NotHere, "the compositor tells no window's place: --select takes rectangles and monitors, not windows");
        else add("pick", State::NotHere, "this desktop offers no way for Vantix to point at a window or an area yet");
    }
    if (ClipboardAvailable() == ClipboardStatus::Ok) add("clipboard", State::Works);
    else add("clipboard", State::NotHere, "no clipboard for outside programs: no wlroots data-control and no X display");
    if (const std::string why = connected ? sys.WhyNoAlpha() : "the desktop does not answer"; why.empty())
        add("alpha", State::Works, "a window's own transparency; a client-side decorated window's shadow with --shadow");
    else
        add("alpha", State::NotHere, why);
    PointerPicture pointer;
    if (connected && sys.GetPointerPicture(pointer)) add("pointer", State::Works);
    else add("pointer", State::NotHere, "the desktop does not show the pointer to other programs");
    return r;
}

}  // namespace vxplat
