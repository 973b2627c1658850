// Text for the reasons a grab can fail, and the window ids' usual text form.
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vxplat {

// The texts are string literals, so the pointer stays valid for the whole run and the caller frees
// nothing. The switch has no default label, which lets a compiler warn when a new status is added
// without a text.
const char* toString(GrabStatus status) {
    switch (status) {
    case GrabStatus::Ok: return "ok";
    case GrabStatus::WindowGone: return "the window has closed";
    case GrabStatus::NoDisplay: return "no display is available";
    case GrabStatus::TooLarge: return "the window is too large to grab";
    case GrabStatus::ReadFailed: return "the display did not hand out the pixels";
    case GrabStatus::WindowUnreadable: return "XWayland did not hand out the window's pixels, and in a Wayland session the screen cannot be read through X";
    case GrabStatus::OtherDesktop: return "the window is on another virtual desktop, and the window manager did not bring it to this one";
    case GrabStatus::NotShown: return "the window manager does not show the window on the screen";
    case GrabStatus::FrameNotShown:
        return "the screen does not show the whole window (covered, or not drawn yet), and the frame and title bar that "
               "this compositor draws are in no window's own pixels: raise the window, or grab it without the frame";
    case GrabStatus::Disconnected: return "the compositor has gone away";
    case GrabStatus::UnknownFormat: return "the compositor handed out the pixels in a format Vantix cannot read";
    case GrabStatus::Refused: return "the compositor does not let Vantix read the screen";
    case GrabStatus::NoScreenshots:
        return "KWin offers no screenshot service in this session: org.kde.KWin.ScreenShot2 is missing (its screenshot effect is "
               "not loaded)";
    case GrabStatus::NoScreenshotsNoOpenGL:
        return "KWin offers no screenshot service in this session: it draws the screen without OpenGL (QPainter, as without a "
               "graphics device), and KWin takes screenshots only when it draws with OpenGL";
    case GrabStatus::Cancelled: return "no window was shared";
    case GrabStatus::NoSessionBus: return "the session bus cannot be reached, so the desktop portal cannot be asked (is DBUS_SESSION_BUS_ADDRESS right?)";
    case GrabStatus::NoPortal: return "no desktop portal that can share a window answers (xdg-desktop-portal and the desktop's own portal back end are needed)";
    case GrabStatus::NoWindowSource: return "this desktop's portal shares whole screens only, not single windows; a window cannot be grabbed here";
    case GrabStatus::PortalRefused: return "the desktop portal refused to share the window";
    case GrabStatus::NoPipeWire: return "the shared window's stream could not be reached (is PipeWire running?)";
    case GrabStatus::NoFrame: return "the shared window's stream delivered no picture in time";
    case GrabStatus::ScreenGone: return "a monitor of the area went away before its pixels were read";
    case GrabStatus::NoScreenGrab: return "this desktop lets no program read its screen";
    case GrabStatus::NoPicker: return "this desktop offers no way to point at a window or an area on the screen";
    case GrabStatus::NoOverlay:
        return "the compositor lets no program draw over the screen (it offers no wlr-layer-shell), so nothing can be "
               "pointed at on it";
    case GrabStatus::OverlayRefused:
        return "the pointer and the keyboard could not be taken for the selection: another program holds them";
    case GrabStatus::NoWindowPick:
        return "this compositor tells no program where its windows are, so a window cannot be picked on the screen; "
               "--select and --select-region take a dragged rectangle or a monitor";
    case GrabStatus::NoScreenshotPortal:
        return "no desktop portal with an interactive screenshot answers (org.freedesktop.portal.Screenshot, version 2 "
               "on: xdg-desktop-portal and the desktop's own portal back end are needed)";
    case GrabStatus::ScreenshotFailed: return "the desktop's screenshot UI handed over no picture that Vantix can read";
    case GrabStatus::ScreenshotEnded:
        return "the desktop's screenshot UI ended without a picture (closed, or failed: the desktop portal does not say which)";
    case GrabStatus::PortalGone: return "the desktop portal left the session bus before the screenshot was taken";
    case GrabStatus::ScreenshotNoAnswer: return "the desktop's screenshot UI gave no picture within 10 minutes";
    }
    // Reached only by a value that has no case above, so the caller gets a printable text and not
    // a null pointer.
    return "unknown";
}

// Pads to at least eight digits, so 0x1a becomes "0x0000001a"; a larger id simply takes more. The
// longest text is "0x", 16 digits and the terminator, 19 bytes in all, which fits the buffer.
// ParseWindowId reads this form back.
std::string IWindowSystem::WindowIdText(WindowId window) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(window));
    return buf;
}

GrabStatus IWindowSystem::GrabAsItStands(WindowId window, bool withFrame, Grab& out) {
    Rect visible, client;
    // Missing rectangles have two meanings, told apart by asking whether the window still exists:
    // it is there but not on the screen, or it has closed.
    if (!GetWindowRects(window, visible, client)) return IsWindow(window) ? GrabStatus::NotShown : GrabStatus::WindowGone;
    return GrabArea(window, withFrame ? visible : client, out);
}

// Falls back to the plain grab of GrabAsItStands, so a wish for transparency or shadow is not an
// error but a line in `unmet`. Lines are appended to what the caller already has there, and they
// are added before the grab, so they are present even when it fails.
GrabStatus IWindowSystem::GrabAsDrawn(WindowId window, bool withFrame, const GrabLook& look, Grab& out, Rect& taken,
                                      std::vector<std::string>& unmet) {
    if (look.alpha) unmet.push_back("--alpha: " + WhyNoAlpha() + "; the picture is opaque");
    if (look.shadow) unmet.push_back("--shadow: " + WhyNoShadow() + "; the picture is without it");
    Rect visible, client;
    // `taken` is written only when the rectangles can be read; otherwise it keeps the caller's
    // value, and the status returned below tells why the grab failed.
    if (GetWindowRects(window, visible, client)) taken = withFrame ? visible : client;
    return GrabAsItStands(window, withFrame, out);
}

GrabStatus IWindowSystem::PickWindow(WindowId& picked) {
    Picked p;
    const GrabStatus st = PickOnScreen({PickMode::Window, true, false}, p);
    // Cleared on failure, so the caller cannot mistake an id left from an earlier pick for a new
    // one.
    picked = st == GrabStatus::Ok ? p.window : 0;
    return st;
}

// Returns 0 for text that is not an id, so 0 itself cannot be told from a failure. "0x1a" and "26"
// both give 26.
WindowId IWindowSystem::ParseWindowId(const std::string& text) {
    // strtoull takes a sign and would wrap "-1" round to the largest value, so signed text is
    // turned away first.
    if (text.empty() || text[0] == '-' || text[0] == '+') return 0;
    // strtoull sets errno on overflow but does not clear it on success; an old error left there
    // would make a good id look bad.
    errno = 0;
    char* end = nullptr;
    // Base 0 also reads a leading 0 as octal: "010" is 8.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);  // 0x... is hexadecimal
    // errno catches a number too large for the type, *end catches trailing characters as in
    // "12ab".
    return errno || *end ? 0 : WindowId(v);
}

}  // namespace vxplat
