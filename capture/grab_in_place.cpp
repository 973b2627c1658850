// Grab in place: raise (and restore) the window, let it repaint what it uncovered, read its pixels.
#include "grab_in_place.h"

#include <utility>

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

vxplat::GrabStatus GrabInPlace(vxplat::IWindowSystem& system, vxplat::WindowId target, bool withFrame, CxImage& out,
                               const vxplat::GrabLook& look, std::vector<std::string>* unmet, vxplat::Rect* taken) {
    // A stand-in for the desktop's chooser: the user picks the window, taken as it stands.
    const bool standIn = target == system.ChooserWindow() || (target && target == system.LastSharedWindow());
    if (const vxplat::GrabStatus chosen = system.ChooseWindow(target); chosen != vxplat::GrabStatus::Ok) return chosen;
    vxplat::WindowPlacement placement;
    if (!system.GetWindowPlacement(target, placement)) return vxplat::GrabStatus::WindowGone;
    // The window that has the keyboard focus gets it back afterwards: a script that grabs now and
    // then must not take the user's typing away.
    const vxplat::WindowId focused = system.GetActiveWindow();
    bool activated = false;
    if (!standIn && (placement.showCmd == vxplat::kShowMinimized || !system.OnCurrentDesktop(target) || !OnTop(system, target))) {
        system.ActivateWindow(target);  // waits until a minimised window, or one from another desktop, is on screen
        activated = true;
        // The window manager draws the frame as active once it has made the window active: that
        // is awaited (a while, for a manager that keeps the focus elsewhere), then the uncovered
        // part is repainted by its program.
        for (int waited = 0; waited < 300 && system.GetActiveWindow() != target && system.IsWindow(target); waited += 10)
            system.Sleep(10);
        system.Sleep(100);
    }
    vxplat::GrabStatus st = vxplat::GrabStatus::WindowGone;
    vxplat::Rect visible, client;
    vxplat::Grab grab;
    std::vector<std::string> notes;
    vxplat::Rect area;
    if (look.alpha || look.shadow) {
        st = system.GrabAsDrawn(target, withFrame, look, grab, area, unmet ? *unmet : notes);
    } else if (system.GetWindowRects(target, visible, client)) {
        area = withFrame ? visible : client;
        st = system.GrabArea(target, area, grab);
    }
    if (taken) *taken = area;
    if (activated && focused && focused != target && system.IsWindow(focused)) system.ActivateWindow(focused);
    if (st != vxplat::GrabStatus::Ok) return st;
    return PictureFromGrab(std::move(grab), out) ? vxplat::GrabStatus::Ok : vxplat::GrabStatus::TooLarge;
}
