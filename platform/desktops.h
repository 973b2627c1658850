// The parts of the platform layer that need the Wayland client, GIO or PipeWire, in modules by the
// libraries they need: the wlroots family (sway, Hyprland, wayfire, the compositors that list their
// toplevels) with the Wayland clipboard; KWin (its D-Bus calls, with GIO, a module of their own that
// it loads on the first call); the desktop portal; the desktop notification. The GUI and the tests
// build them in; vantix-grab loads each (libvantix-NAME.so, beside its private library) only where a
// command needs it, so that an X11 grab loads none of those libraries and a window list on sway or
// KWin no GIO or PipeWire.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/notify.h"
#include "platform/platform.h"

namespace vxplat {

// The back end chosen for a session, and why.
struct BackendChoice {
    std::unique_ptr<IWindowSystem> system;
    std::string notice;
    bool untrusted = false;  // the notice is KWin's lack of trust
    std::string kind;        // x11, sway, kwin, wayfire, hyprland, wlroots, portal
    std::string reason;      // why it was chosen
    std::string problem;     // VANTIX_BACKEND named what cannot run here
    // An untrusted KWin, asked only for --check: its name and version, and why it would take no
    // screenshots even once it trusts Vantix (empty where it would).
    std::function<std::string()> untrustedDesktop, untrustedNoScreenshots;
    // What a probe met where its back end does not serve (system empty, or X11 for an untrusted KWin).
    enum class Met { Nothing, WayfireWithoutIpc, ListsOnly, UntrustedKWin } met = Met::Nothing;
};

// Changes whenever the table below does: a module of another build is not used.
constexpr uint32_t kDesktopsVersion = 3;

struct DesktopsTable {
    uint32_t version;
    uint32_t size;  // sizeof(DesktopsTable) where it was built
    // The module's back end `kind` where it runs here (empty system: it does not; `met` says what
    // answered instead). Null in a module without back ends.
    BackendChoice (*probe)(const std::string& kind);
    // The Wayland clipboard (the wlroots module's; null elsewhere).
    bool (*canServeClipboard)();
    ClipboardStatus (*serveClipboard)(const std::string& mimeType, const std::vector<uint8_t>& data,
                                      const std::function<void(ClipboardStatus)>& owned);
    // The notification (the notification module's; null elsewhere).
    NotifyStatus (*sendNotification)(const NotificationRequest& request, const std::string& waiter);
    int (*waitForNotificationAction)(uint32_t id, const std::string& folder);
};

enum class DesktopsModule { Wlroots, KWin, Portal, Notify };
constexpr int kDesktopsModules = 4;

// A program that builds them in says so once per module, before the first use (the GUI, the tests).
void UseDesktops(DesktopsModule module, const DesktopsTable* table);
// The module's table built in, else the module loaded now (once); null where neither is there,
// with the reason in `why`.
const DesktopsTable* Desktops(DesktopsModule module, std::string* why = nullptr);

// The module libvantix-NAME.so beside the image that holds this code (vantix-grab's private library,
// or a module, in the build and installed alike), opened now: what its one export vantix_NAME
// returns ('-' in NAME read as '_'), or null with the reason in `why`.
const void* OpenDesktopsModule(const char* name, std::string& why);

// The back end of a Wayland session, or the one VANTIX_BACKEND names (`forced`, not x11): probed
// cheapest first, each module loaded only when its back end is asked. X11 stands in where none
// serves, a module is missing or the one named cannot run (then `problem` says why).
BackendChoice ChooseWaylandBackend(const char* forced);

// The tables of the modules built into this image.
const DesktopsTable* WlrootsDesktops();
const DesktopsTable* KWinDesktops();
const DesktopsTable* PortalDesktops();
const DesktopsTable* NotifyDesktops();

}  // namespace vxplat
