// Window grabs and pointing through the wlroots screen copy, for the back ends that take it.
#include "screencopy_system.h"

#include "layer_overlay.h"

namespace vxplat::wayland {

GrabStatus ScreenCopySystem::GrabWindow(WindowId w, int width, int height, Grab& out) {
    if (!Connected()) return GrabStatus::Disconnected;
    if (width <= 0 || height <= 0) return GrabStatus::TooLarge;
    WindowRecord r;
    if (!Find(w, r, false)) return Missing();
    return Copy(w, {r.frame.left, r.frame.top, width, height}, out);
}

GrabStatus ScreenCopySystem::GrabArea(WindowId w, const Rect& area, Grab& out) {
    if (!Connected()) return GrabStatus::Disconnected;
    if (area.right <= area.left || area.bottom <= area.top) return GrabStatus::TooLarge;
    if (!IsWindow(w)) return Missing();
    return Copy(w, {area.left, area.top, area.right - area.left, area.bottom - area.top}, out);
}

GrabStatus ScreenCopySystem::PickOnScreen(const PickRequest& request, Picked& out) {
    const GrabStatus st = PickThroughLayerShell(*this, m_copier, request, out);
    Drop();
    return st;
}

WindowId ScreenCopySystem::PickerWindow() { return LayerShellPicker(m_copier); }

GrabStatus ScreenCopySystem::Copy(WindowId w, const LayoutBox& box, Grab& out) {
    const GrabStatus st = m_copier.Grab(box, out);
    Drop();
    if (st != GrabStatus::Ok) return st;
    // The copy succeeds even when the window has gone meanwhile.
    if (IsWindow(w)) return GrabStatus::Ok;
    return Missing();
}

}  // namespace vxplat::wayland
