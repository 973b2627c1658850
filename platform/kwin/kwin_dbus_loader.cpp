// KWin's D-Bus calls in vantix-grab's KWin module: each loads libvantix-kwin-dbus.so (GIO) on first
// use and calls it there, so that a window list, which needs no D-Bus, loads no GIO. Without that
// module every call fails as it does without a session bus.
#include <mutex>

#include "platform/desktops.h"
#include "platform/kwin/kwin_dbus.h"

namespace vxplat::kwin {

namespace {

bool s_loaded = false;

const BusCalls* Calls() {
    static std::once_flag once;
    static const BusCalls* calls = nullptr;
    std::call_once(once, [] {
        std::string why;
        const auto* c = static_cast<const BusCalls*>(OpenDesktopsModule("kwin-dbus", why));
        if (c && c->version == kBusCallsVersion && c->size == sizeof(BusCalls)) calls = c;
        s_loaded = true;
    });
    return calls;
}

}  // namespace

bool KWinOnBus() { return Calls() && Calls()->kwinOnBus(); }
void OpenBusSoon() {
    if (Calls()) Calls()->openBusSoon();
}
// Nothing is waiting to leave where no call has been made.
void FlushBus() {
    if (s_loaded && Calls()) Calls()->flushBus();
}
GrabStatus CaptureArea(int x, int y, int w, int h, Grab& out, int timeoutMs) {
    return Calls() ? Calls()->captureArea(x, y, w, h, out, timeoutMs) : GrabStatus::Disconnected;
}
GrabStatus CaptureAreaRaw(int x, int y, int w, int h, RawShot& out, int timeoutMs) {
    return Calls() ? Calls()->captureAreaRaw(x, y, w, h, out, timeoutMs) : GrabStatus::Disconnected;
}
GrabStatus CaptureScreenRaw(const std::string& name, RawShot& out, int timeoutMs) {
    return Calls() ? Calls()->captureScreenRaw(name, out, timeoutMs) : GrabStatus::Disconnected;
}
GrabStatus CaptureWindow(const std::string& uuid, bool decoration, Grab& out, int timeoutMs) {
    return Calls() ? Calls()->captureWindow(uuid, decoration, out, timeoutMs) : GrabStatus::Disconnected;
}
GrabStatus CaptureWindowRaw(const std::string& uuid, bool decoration, bool shadow, RawShot& out, int timeoutMs) {
    return Calls() ? Calls()->captureWindowRaw(uuid, decoration, shadow, out, timeoutMs) : GrabStatus::Disconnected;
}
GrabStatus ToGrab(const RawShot& shot, Grab& out, bool withAlpha) {
    return Calls() ? Calls()->toGrab(shot, out, withAlpha) : GrabStatus::ReadFailed;
}
std::string Version() { return Calls() ? Calls()->version_() : std::string(); }
void IncludeCursor(bool on) {
    if (Calls()) Calls()->includeCursor(on);
}
bool DrawsForScreenshots() { return Calls() && Calls()->drawsForScreenshots(); }
GrabStatus CaptureInteractiveWindow(bool decoration, Grab& out, std::string& windowId, int timeoutMs) {
    return Calls() ? Calls()->captureInteractiveWindow(decoration, out, windowId, timeoutMs) : GrabStatus::Disconnected;
}
bool StartMoveToCorner(const std::string& uuid) { return Calls() && Calls()->startMoveToCorner(uuid); }
void EndMoveToCorner() {
    if (Calls()) Calls()->endMoveToCorner();
}

}  // namespace vxplat::kwin
