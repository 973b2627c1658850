// The real desktop: windows on X11 (an EWMH window manager or the bare root), owner processes through
// X-Resource, grabs of the root window, processes on /proc. This facade holds the wait policies:
// each window-manager action waits until its end state is seen, or until the window manager has
// answered with something else and then kept still.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "desktop.h"
#include "error_trap.h"
#include "overlay.h"
#include "platform/platform.h"
#include "platform/select/pick.h"
#include "platform/procfs.h"
#include "platform/procfs_system.h"
#include "screen_grab.h"
#include "snapshot.h"
#include "x11_system.h"

namespace vxplat {

namespace {

using x11::Box;
using x11::ErrorTrap;

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// When the process's first wait began: where the trace's times count from.
double TraceOrigin() {
    static const double origin = NowMs();
    return origin;
}

// How long a window manager that has answered may keep still before we take its answer as final.
constexpr double kQuietMs = 120;

// Polls until `done` holds, or `timeoutMs` passes, or the observed state (`look`) has changed and
// then stayed the same for kQuietMs: the window manager did something else than we waited for.
// VANTIX_TRACE_WAITS=1 prints each wait's line, outcome and time on standard error: the way to see
// which answer a new window manager does not give.
template <class Done, class Look>
bool WaitFor(Done done, Look look, double timeoutMs, std::source_location at = std::source_location::current()) {
    static const bool trace = std::getenv("VANTIX_TRACE_WAITS") != nullptr;
    TraceOrigin();
    const double start = NowMs(), end = start + timeoutMs;
    auto first = look(), last = first;
    double lastChange = -1;
    const char* outcome = "done";
    while (!done()) {
        const double now = NowMs();
        if (now > end) {
            outcome = "timed out";
            break;
        }
        auto seen = look();
        if (!(seen == last)) {
            last = seen;
            lastChange = now;
        } else if (lastChange >= 0 && now - lastChange > kQuietMs) {
            outcome = "answered otherwise";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (trace) std::fprintf(stderr, "vantix: wait at line %u: %s after %.0f ms (%.1f ms since the first wait)\n", unsigned(at.line()), outcome, NowMs() - start, NowMs() - TraceOrigin());
    return outcome[0] == 'd';
}

class X11System final : public ProcfsSystem {
public:
    ~X11System() override {
        m_grabber.reset();
        m_desktop.reset();
        if (m_dpy) XCloseDisplay(m_dpy);
    }


    void EnumWindows(const std::function<bool(WindowId)>& callback) override {
        if (!Open()) return;
        if (!m_snapshot) {
            auto s = std::make_unique<x11::Snapshot>();
            s->order = x11::TopLevels(*m_desktop);
            x11::FillInfo(*m_desktop, m_xcb, s->order, *s);
            m_snapshot = std::move(s);
        }
        const std::vector<WindowId> order = m_snapshot->order;
        for (WindowId w : order)
            if (!callback(w)) break;
    }

    void ForgetSnapshot() override { m_snapshot.reset(); }

    uint32_t GetWindowStyle(WindowId w) override { return Info(w).visible ? kStyleVisible : 0; }
    ProcessId GetWindowProcessId(WindowId w) override { return Info(w).pid; }
    std::string GetWindowText(WindowId w) override { return Info(w).title; }

    bool IsWindow(WindowId w) override { return Open() && m_desktop->Exists(Window(w)); }

    bool GetWindowPlacement(WindowId w, WindowPlacement& p) override {
        if (!IsWindow(w)) return false;
        Box v;
        if (!m_desktop->VisibleRect(Window(w), v)) return false;
        v = Held(w, v);
        p.showCmd = m_desktop->IsIconic(Window(w)) ? kShowMinimized : m_desktop->IsMaximized(Window(w)) ? kShowMaximized : kShowNormal;
        p.normalPosition = {v.x, v.y, v.right(), v.bottom()};
        return true;
    }

    void ActivateWindow(WindowId w) override {
        if (!IsWindow(w)) return;
        if (m_desktop->HasWindowManager()) {
            // A window on another virtual desktop comes to the one shown first. Activating it
            // there would make some managers switch desktops and leave our own window behind: one
            // that does not come is left where it is (the grab then says so).
            const bool cameHere = Elsewhere(w);
            if (cameHere && !BringHere(w)) return;
            // Activation also brings a minimised window back: wait until it is on screen at full size.
            const bool iconic = m_desktop->IsIconic(Window(w));
            if (iconic) RememberPlace(w);
            SendToRoot(w, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0, 0);
            if (iconic) WaitDeiconified(w);
            else if (cameHere) WaitSettled(w, 500);
            return;
        }
        ErrorTrap trap(m_dpy);
        XMapRaised(m_dpy, Window(w));
        XSetInputFocus(m_dpy, Window(w), RevertToParent, CurrentTime);
    }

    void ShowWindow(WindowId w, int command) override {
        if (!IsWindow(w)) return;
        const bool wm = m_desktop->HasWindowManager();
        if (command == kShowMaximized) {
            if (!wm) {
                const Box area = AreaOf(w);
                ErrorTrap trap(m_dpy);
                XMoveResizeWindow(m_dpy, Window(w), area.x, area.y, unsigned(area.w), unsigned(area.h));
                return;
            }
            const bool iconic = m_desktop->IsIconic(Window(w)), maximised = m_desktop->IsMaximized(Window(w));
            if (iconic) Deiconify(w);
            if (!maximised) {
                SetMaximized(w, true);
                WaitFor([&] { return m_desktop->IsMaximized(Window(w)) || !IsWindow(w); }, [&] { return Look(w); }, 1000);
            }
            // A window shown maximised all along stands as its manager laid it out, which need not
            // be the work area (awesome's frame leaves out its bar, and it publishes no work area).
            if (maximised && !iconic) return;
            // The maximised window covers the work area of its monitor (some window managers let
            // a border reach under a panel, or off the screen).
            WaitFor([&] {
                Box v;
                if (!m_desktop->VisibleRect(Window(w), v)) return true;
                const Box area = AreaOf(w);
                return x11::Intersect(v, area) == area;
            }, [&] { return Look(w); }, 500);
        } else if (command == kShowRestore || command == kShowNormal) {
            if (!wm) return;
            if (m_desktop->IsIconic(Window(w))) {
                Deiconify(w);  // comes back as it was: maximised windows stay maximised
            } else if (m_desktop->IsMaximized(Window(w))) {
                SetMaximized(w, false);
                WaitFor([&] { return !m_desktop->IsMaximized(Window(w)) || !IsWindow(w); }, [&] { return Look(w); }, 1000);
                WaitSettled(w, 500);
            }
        } else if (command == kShowMinimized) {
            ErrorTrap trap(m_dpy);
            XIconifyWindow(m_dpy, Window(w), DefaultScreen(m_dpy));
        }
    }

    void MoveToTopLeft(WindowId w) override {
        if (!IsWindow(w)) return;
        const bool wm = m_desktop->HasWindowManager();
        if (!wm || !m_desktop->IsMaximized(Window(w))) {  // maximised windows stay where the manager put them
            int aimX = 0, aimY = 0;  // how far a manager's reading of our request lands off the aim
            for (int attempt = 0; attempt < 2; ++attempt) {
                const Box area = AreaOf(w);
                if (wm && !Settled(w)) {
                    // Still growing back from its icon (openbox animates for about 165 ms): the
                    // manager takes the move as the animation's new end, which the capture's
                    // settling time covers; the grab waits for the window to stand still.
                    MoveTo(w, area.x, area.y, wm);
                    break;
                }
                Box v, c;
                if (!m_desktop->VisibleRect(Window(w), v) || !m_desktop->ClientRect(Window(w), c)) return;
                if (v.x == area.x && v.y == area.y) break;
                if (wm) WatchAnswer(w, true);
                const int border = m_desktop->BorderWidth(Window(w));
                MoveTo(w, area.x + aimX, area.y + aimY, wm);
                if (!wm) break;
                Answer answer = Answer::Pending;
                WaitFor([&] {
                    Box now;
                    if (answer == Answer::Pending) answer = Answered(w, c.x - border, c.y - border);
                    return !m_desktop->VisibleRect(Window(w), now) || (now.x == area.x && now.y == area.y) ||
                           answer != Answer::Pending;
                }, [&] { return Look(w); }, 500);
                WatchAnswer(w, false);
                Box now;
                if (!m_desktop->VisibleRect(Window(w), now) || (now.x == area.x && now.y == area.y)) break;
                if (answer == Answer::Kept) break;  // a tile stays where the layout puts it
                // Moved, but not where asked: herbstluftwm places a floating client's own corner
                // where the request names the frame's. The second request aims off by as much.
                if (!(now.x == v.x && now.y == v.y)) {
                    aimX += area.x - now.x;
                    aimY += area.y - now.y;
                }
            }
        }
        // The raise reaches the screen during the capture's settling time that follows; waiting
        // for the stacking list here cost fluxbox, which keeps our own window listed above until
        // it is hidden, 200 ms for nothing.
        ErrorTrap trap(m_dpy);
        XRaiseWindow(m_dpy, Window(w));
        XFlush(m_dpy);
    }

    void MaximizedSize(WindowId w, int& cx, int& cy) override {
        cx = cy = 0;
        if (!Open()) return;
        // The text's arithmetic takes 4 pixels back from the maximised size for borders that X11
        // window managers do not hang off the screen: they are counted in here.
        const Box area = AreaOf(w);
        cx = area.w + 4;
        cy = area.h + 4;
    }

    void WaitHidden(WindowId w, uint32_t timeoutMs) override {
        if (!Open() || !w) return;
        auto unmapped = [&](Window x) {
            XWindowAttributes a;
            ErrorTrap trap(m_dpy);
            const Status ok = XGetWindowAttributes(m_dpy, x, &a);
            return trap.Failed() || !ok || a.map_state == IsUnmapped;
        };
        // The window manager's frame goes too (or is destroyed with it).
        WaitFor([&] { return unmapped(Window(w)) && unmapped(m_desktop->FrameOf(Window(w))); }, [] { return 0; },
                timeoutMs);
    }

    GrabStatus GrabWindow(WindowId w, int width, int height, Grab& out) override {
        if (!Open()) return GrabStatus::NoDisplay;
        if (width <= 0 || height <= 0) return GrabStatus::TooLarge;
        if (!IsWindow(w)) return GrabStatus::WindowGone;
        if (Elsewhere(w)) return GrabStatus::OtherDesktop;
        WaitSettled(w, 1000);  // at once unless it is still coming back from its icon
        // The root holds what is on screen: a window the manager keeps off it would give whatever
        // lies at its place.
        if (!Viewable(w)) return IsWindow(w) ? GrabStatus::NotShown : GrabStatus::WindowGone;
        Box v;
        if (!m_desktop->VisibleRect(Window(w), v)) return GrabStatus::WindowGone;
        // What a window manager keeps off screen or under a panel on purpose (the borders of a
        // maximised window) is not part of the window as seen.
        if (m_desktop->IsMaximized(Window(w))) v = SeenMaximized(v);
        // The window as it stands now, whatever size it had when the size was reckoned: a tiling
        // manager gives it the room our own hidden window left, and a maximised frame need not be
        // the work area. Where neither happens the two agree.
        v = Held(w, v);
        const GrabStatus st = Read(w, v, out);
        if (st != GrabStatus::Ok) return st;
        // The root read succeeds even when the window has gone meanwhile.
        return IsWindow(w) ? GrabStatus::Ok : GrabStatus::WindowGone;
    }

    bool Connected() override { return Open(); }

    WindowId GetActiveWindow() override {
        if (!Open()) return 0;
        const std::vector<long> v = m_desktop->Cardinals(m_desktop->root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return v.empty() ? 0 : WindowId(static_cast<unsigned long>(v[0]));
    }

    bool GetWindowRects(WindowId w, Rect& visible, Rect& client) override {
        if (!Open() || !IsWindow(w)) return false;
        // Nothing to wait for in a window that stays off the screen (minimised, or on another desktop).
        if (!Elsewhere(w) && !m_desktop->IsIconic(Window(w))) WaitSettled(w, 1000);
        Box v, c;
        if (!m_desktop->VisibleRect(Window(w), v) || !m_desktop->ClientRect(Window(w), c)) return false;
        if (m_desktop->IsMaximized(Window(w))) v = SeenMaximized(v);
        v = Held(w, v);
        visible = {v.x, v.y, v.right(), v.bottom()};
        client = {c.x, c.y, c.right(), c.bottom()};
        return true;
    }

    GrabStatus GrabArea(WindowId w, const Rect& area, Grab& out) override {
        if (!Open()) return GrabStatus::NoDisplay;
        const int width = area.right - area.left, height = area.bottom - area.top;
        if (width <= 0 || height <= 0) return GrabStatus::TooLarge;
        if (!IsWindow(w)) return GrabStatus::WindowGone;
        if (Elsewhere(w)) return GrabStatus::OtherDesktop;
        if (!Viewable(w)) return GrabStatus::NotShown;
        const GrabStatus st = Read(w, {area.left, area.top, width, height}, out);
        if (st != GrabStatus::Ok) return st;
        return IsWindow(w) ? GrabStatus::Ok : GrabStatus::WindowGone;
    }

    std::vector<Monitor> Monitors() override {
        std::vector<Monitor> out;
        if (!Open()) return out;
        for (auto& [name, box] : m_desktop->NamedMonitors()) out.push_back({name, {box.x, box.y, box.right(), box.bottom()}, 1.0});
        return out;
    }

    // The root as it stands: X11 has no output scale, one picture pixel per screen pixel.
    GrabStatus GrabScreen(const Rect& area, Grab& out) override {
        if (!Open()) return GrabStatus::NoDisplay;
        // A rootless XWayland holds no screen; the Wayland compositor's own back end reads it.
        if (Rootless()) return GrabStatus::NoScreenGrab;
        const Box screen = m_desktop->Screen(), box{area.left, area.top, area.right - area.left, area.bottom - area.top};
        if (box.w <= 0 || box.h <= 0) return GrabStatus::TooLarge;
        // The screen shrank since the monitors were read: the area is no longer all there.
        if (x11::Intersect(box, screen).w != box.w || x11::Intersect(box, screen).h != box.h) return GrabStatus::ScreenGone;
        return m_grabber->Grab(box.x, box.y, box.w, box.h, screen, out);
    }

    // Under a compositing manager the window's own pixels, which it keeps for every mapped window,
    // covered parts included; without one what the screen shows (under a rootless XWayland the
    // window's own pixels again, see Read).
    GrabStatus GrabAsItStands(WindowId w, bool withFrame, Grab& out) override {
        if (!Open()) return GrabStatus::NoDisplay;
        if (Rootless() || !Composited()) return IWindowSystem::GrabAsItStands(w, withFrame, out);
        if (!IsWindow(w)) return GrabStatus::WindowGone;
        if (Elsewhere(w)) return GrabStatus::OtherDesktop;
        if (!Viewable(w)) return GrabStatus::NotShown;
        Box v, c;
        x11::PixelSource top;
        if (!m_desktop->VisibleRect(Window(w), v) || !m_desktop->ClientRect(Window(w), c) || !TopLevel(w, top))
            return GrabStatus::WindowGone;
        const Box framed = x11::Intersect(v, top.box);
        if (withFrame && (FrameDrawnByCompositor() || framed.w != v.w || framed.h != v.h)) {
            // The frame is on the screen alone (KWin, compiz): taken from there where the screen
            // shows the whole window, refused where something covers it.
            const GrabStatus st = m_grabber->Grab(v.x, v.y, v.w, v.h, m_desktop->Screen(), out);
            return st == GrabStatus::Ok ? ShownByCompositor(w, v, out, 100) : st;
        }
        const Box area = withFrame ? framed : c;
        if (area.w <= 0 || area.h <= 0) return GrabStatus::NotShown;
        const GrabStatus st = m_grabber->Grab(area.x, area.y, area.w, area.h, m_desktop->Screen(), top, out);
        if (st == GrabStatus::WindowUnreadable && !IsWindow(w)) return GrabStatus::WindowGone;
        return st;
    }

    // The selection over override-redirect windows showing the frozen root. A rootless XWayland
    // has no screen to freeze: the Wayland back end points there.
    GrabStatus PickOnScreen(const PickRequest& request, Picked& out) override {
        if (!Open()) return GrabStatus::NoDisplay;
        if (Rootless()) return GrabStatus::NoPicker;
        const std::unique_ptr<select::IOverlay> overlay = x11::MakeOverlay(m_dpy);
        return select::PickWithOverlay(*this, *overlay, request, out);
    }
    WindowId PickerWindow() override { return Open() && !Rootless() ? kPickerStandIn : 0; }

    // The window manager's own name (_NET_WM_NAME); EWMH has no version.
    std::string DesktopName() override {
        if (!Open()) return {};
        const std::string name = m_desktop->WindowManagerName();
        if (name.empty()) return m_desktop->HasWindowManager() ? "an X11 window manager without a name" : "no window manager";
        return name + (Composited() ? ", compositing" : "") + (Rootless() ? " (XWayland)" : "");
    }

    // The window's own pixels, which a compositing manager keeps with their alpha: its
    // transparency, and a client-side decorated window's shadow margin (_GTK_FRAME_EXTENTS).
    GrabStatus GrabAsDrawn(WindowId w, bool withFrame, const GrabLook& look, Grab& out, Rect& taken,
                           std::vector<std::string>& unmet) override {
        if (!Open()) return GrabStatus::NoDisplay;
        auto fallBack = [&](const std::string& why) {
            if (look.alpha) unmet.push_back("--alpha: " + why + "; the picture is opaque");
            if (look.shadow) unmet.push_back("--shadow: " + why + "; the picture is without the shadow");
            Rect visible, client;
            if (GetWindowRects(w, visible, client)) taken = withFrame ? visible : client;
            return GrabAsItStands(w, withFrame, out);
        };
        if (!IsWindow(w)) return GrabStatus::WindowGone;
        if (Elsewhere(w)) return GrabStatus::OtherDesktop;
        if (!Viewable(w)) return GrabStatus::NotShown;
        if (!Rootless() && !Composited())
            return fallBack("no compositing manager runs, and X11 keeps a window's own pixels only under one");
        Box v, c;
        x11::PixelSource top;
        if (!m_desktop->VisibleRect(Window(w), v) || !m_desktop->ClientRect(Window(w), c) || !TopLevel(w, top))
            return GrabStatus::WindowGone;
        Box area = withFrame ? v : c;
        bool shadow = false;
        if (look.shadow) {
            // Only a client-side decorated window holds its shadow itself, in the margin it names.
            const std::vector<long> gtk = m_desktop->Cardinals(Window(w), "_GTK_FRAME_EXTENTS");
            shadow = gtk.size() == 4 && (gtk[0] || gtk[1] || gtk[2] || gtk[3]);
            if (shadow) area = c;
            else unmet.push_back("--shadow: the window manager's compositor draws this window's shadow, which no window's "
                                 "pixels hold; the picture is without it");
        }
        const Box held = x11::Intersect(area, top.box);
        if (withFrame && (FrameDrawnByCompositor() || held.w != area.w || held.h != area.h))
            return fallBack("the compositor draws this window's frame itself, so no window's pixels hold the window as seen");
        if (look.alpha && top.depth != 32)
            unmet.push_back("--alpha: the window has no alpha channel (its top-level window is opaque): every pixel is opaque");
        const GrabStatus st = m_grabber->Grab(area.x, area.y, area.w, area.h, m_desktop->Screen(), top, out, true);
        if (st == GrabStatus::WindowUnreadable && !IsWindow(w)) return GrabStatus::WindowGone;
        taken = {area.x, area.y, area.right(), area.bottom()};
        return st;
    }

    std::string WhyNoAlpha() override {
        if (!Open()) return "no X display opens";
        return Rootless() || Composited() ? std::string() : "no compositing manager runs, and X11 keeps a window's own pixels only under one";
    }

    // XFixes hands out the pointer's picture (premultiplied ARGB) and where it is.
    bool GetPointerPicture(PointerPicture& p) override {
        if (!Open()) return false;
        int event = 0, error = 0;
        if (!XFixesQueryExtension(m_dpy, &event, &error)) return false;
        XFixesCursorImage* c = nullptr;
        {
            ErrorTrap trap(m_dpy);
            c = XFixesGetCursorImage(m_dpy);
            if (trap.Failed() && c) {
                XFree(c);
                c = nullptr;
            }
        }
        if (!c) return false;
        p.width = c->width;
        p.height = c->height;
        p.hotX = c->xhot;
        p.hotY = c->yhot;
        p.x = c->x;
        p.y = c->y;
        p.scale = 1.0;
        p.rgba.resize(size_t(p.width) * p.height * 4);
        for (size_t i = 0; i < size_t(p.width) * p.height; ++i) {
            const unsigned long px = c->pixels[i];  // ARGB in the low 32 bits, premultiplied
            const unsigned a = unsigned(px >> 24) & 255;
            for (int k = 0; k < 3; ++k) {
                const unsigned v = unsigned(px >> (16 - 8 * k)) & 255;
                p.rgba[i * 4 + size_t(k)] = uint8_t(a ? std::min(255u, (v * 255 + a / 2) / a) : 0);
            }
            p.rgba[i * 4 + 3] = uint8_t(a);
        }
        XFree(c);
        return true;
    }

    std::string GetProcessName(ProcessId pid) override { return procfs::ProcessName(pid); }

    bool OnCurrentDesktop(WindowId w) override { return !Open() || !Elsewhere(w); }

    // The wait is used to set up the screen grabber, which the grab that follows a wait needs.
    void Sleep(uint32_t ms) override {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        if (m_grabber && ms >= 50) m_grabber->Prepare();
        std::this_thread::sleep_until(end);
    }

private:
    bool Open() {
        if (m_dpy) return true;
        if (m_openFailed) return false;
        m_dpy = XOpenDisplay(nullptr);
        if (!m_dpy) {
            m_openFailed = true;
            return false;
        }
        x11::ErrorTrap::Install(m_dpy);
        m_xcb = XGetXCBConnection(m_dpy);
        m_desktop = std::make_unique<x11::Desktop>(m_dpy);
        m_grabber = std::make_unique<x11::ScreenGrabber>(m_dpy);
        return true;
    }

    // True under a rootless XWayland (a Wayland session): the root holds no window's pixels there,
    // as each top-level window keeps its own, which the grabs read instead. Asked once: the
    // XWAYLAND extension (XWayland 23.1 on), else a root that refuses to be read, as XWayland's does.
    bool Rootless() {
        if (m_rootless < 0) {
            int opcode, event, error;
            bool rootless = XQueryExtension(m_dpy, "XWAYLAND", &opcode, &event, &error);
            if (!rootless) {
                ErrorTrap trap(m_dpy);
                XImage* img = XGetImage(m_dpy, m_desktop->root(), 0, 0, 1, 1, AllPlanes, ZPixmap);
                rootless = trap.Failed() || !img;
                if (img) XDestroyImage(img);
            }
            m_rootless = rootless;
        }
        return m_rootless > 0;
    }

    // The top-level window that holds the client (the frame, or the client itself) as a source of
    // pixels; false when it has gone.
    bool TopLevel(WindowId w, x11::PixelSource& source) {
        const Window top = m_desktop->FrameOf(Window(w));
        XWindowAttributes a;
        ErrorTrap trap(m_dpy);
        if (!XGetWindowAttributes(m_dpy, top, &a) || trap.Failed()) return false;
        source = {top, {a.x + a.border_width, a.y + a.border_width, a.width, a.height}, a.depth, a.visual};
        return true;
    }

    // The part of the window as seen (`v`) whose pixels the display holds. Everything on an X11
    // display; under a rootless XWayland what its top-level window holds: the frame where the
    // window manager draws it into X, else the client alone (a frame drawn by the compositor
    // itself is not in X, and the window is then the client).
    Box Held(WindowId w, const Box& v) {
        if (!Rootless()) return v;
        Box held = v;
        x11::PixelSource top;
        if (FrameDrawnByCompositor()) m_desktop->ClientRect(Window(w), held);
        else if (TopLevel(w, top)) held = x11::Intersect(v, top.box);
        return held.w > 0 && held.h > 0 ? held : v;
    }

    // The pixels of `area` on screen: from the root, or under a rootless XWayland from the
    // window's top-level alone (white around it; what covers it on screen does not show).
    GrabStatus Read(WindowId w, const Box& area, Grab& out) {
        if (!Rootless()) {
            const GrabStatus st = m_grabber->Grab(area.x, area.y, area.w, area.h, m_desktop->Screen(), out);
            return st == GrabStatus::Ok && Composited() ? ShownByCompositor(w, area, out) : st;
        }
        x11::PixelSource top;
        if (!TopLevel(w, top)) return GrabStatus::WindowGone;
        const GrabStatus st = m_grabber->Grab(area.x, area.y, area.w, area.h, m_desktop->Screen(), top, out);
        return st == GrabStatus::WindowUnreadable && !IsWindow(w) ? GrabStatus::WindowGone : st;
    }

    // True while a compositing manager draws the screen (picom, xfwm4's or mutter's compositor).
    bool Composited() {
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(m_dpy));
        return XGetSelectionOwner(m_dpy, m_desktop->A(name.c_str())) != None;
    }

    // Under a compositing manager the screen shows what it drew last: after our own windows left
    // and the target came up or moved, it may not have drawn the target yet (picom 12 under Xvfb
    // left it black for seconds). The manager keeps each window's own pixels, so the screen is read
    // again until its client area (what the program draws itself) shows them, for at most
    // `boundMs` (a compositor on a real screen draws within a frame or two). The frame is not
    // compared: KWin and compiz draw it in their compositor only, where the screen is its one
    // source. Where the screen never agrees, the window's own pixels are the picture, never what
    // stood there before; unless they lack the frame that was asked for (FrameNotShown).
    GrabStatus ShownByCompositor(WindowId w, const Box& area, Grab& shown, double boundMs = 300) {
        const double began = NowMs();
        x11::PixelSource top;
        Grab own;
        Box client;
        if (shown.bpp != 24 || !TopLevel(w, top) || !m_desktop->ClientRect(Window(w), client) ||
            m_grabber->Grab(area.x, area.y, area.w, area.h, m_desktop->Screen(), top, own) != GrabStatus::Ok ||
            own.bpp != 24 || own.stride != shown.stride || own.height != shown.height)
            return GrabStatus::Ok;  // nothing to compare with: the screen as read
        const Box inside = x11::Intersect(x11::Intersect(area, top.box), client);
        if (inside.w <= 0 || inside.h <= 0) return GrabStatus::Ok;
        // The share of the client's pixels that the screen shows; rounded corners or a dimmed
        // edge may differ, the window's body may not.
        auto agreement = [&] {
            size_t same = 0;
            for (int y = inside.y - area.y; y < inside.y - area.y + inside.h; ++y) {
                const size_t row = size_t(shown.height - 1 - y) * shown.stride;
                for (int x = inside.x - area.x; x < inside.x - area.x + inside.w; ++x) {
                    const size_t at = row + size_t(x) * 3;
                    // Within a few levels: blending an opaque pixel may round.
                    same += std::abs(shown.bits[at] - own.bits[at]) <= 4 && std::abs(shown.bits[at + 1] - own.bits[at + 1]) <= 4 &&
                            std::abs(shown.bits[at + 2] - own.bits[at + 2]) <= 4;
                }
            }
            return double(same) / (double(inside.w) * inside.h);
        };
        // The window's own pixels hold the area when its top-level covers it and the manager
        // draws its frame into that window.
        const x11::Box held = x11::Intersect(area, top.box);
        const bool ownHoldsArea = held.w == area.w && held.h == area.h && !FrameDrawnByCompositor();
        bool agrees = false;
        WaitFor(
            [&] {
                agrees = agreement() >= 0.9;
                if (agrees) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return m_grabber->Grab(area.x, area.y, area.w, area.h, m_desktop->Screen(), shown) != GrabStatus::Ok;
            },
            [] { return 0; }, boundMs);
        if (std::getenv("VANTIX_TRACE_WAITS"))
            std::fprintf(stderr, "vantix: the compositor shows %.0f %% of the window's own pixels%s (checked in %.1f ms)\n",
                         agreement() * 100, agrees || ownHoldsArea ? "" : ", and they lack the frame", NowMs() - began);
        if (!agrees) {
            if (!ownHoldsArea) return IsWindow(w) ? GrabStatus::FrameNotShown : GrabStatus::WindowGone;
            shown = std::move(own);
        }
        return IsWindow(w) ? GrabStatus::Ok : GrabStatus::WindowGone;
    }

    // True where the compositing manager draws the frames in its compositor alone, so that no X
    // window holds them: KWin, on X11 while it composites (its decorations are textures of its
    // scene) and for XWayland's windows; mutter draws its frames into X. compiz's frames are in no
    // X window either, which the top-level's size already shows.
    bool FrameDrawnByCompositor() {
        if (m_kwinName < 0) m_kwinName = m_desktop->WindowManagerName() == "KWin";
        return m_kwinName > 0;
    }

    // Style and owner questions: from the walk's snapshot, else asked now.
    x11::Snapshot::Info Info(WindowId w) {
        if (m_snapshot) {
            auto it = m_snapshot->info.find(w);
            if (it != m_snapshot->info.end()) return it->second;
        }
        if (!Open()) return {};
        x11::Snapshot s;
        x11::FillInfo(*m_desktop, m_xcb, {w}, s);
        return s.info[w];
    }

    // A maximised window as seen: within the work area of its monitor (IceWM hangs its borders
    // off the screen's edges and under a top panel).
    Box SeenMaximized(const Box& frame) { return x11::Intersect(frame, m_desktop->WorkArea(m_desktop->MonitorOf(frame))); }

    // The work area of the monitor that holds the window (while it grows back from its icon, the
    // monitor of the place it is coming back to).
    Box AreaOf(WindowId w) {
        Box v;
        auto it = m_restoring.find(w);
        if (it != m_restoring.end() && !Settled(w)) {
            v = it->second;
        } else {
            if (it != m_restoring.end()) m_restoring.erase(it);
            if (!m_desktop->VisibleRect(Window(w), v)) v = m_desktop->Screen();
        }
        return m_desktop->WorkArea(m_desktop->MonitorOf(v));
    }

    // A minimised window's place, read before it is brought back: some managers animate the way
    // back, during which the window's place on screen is not where it is going.
    void RememberPlace(WindowId w) {
        Box v;
        if (m_desktop->VisibleRect(Window(w), v)) m_restoring[w] = v;
    }

    // What the window manager has done with a window so far: its place, size and state.
    struct Seen {
        Box box;
        long state = 0;
        bool maximised = false;
        bool operator==(const Seen&) const = default;
    };
    Seen Look(WindowId w) {
        Seen s;
        m_desktop->VisibleRect(Window(w), s.box);
        s.state = m_desktop->WmState(Window(w));
        s.maximised = m_desktop->IsMaximized(Window(w));
        return s;
    }

    bool Viewable(WindowId w) {
        XWindowAttributes a;
        ErrorTrap trap(m_dpy);
        return XGetWindowAttributes(m_dpy, Window(w), &a) && !trap.Failed() && a.map_state == IsViewable;
    }

    // True when the window manager has the window on another virtual desktop than the one shown (a
    // window on all desktops is here).
    bool Elsewhere(WindowId w) {
        if (!m_desktop->HasWindowManager()) return false;
        const std::vector<long> desk = m_desktop->Cardinals(Window(w), "_NET_WM_DESKTOP");
        const std::vector<long> shown = m_desktop->Cardinals(m_desktop->root(), "_NET_CURRENT_DESKTOP");
        if (desk.empty() || shown.empty()) return false;
        const unsigned long d = static_cast<unsigned long>(desk[0]) & 0xFFFFFFFFul;
        return d != 0xFFFFFFFFul && d != (static_cast<unsigned long>(shown[0]) & 0xFFFFFFFFul);
    }

    // Asks the window manager to move the window to the desktop shown, as a pager does, and waits
    // until it has. False when it did not (the window stays where it was).
    bool BringHere(WindowId w) {
        const std::vector<long> shown = m_desktop->Cardinals(m_desktop->root(), "_NET_CURRENT_DESKTOP");
        if (shown.empty()) return false;
        SendToRoot(w, "_NET_WM_DESKTOP", shown[0], 2, 0, 0);
        WaitFor([&] { return !Elsewhere(w) || !IsWindow(w); }, [&] { return Look(w); }, 500);
        return !Elsewhere(w);
    }

    // Mapped, and at the size its extents say (openbox animates de-iconify for about 165 ms).
    bool Settled(WindowId w) {
        XWindowAttributes a;
        {
            ErrorTrap trap(m_dpy);
            if (!XGetWindowAttributes(m_dpy, Window(w), &a) || trap.Failed()) return true;
        }
        if (a.map_state != IsViewable) return false;
        const std::vector<long> ext = m_desktop->Cardinals(Window(w), "_NET_FRAME_EXTENTS");
        const Window frame = m_desktop->FrameOf(Window(w));
        if (ext.size() < 4 || frame == Window(w)) return true;
        Window r;
        int fx, fy;
        unsigned fw, fh, border, depth;
        ErrorTrap trap(m_dpy);
        if (!XGetGeometry(m_dpy, frame, &r, &fx, &fy, &fw, &fh, &border, &depth) || trap.Failed()) return true;
        // Some managers' frames are larger than client plus extents (invisible borders): never smaller.
        return long(fw + 2 * border) >= a.width + ext[0] + ext[1] && long(fh + 2 * border) >= a.height + ext[2] + ext[3];
    }
    void WaitSettled(WindowId w, double timeoutMs) {
        WaitFor([&] { return Settled(w); }, [&] { return Look(w); }, timeoutMs);
    }
    // Until the manager has taken the window out of its iconic state. It may still be animating
    // its way back (see Settled): what reads its place or pixels waits for that.
    void WaitDeiconified(WindowId w) {
        WaitFor([&] { return m_desktop->WmState(Window(w)) != IconicState; }, [&] { return Look(w); }, 1000);
    }

    // Asks for the window as seen to have its top-left corner at (x, y). The request names the
    // client's position in its own gravity: the frame's top-left for the usual north-west gravity,
    // the client's for static gravity. The place as seen and the client's are read until two
    // readings agree, as a window may be moving meanwhile.
    void MoveTo(WindowId w, int x, int y, bool wm) {
        Box c, v, again;
        for (int tries = 0;; ++tries) {
            if (!m_desktop->ClientRect(Window(w), c) || !m_desktop->VisibleRect(Window(w), v) ||
                !m_desktop->ClientRect(Window(w), again))
                return;
            if ((again.x == c.x && again.y == c.y) || tries == 3) break;
        }
        const int dx = x - v.x, dy = y - v.y;
        int refX = v.x, refY = v.y;
        if (wm) {
            XSizeHints hints{};
            long supplied = 0;
            bool isStatic = false;
            {
                ErrorTrap trap(m_dpy);
                isStatic = XGetWMNormalHints(m_dpy, Window(w), &hints, &supplied) && (hints.flags & PWinGravity) &&
                           hints.win_gravity == StaticGravity;
            }
            // X places a window by the outer corner of its own border (bspwm draws its border there).
            const std::vector<long> ext = m_desktop->Cardinals(Window(w), "_NET_FRAME_EXTENTS");
            const int border = m_desktop->BorderWidth(Window(w));
            refX = c.x - border - (isStatic || ext.size() < 4 ? 0 : int(ext[0]));
            refY = c.y - border - (isStatic || ext.size() < 4 ? 0 : int(ext[2]));
        }
        ErrorTrap trap(m_dpy);
        XMoveWindow(m_dpy, Window(w), refX + dx, refY + dy);
    }

    // A manager answers a move request by telling the client where it stands afterwards (ICCCM
    // 4.1.5): a synthetic ConfigureNotify whose place is that of the client's border corner in
    // root coordinates, or, where it does not reparent (bspwm), the real event of its own
    // configure. At the place the client already had, it keeps the window where its layout puts
    // it (a tile); elsewhere, it has moved it there, which may be off the aim. Either way there is
    // nothing more to wait for.
    enum class Answer { Pending, Kept, Moved };
    void WatchAnswer(WindowId w, bool on) {
        ErrorTrap trap(m_dpy);
        XSelectInput(m_dpy, Window(w), on ? StructureNotifyMask : NoEventMask);
        if (on) return;
        XSync(m_dpy, False);
        XEvent e;
        while (XCheckTypedWindowEvent(m_dpy, Window(w), ConfigureNotify, &e)) {}
    }
    // (cornerX, cornerY): the client's border corner before the request.
    Answer Answered(WindowId w, int cornerX, int cornerY) {
        XEvent e;
        Answer answer = Answer::Pending;
        while (answer == Answer::Pending && XCheckTypedWindowEvent(m_dpy, Window(w), ConfigureNotify, &e)) {
            // A real event's place is in its parent's coordinates: the root's only for a client left unparented.
            if (!e.xconfigure.send_event && m_desktop->FrameOf(Window(w)) != Window(w)) continue;
            answer = e.xconfigure.x == cornerX && e.xconfigure.y == cornerY ? Answer::Kept : Answer::Moved;
        }
        return answer;
    }

    void SendToRoot(WindowId w, const char* type, long a0, long a1, long a2, long a3) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = Window(w);
        e.xclient.message_type = m_desktop->A(type);
        e.xclient.format = 32;
        e.xclient.data.l[0] = a0;
        e.xclient.data.l[1] = a1;
        e.xclient.data.l[2] = a2;
        e.xclient.data.l[3] = a3;
        ErrorTrap trap(m_dpy);
        XSendEvent(m_dpy, m_desktop->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(m_dpy);
    }

    void SetMaximized(WindowId w, bool on) {
        SendToRoot(w, "_NET_WM_STATE", on ? 1 : 0, long(m_desktop->A("_NET_WM_STATE_MAXIMIZED_VERT")),
                   long(m_desktop->A("_NET_WM_STATE_MAXIMIZED_HORZ")), 2);
    }

    void Deiconify(WindowId w) {
        RememberPlace(w);
        {
            ErrorTrap trap(m_dpy);
            XMapWindow(m_dpy, Window(w));
        }
        SendToRoot(w, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0, 0);
        WaitDeiconified(w);
    }

    Display* m_dpy = nullptr;
    xcb_connection_t* m_xcb = nullptr;
    bool m_openFailed = false;
    int m_rootless = -1;          // see Rootless; -1 until asked
    int m_kwinName = -1;          // see FrameDrawnByCompositor; -1 until asked
    std::unique_ptr<x11::Desktop> m_desktop;
    std::unique_ptr<x11::ScreenGrabber> m_grabber;
    std::unique_ptr<x11::Snapshot> m_snapshot;
    std::unordered_map<WindowId, Box> m_restoring;  // see RememberPlace
};

}  // namespace

std::unique_ptr<IWindowSystem> MakeX11System() { return std::make_unique<X11System>(); }

}  // namespace vxplat
