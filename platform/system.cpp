// The back end for this session, chosen once: a Wayland compositor's own interfaces where it has
// them (the desktops' modules, built in or loaded), else X11 (an X11 session, or XWayland's windows in a
// Wayland session).
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform.h"
#include "platform/clipboard.h"
#include "platform/desktops.h"
#include "platform/x11/x11_system.h"

namespace vxplat {

namespace {

// One slot per module, indexed by the enumerator's number and null until UseDesktops fills it. A
// filled slot makes Desktops return it without touching the disk. The slots are plain pointers
// without a lock, so they have to be filled before other threads call Desktops.
const DesktopsTable* builtIn[kDesktopsModules] = {};

// Indexed by int(DesktopsModule), so the order must follow the enumerators. Each name ends up in
// both the file name and the entry symbol: "kwin" leads to libvantix-kwin.so and vantix_kwin.
const char* const kModuleNames[kDesktopsModules] = {"wlroots", "kwin", "portal", "notify"};

// The table of libvantix-NAME.so, of this build only.
const DesktopsTable* LoadModule(DesktopsModule which, std::string& why) {
    const std::string name = kModuleNames[int(which)];
    const auto* table = static_cast<const DesktopsTable*>(OpenDesktopsModule(name.c_str(), why));
    // Both fields are compared before the table is handed on, since another build may lay its
    // members out differently; the size also catches a struct that grew while its version number
    // stayed. A null table skips the check, as OpenDesktopsModule has then already filled `why`.
    if (table && (table->version != kDesktopsVersion || table->size != sizeof(DesktopsTable))) {
        why = "the " + name + " module belongs to another build of Vantix";
        return nullptr;
    }
    return table;
}

bool WaylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    // Either sign is enough: a session type of "tty" with WAYLAND_DISPLAY=wayland-1 still counts
    // as Wayland. An empty WAYLAND_DISPLAY counts as unset.
    return (type && std::strcmp(type, "wayland") == 0) || (display && *display);
}

using Chosen = BackendChoice;

Chosen Choose() {
    const char* forced = std::getenv("VANTIX_BACKEND");
    // Set but empty means not forced; otherwise the empty text would be passed on as the name of a
    // back end.
    if (forced && !*forced) forced = nullptr;
    // Only the exact text "x11" forces X11. Another value goes to ChooseWaylandBackend even within
    // an X11 session, and null tells it that nothing was forced.
    const bool x11 = forced ? std::strcmp(forced, "x11") == 0 : !WaylandSession();
    if (!x11) return ChooseWaylandBackend(forced);
    Chosen c;
    c.system = MakeX11System();
    c.kind = "x11";
    const char* display = std::getenv("DISPLAY");
    if (forced) {
        c.reason = "VANTIX_BACKEND=x11";
        // Only a forced choice records a problem here. When X11 was merely detected, a missing
        // display shows up in CheckSession through Connected().
        if (!c.system->Connected()) c.problem = "VANTIX_BACKEND=x11: no X display opens here (is DISPLAY set?)";
    } else {
        c.reason = std::string("an X11 session, DISPLAY=") + (display ? display : "");
    }
    return c;
}

// The choice is made at the first call, and later changes to the environment have no effect.
// Nothing that Choose runs may call back into this function, because re-entering the
// initialisation of a local static is undefined.
Chosen& Session() {
    static Chosen chosen = Choose();
    return chosen;
}

}  // namespace

const void* OpenDesktopsModule(const char* name, std::string& why) {
    // dladdr, given this function's own address, names the binary that contains it, so modules are
    // looked up beside that binary and not in the working directory.
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&OpenDesktopsModule), &self) || !self.dli_fname) {
        why = "the folder of Vantix's libraries is not known";
        return nullptr;
    }
    std::string path = self.dli_fname;
    // "/usr/lib/libvantix.so" keeps "/usr/lib/". Without a slash, rfind gives npos, npos + 1 wraps
    // to 0 and the folder is empty; dlopen then searches the loader's own paths for the bare file
    // name.
    path = path.substr(0, path.rfind('/') + 1) + "libvantix-" + name + ".so";
    // Bound lazily: of a module's calls, a command makes a few.
    void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        // dlerror clears its message once read, so it is called a single time and the pointer
        // kept.
        const char* e = dlerror();
        why = "the " + std::string(name) + " module does not load (" + std::string(e ? e : path) + ")";
        return nullptr;
    }
    // A hyphen cannot stand in a C identifier, so a name such as "a-b" is looked up as vantix_a_b,
    // while the file name keeps its hyphen.
    std::string entry = std::string("vantix_") + name;
    for (char& c : entry)
        if (c == '-') c = '_';
    using Entry = const void* (*)();
    auto call = reinterpret_cast<Entry>(dlsym(module, entry.c_str()));
    // A missing symbol and an entry that returns null end in the same message. The handle is never
    // closed, because the returned table lives as long as the module stays loaded.
    const void* table = call ? call() : nullptr;
    if (!table) why = "the " + std::string(name) + " module " + path + " has no " + entry;
    return table;
}

void UseDesktops(DesktopsModule module, const DesktopsTable* table) { builtIn[int(module)] = table; }

const DesktopsTable* Desktops(DesktopsModule module, std::string* why) {
    const int i = int(module);
    if (builtIn[i]) return builtIn[i];
    static std::once_flag once[kDesktopsModules];
    static const DesktopsTable* loaded[kDesktopsModules] = {};
    static std::string failure[kDesktopsModules];
    // Each module is tried once per process, and a failure is remembered like a success: later
    // callers get the same null and the same reason without another dlopen. call_once also orders
    // these writes before the reads below, which therefore need no lock.
    std::call_once(once[i], [&] { loaded[i] = LoadModule(module, failure[i]); });
    if (!loaded[i] && why) *why = failure[i];
    return loaded[i];
}

// Dereferenced unchecked, so every path through Choose must deliver a system, even one that is not
// connected.
IWindowSystem& System() { return *Session().system; }

std::string SessionNotice() { return Session().notice; }

std::string TrustNotice() { return Session().untrusted ? Session().notice : std::string(); }

std::string BackendProblem() { return Session().problem; }

// Builds the report row by row in display order: list, grabs, move and pick from one of three
// branches (untrusted, not connected, working), then clipboard, alpha and pointer, each decided
// separately.
SessionReport CheckSession() {
    using State = SessionReport::Item::State;
    Chosen& c = Session();
    IWindowSystem& sys = *c.system;
    SessionReport r;
    r.backend = c.kind;
    r.reason = c.reason;
    // Untrusted, KWin is asked over D-Bus (the X11 back end would name XWayland's window manager).
    r.desktop = c.untrusted && c.untrustedDesktop ? c.untrustedDesktop() : sys.DesktopName();
    const bool connected = sys.Connected();
    const std::string k = c.kind;
    auto add = [&](const char* what, State state, std::string why = {}) { r.items.push_back({what, state, std::move(why)}); };
    const std::string step = "install Vantix's package (KDE trusts programs by their installed desktop entry) and start it again";
    // KWin without screenshots (drawing without OpenGL): no window's or screen's pixels, trusted or not.
    const std::string noShots = c.untrusted && c.untrustedNoScreenshots ? c.untrustedNoScreenshots()
                                : k == "kwin" && connected         ? sys.WhyNoAlpha()
                                                                   : std::string();
    // Tested before the connection, so an untrusted session gets its own rows either way. With
    // `noShots` set, installing the package would not bring screen grabs or picking, so those
    // become NotHere while list and move stay AfterStep.
    if (c.untrusted) {
        add("list", State::AfterStep, step + "; until then X11 programs' windows only");
        add("window grab", State::AfterStep,
            step + (noShots.empty() ? "; until then X11 programs' windows only" : "; X11 programs' windows only: " + noShots));
        add("move", State::AfterStep, step);
        if (noShots.empty()) {
            add("screen grab", State::AfterStep, step);
            add("pick", State::AfterStep, step);
        } else {
            add("screen grab", State::NotHere, noShots);
            add("pick", State::NotHere, noShots);
        }
    } else if (!connected && k != "portal") {
        const std::string why = k == "x11" ? "no X display opens (is DISPLAY set?)" : "the compositor does not answer";
        for (const char* what : {"list", "window grab", "move", "screen grab", "pick"}) add(what, State::NotHere, why);
    } else {
        // The portal gets here even without a connection, since its chooser works without
        // XWayland; only the list row depends on `connected`.
        if (k == "portal") {
            if (connected) add("list", State::Works, "X11 programs' windows (XWayland); the desktop's chooser stands for the native ones");
            else add("list", State::NotHere, "no XWayland display for X11 programs' windows; native windows are chosen in the desktop portal's chooser (--pick)");
            add("window grab", State::Works, "native windows through the desktop portal's chooser (--pick), each taken as it stands");
            add("move", State::NotHere, "the desktop lets no program move or raise another program's window");
            add("screen grab", State::AfterStep, "the screens are chosen once in the desktop portal's chooser");
        } else {
            add("list", State::Works, k == "wlroots" ? "native windows without their process (the compositor does not tell it)" : "");
            if (noShots.empty()) add("window grab", State::Works);
            else add("window grab", State::NotHere, noShots);
            if (k == "wlroots") add("move", State::NotHere, "the compositor tells no window's place: windows are taken where they stand");
            else if (k == "sway") add("move", State::Works, "floating windows; a tiled window stays in its tile");
            else add("move", State::Works);
            if (noShots.empty()) add("screen grab", State::Works);
            else add("screen grab", State::NotHere, noShots);
        }
        // The order matters: for the portal a PickerWindow stands for the interactive screenshot
        // and needs its own wording, and elsewhere a picker that exists wins over any reason for
        // its absence.
        if (k == "portal" && sys.PickerWindow())
            add("pick", State::Works, "through the desktop's screenshot UI (the portal's interactive Screenshot): an area, a window "
                                      "or the screen, chosen there, handed over as a picture without its window or place");
        else if (k == "portal")
            add("pick", State::NotHere, "the desktop portal offers no interactive screenshot (org.freedesktop.portal.Screenshot, "
                                        "version 2 on)");
        else if (sys.PickerWindow()) add("pick", State::Works);
        else if (!noShots.empty()) add("pick", State::NotHere, noShots);
        else if (k == "wlroots")
            add("pick", State::NotHere, "the compositor tells no window's place: --select takes rectangles and monitors, not windows");
        else add("pick", State::NotHere, "this desktop offers no way for Vantix to point at a window or an area yet");
    }
    if (ClipboardAvailable() == ClipboardStatus::Ok) add("clipboard", State::Works);
    else add("clipboard", State::NotHere, "no clipboard for outside programs: no wlroots data-control and no X display");
    // A Wayland compositor's line says what --shadow gives there too.
    const std::string noShadow = k == "x11" || k == "portal" || !connected ? std::string() : sys.WhyNoShadow();
    // Untrusted, what KWin would give once trusted: nothing of it where it takes no screenshots at all.
    const bool shots = noShots.empty();
    // The first match wins. `why` stays in scope for the rest of the chain, and the branches after
    // it are reached only when it is empty, so they can state that alpha works. The shadow reason
    // is appended only if it differs from `why`, which keeps one sentence from appearing twice.
    if (c.untrusted && !shots)
        add("alpha", State::NotHere, noShots);
    else if (c.untrusted)
        add("alpha", State::AfterStep, step + "; then KWin hands out each window with its alpha, and its shadow with --shadow");
    else if (const std::string why = connected || k == "portal" ? sys.WhyNoAlpha() : "the desktop does not answer"; !why.empty())
        add("alpha", State::NotHere, why + (noShadow.empty() || noShadow == why ? "" : "; --shadow: " + noShadow));
    else if (k == "kwin")
        add("alpha", State::Works, "a window's own transparency, as KWin draws it alone; the shadow KWin draws with --shadow");
    else if (k == "sway")
        add("alpha", State::Works, "a window's own transparency as sway hands it out alone, inside sway's frame; --shadow: " + noShadow);
    else if (k == "wlroots")
        add("alpha", State::Works, "a window's own transparency where the compositor's window capture has alpha; --shadow: " + noShadow);
    else
        add("alpha", State::Works, "a window's own transparency; a client-side decorated window's shadow with --shadow");
    // Only whether GetPointerPicture succeeds counts; the picture itself is dropped. It is asked
    // after PaintsPointer, so a compositor that paints the pointer itself is reported as such.
    PointerPicture pointer;
    if (c.untrusted && !shots) add("pointer", State::NotHere, noShots);
    else if (c.untrusted) add("pointer", State::AfterStep, step + "; then KWin paints the pointer into its screenshots");
    else if (connected && sys.PaintsPointer()) add("pointer", State::Works, "painted by the compositor into the pictures it hands over");
    else if (connected && sys.GetPointerPicture(pointer)) add("pointer", State::Works);
    else if (k == "kwin" && connected && !sys.WhyNoAlpha().empty()) add("pointer", State::NotHere, sys.WhyNoAlpha());
    else add("pointer", State::NotHere, "the desktop does not show the pointer to other programs");
    return r;
}

}  // namespace vxplat
