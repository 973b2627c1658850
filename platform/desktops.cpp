// The Wayland session's back end, chosen cheapest probe first: a compositor's own variable names it
// (Hyprland, sway, wayfire: a connection to its socket), the desktop's name puts KWin (KDE) or the
// portal (GNOME) ahead; then the others in turn. Each module is loaded only when one of its back ends
// is asked, so that a sway session loads the Wayland client alone.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/desktops.h"
#include "platform/x11/x11_system.h"

namespace vxplat {

namespace {

using Met = BackendChoice::Met;

bool Names(const char* variable, const char* word) {
    const char* v = std::getenv(variable);
    return v && *v && std::strstr(v, word);
}

bool Set(const char* variable) {
    const char* v = std::getenv(variable);
    return v && *v;
}

// The probes of one choice; the first module that does not load ends it.
struct Prober {
    std::string missing;  // why a module did not load

    BackendChoice Probe(DesktopsModule module, const char* kind) {
        if (!missing.empty()) return {};
        const DesktopsTable* table = Desktops(module, &missing);
        return table && table->probe ? table->probe(kind) : BackendChoice{};
    }
};

// X11 in place of the back ends of a module that does not load.
BackendChoice WithoutModule(const std::string& why, const char* forced) {
    BackendChoice c;
    c.system = MakeX11System();
    c.kind = "x11";
    c.reason = "a Wayland session, but " + why + ": X11 programs' windows through XWayland";
    if (forced) c.problem = std::string("VANTIX_BACKEND=") + forced + ": " + why;
    c.notice = "Vantix lists only X11 programs' windows here: " + why + ".";
    return c;
}

BackendChoice Choose(Prober& p) {
    struct Named {
        const char* kind;
        const char* variable;  // the compositor's own
    };
    const Named compositors[] = {
        {"hyprland", "HYPRLAND_INSTANCE_SIGNATURE"},
        {"sway", "SWAYSOCK"},
        {"wayfire", "WAYFIRE_SOCKET"},
    };
    bool wayfireWithoutIpc = false;
    // Those named by their own variable first, then the others (their sockets looked for where
    // they make them), unless KDE Plasma or GNOME says it is the desktop: neither runs those IPCs.
    const bool kde = Names("XDG_CURRENT_DESKTOP", "KDE"), gnome = Names("XDG_CURRENT_DESKTOP", "GNOME");
    for (const bool named : {true, false}) {
        if (!named && (kde || gnome)) break;
        for (const Named& n : compositors)
            if (Set(n.variable) == named) {
                BackendChoice c = p.Probe(DesktopsModule::Wlroots, n.kind);
                if (c.system) return c;
                if (c.met == Met::WayfireWithoutIpc) wayfireWithoutIpc = true;
            }
    }
    // KWin (where the desktop is not GNOME), and a compositor that lists its toplevels (labwc,
    // wayfire): each asks the compositor's globals; KWin's module needs GIO too, so it comes first
    // only where KDE names itself, and not at all where the compositor lists its toplevels.
    bool listsOnly = false;
    const auto kwin = [&] { return gnome || listsOnly ? BackendChoice{} : p.Probe(DesktopsModule::KWin, "kwin"); };
    const auto wlroots = [&] {
        BackendChoice c = gnome ? BackendChoice{} : p.Probe(DesktopsModule::Wlroots, "wlroots");
        listsOnly = c.met == Met::ListsOnly;
        return c;
    };
    if (kde)
        if (BackendChoice c = kwin(); c.system) return c;
    if (BackendChoice c = wlroots(); c.system) return c;
    if (!kde)
        if (BackendChoice c = kwin(); c.system) return c;
    // Any other Wayland desktop (GNOME first of all): XWayland's windows, and the desktop portal's
    // chooser for the rest.
    BackendChoice c = p.Probe(DesktopsModule::Portal, "portal");
    if (!c.system) return c;
    if (listsOnly) {
        // labwc 0.8, wayfire 0.9: they list their windows but hand out no window's pixels.
        c.notice =
            "This is a Wayland session whose compositor lets no program read a window's pixels (it lacks "
            "ext-image-copy-capture).\n\n"
            "Vantix lists the windows of X11 programs, which run here through XWayland. A window of a program "
            "that uses Wayland directly can be chosen in the desktop portal's chooser (the row \"Choose a window "
            "on the desktop\u2026\" in Capture Window, vantix-grab --pick) where the portal shares windows "
            "(xdg-desktop-portal-wlr 0.8 on); an older portal shares whole screens only, and the grab says so.";
        c.reason = "the compositor lists its windows but hands out none of their pixels: XWayland's windows and the desktop portal";
    } else {
        c.notice =
            "This is a Wayland session.\n\n"
            "Vantix lists the windows of X11 programs, which run here through XWayland. A window of a program "
            "that uses Wayland directly is chosen in the desktop's own chooser: the row \"Choose a window on the "
            "desktop\u2026\" in Capture Window (vantix-grab --pick). It is captured as it stands: the desktop "
            "does not let Vantix move or raise it.";
        c.reason = "a Wayland session whose compositor has no interface of its own that Vantix speaks: XWayland's windows "
                   "and the desktop portal";
    }
    if (wayfireWithoutIpc)
        c.notice += "\n\nwayfire tells other programs its windows through its IPC plugins: add ipc and ipc-rules to "
                    "the plugins line of [core] in wayfire.ini and start wayfire again to have every window listed, "
                    "moved and grabbed as it is on screen.";
    return c;
}

// VANTIX_BACKEND naming a Wayland back end or the portal, or a problem where it cannot run here
// (then X11 stands in, so that every call still has a system to ask).
BackendChoice Forced(Prober& p, const std::string& name) {
    BackendChoice c;
    if (name == "sway" || name == "hyprland" || name == "wayfire" || name == "wlroots") {
        c = p.Probe(DesktopsModule::Wlroots, name.c_str());
        if (!c.system && p.missing.empty())
            c.problem = name == "sway"     ? "VANTIX_BACKEND=sway: no sway answers here (its IPC socket, $SWAYSOCK)"
                      : name == "hyprland" ? "VANTIX_BACKEND=hyprland: no Hyprland answers here ($HYPRLAND_INSTANCE_SIGNATURE)"
                      : name == "wlroots"  ? "VANTIX_BACKEND=wlroots: the compositor lists or captures no windows for other "
                                             "programs (ext-foreign-toplevel-list and ext-image-copy-capture)"
                      : c.met == Met::WayfireWithoutIpc ? "VANTIX_BACKEND=wayfire: wayfire runs without its ipc and ipc-rules plugins"
                                                        : "VANTIX_BACKEND=wayfire: no wayfire answers here";
    } else if (name == "kwin") {
        c = p.Probe(DesktopsModule::KWin, "kwin");
        if (c.met == Met::UntrustedKWin) {
            c.problem = "VANTIX_BACKEND=kwin: " + c.notice;
            c.system.reset();
        } else if (!c.system && p.missing.empty()) {
            c.problem = "VANTIX_BACKEND=kwin: no KWin answers here";
        }
    } else if (name == "portal") {
        c = p.Probe(DesktopsModule::Portal, "portal");
    } else {
        c.problem = "VANTIX_BACKEND=" + name + " names no back end: x11, sway, kwin, wayfire, hyprland, wlroots or portal";
    }
    BackendChoice forced;
    forced.system = std::move(c.system);
    forced.kind = name;
    forced.reason = "VANTIX_BACKEND=" + name;
    forced.problem = std::move(c.problem);
    if (!forced.system) forced.system = MakeX11System();
    return forced;
}

}  // namespace

BackendChoice ChooseWaylandBackend(const char* forced) {
    Prober p;
    BackendChoice c = forced ? Forced(p, forced) : Choose(p);
    if (!p.missing.empty()) return WithoutModule(p.missing, forced);
    return c;
}

}  // namespace vxplat
