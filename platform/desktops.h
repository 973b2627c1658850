// The parts of the platform layer that need the Wayland client, GIO or PipeWire: the Wayland
// compositors' back ends (sway, wayfire, Hyprland, wlroots compositors, KWin, the desktop portal),
// the Wayland clipboard and the desktop notification. The GUI and the tests build them in; vantix-grab
// loads them as a module (libvantix-desktops.so, beside its private library) only where a command needs
// them, so that an X11 grab loads none of those libraries.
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
};

// Changes whenever the table below does: a module of another build is not used.
constexpr uint32_t kDesktopsVersion = 2;

struct DesktopsTable {
    uint32_t version;
    uint32_t size;  // sizeof(DesktopsTable) where it was built
    // The back end of a Wayland session (empty system: none of them runs here).
    BackendChoice (*chooseWayland)();
    // VANTIX_BACKEND naming one of the Wayland back ends (or the portal).
    BackendChoice (*forced)(const std::string& name);
    bool (*canServeClipboard)();
    ClipboardStatus (*serveClipboard)(const std::string& mimeType, const std::vector<uint8_t>& data,
                                      const std::function<void(ClipboardStatus)>& owned);
    NotifyStatus (*sendNotification)(const NotificationRequest& request, const std::string& waiter);
    int (*waitForNotificationAction)(uint32_t id, const std::string& folder);
};

// A program that builds them in says so once, before the first use (the GUI, the tests).
void UseDesktops(const DesktopsTable* table);
// The table built in, else the module loaded now (once); null where neither is there, with the
// reason in `why`.
const DesktopsTable* Desktops(std::string* why = nullptr);

// The table of the parts built into this image (defined by platform/desktops/).
const DesktopsTable* BuiltInDesktops();

}  // namespace vxplat
