// The back ends that take a window's pixels from the wlroots screen copy of its rectangle on the
// screen (sway, wayfire, Hyprland): their window grabs, the pointing on the screen through a
// layer-shell overlay over that copy, and the pointer the copy paints in.
#pragma once

#include "platform/compositor_windows.h"
#include "screencopy.h"

namespace vxplat::wayland {

class ScreenCopySystem : public RecordSystem {
public:
    // The frame's corner, or the area, as the screen shows it; WindowGone when the window has gone
    // (before or during the copy), Disconnected when the compositor has.
    GrabStatus GrabWindow(WindowId w, int width, int height, Grab& out) override;
    GrabStatus GrabArea(WindowId w, const Rect& area, Grab& out) override;
    // The outputs as every client sees them.
    std::vector<Monitor> Monitors() override { return m_copier.Monitors(); }
    // Pointing through a layer-shell overlay over the screen copy, the windows from the records.
    GrabStatus PickOnScreen(const PickRequest& request, Picked& out) override;
    WindowId PickerWindow() override;
    // The copy paints the pointer where asked (overlay_cursor).
    bool PaintsPointer() override { return m_copier.Offers("zwlr_screencopy_manager_v1"); }
    void PaintPointer(bool on) override { m_copier.PaintPointer(on); }

protected:
    using RecordSystem::RecordSystem;

    // WindowGone while the compositor answers, else Disconnected.
    GrabStatus Missing() { return Connected() ? GrabStatus::WindowGone : GrabStatus::Disconnected; }

    ScreenCopy m_copier;

private:
    GrabStatus Copy(WindowId w, const LayoutBox& box, Grab& out);
};

}  // namespace vxplat::wayland
