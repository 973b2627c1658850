// Grab in place: raise (and restore) the window, let it repaint what it uncovered, read its pixels.
#include "grab_in_place.h"

#include "capture/capture_procedure.h"

namespace {

// True when `target` heads the stacking order: nothing covers it, no repaint to wait for.
bool OnTop(vxplat::IWindowSystem& system, vxplat::WindowId target) {
    system.ForgetSnapshot();
    vxplat::WindowId top = 0;
    system.EnumWindows([&](vxplat::WindowId w) {
        if (!(system.GetWindowStyle(w) & vxplat::kStyleVisible)) return true;
        top = w;
        return false;
    });
    return top == target;
}

}  // namespace

vxplat::GrabStatus GrabInPlace(vxplat::IWindowSystem& system, vxplat::WindowId target, bool withFrame, CxImage& out) {
    vxplat::WindowPlacement placement;
    if (!system.GetWindowPlacement(target, placement)) return vxplat::GrabStatus::WindowGone;
    if (placement.showCmd == vxplat::kShowMinimized || !OnTop(system, target)) {
        system.ActivateWindow(target);  // waits until a minimised window is back on screen
        system.Sleep(100);              // the uncovered part is repainted by its program
    }
    vxplat::Rect visible, client;
    if (!system.GetWindowRects(target, visible, client)) return vxplat::GrabStatus::WindowGone;
    vxplat::Grab grab;
    const vxplat::GrabStatus st = system.GrabArea(target, withFrame ? visible : client, grab);
    if (st != vxplat::GrabStatus::Ok) return st;
    return PictureFromGrab(grab, out) ? vxplat::GrabStatus::Ok : vxplat::GrabStatus::TooLarge;
}
