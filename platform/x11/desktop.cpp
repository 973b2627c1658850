// EWMH reads, the visible rectangle of a window, monitors and work areas.
#include "desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>

#include "error_trap.h"

namespace vxplat::x11 {

namespace {

// Answers questions about windows, monitors and panels by asking the server anew; only atoms are
// kept between calls. Reads of 32-bit properties go through Cardinals, which turns an absent or
// failing one into an empty vector, and the callers build their fallbacks on that. Requests on
// windows that may vanish run inside an ErrorTrap, so ErrorTrap::Install must have been called for
// the same display first. VisibleRect and WorkArea combine these reads with geometry.
struct XFreeDeleter {
    void operator()(void* p) const {
        if (p) XFree(p);
    }
};

}  // namespace

// Boxes that only touch count as apart. The size is then 0 by 0, so callers test the size and not
// the corner. {0,0,100,100} with {60,20,100,100} gives {60,20,40,80}.
Box Intersect(const Box& a, const Box& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

Desktop::Desktop(Display* display) : m_dpy(display) {}

// A name costs one round trip, then comes from m_atoms. False has the server create an unknown
// atom instead of returning None.
Atom Desktop::A(const char* name) {
    auto it = m_atoms.find(name);
    if (it != m_atoms.end()) return it->second;
    const Atom a = XInternAtom(m_dpy, name, False);
    m_atoms[name] = a;
    return a;
}

// An absent property, one of another type or format, and a vanished window all give an empty
// vector, so callers must check the size before indexing.
std::vector<long> Desktop::Cardinals(Window w, const char* property, Atom type) {
    Atom actual;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    std::vector<long> out;
    ErrorTrap trap(m_dpy);
    const int rc = XGetWindowProperty(m_dpy, w, A(property), 0, 1 << 16, False, type, &actual, &format, &n, &after, &data);
    std::unique_ptr<unsigned char, XFreeDeleter> hold(data);
    if (trap.Failed() || rc != Success || format != 32 || !data) return out;
    // Xlib hands over format 32 items as C longs, 8 bytes each on 64-bit Linux, so they must not
    // be read as 32-bit integers.
    const long* v = reinterpret_cast<const long*>(data);
    out.assign(v, v + n);
    return out;
}

// The root names a check window, which must carry the same property pointing at itself. If that
// window is gone, the trap inside Cardinals makes the second read empty.
bool Desktop::HasWindowManager() {
    const std::vector<long> check = Cardinals(root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty()) return false;
    const std::vector<long> self = Cardinals(Window(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return !self.empty() && self[0] == check[0];  // else left over from a window manager that died
}

std::string Desktop::WindowManagerName() {
    if (!HasWindowManager()) return {};
    const Window check = Window(Cardinals(root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)[0]);
    Atom actual;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    ErrorTrap trap(m_dpy);
    const int rc = XGetWindowProperty(m_dpy, check, A("_NET_WM_NAME"), 0, 256, False, A("UTF8_STRING"), &actual, &format, &n,
                                      &after, &data);
    std::unique_ptr<unsigned char, XFreeDeleter> hold(data);
    if (trap.Failed() || rc != Success || format != 8 || !data) return {};
    return std::string(reinterpret_cast<const char*>(data), n);
}

// The first item is the ICCCM state: 0 withdrawn, 1 normal, 3 iconic. The property's type is the
// WM_STATE atom itself, so Cardinals' default type would find nothing.
long Desktop::WmState(Window w) {
    const std::vector<long> v = Cardinals(w, "WM_STATE", A("WM_STATE"));
    if (!v.empty()) return v[0];
    // compiz 0.8 gives a window that starts minimised no WM_STATE, only the hidden state.
    const std::vector<long> st = Cardinals(w, "_NET_WM_STATE", XA_ATOM);
    return HasWindowManager() && std::count(st.begin(), st.end(), long(A("_NET_WM_STATE_HIDDEN"))) ? IconicState : -1;
}

bool Desktop::IsIconic(Window w) { return WmState(w) == IconicState; }

bool Desktop::IsMaximized(Window w) {
    const std::vector<long> st = Cardinals(w, "_NET_WM_STATE", XA_ATOM);
    const long v = long(A("_NET_WM_STATE_MAXIMIZED_VERT")), h = long(A("_NET_WM_STATE_MAXIMIZED_HORZ"));
    if (!std::count(st.begin(), st.end(), v) || !std::count(st.begin(), st.end(), h)) return false;
    // A client may ask for the state when it maps (browsers do): managers that have no such state
    // (i3, bspwm) leave the request standing on the window and tile it as any other.
    if (!HasWindowManager()) return true;
    const std::vector<long> supported = Cardinals(root(), "_NET_SUPPORTED", XA_ATOM);
    return std::count(supported.begin(), supported.end(), v) && std::count(supported.begin(), supported.end(), h);
}

bool Desktop::Exists(Window w) {
    if (!w) return false;
    XWindowAttributes a;
    ErrorTrap trap(m_dpy);
    const Status ok = XGetWindowAttributes(m_dpy, w, &a);
    return !trap.Failed() && ok;
}

// Climbs until the next parent is the root: with root, frame, wrapper and client nested in that
// order, it returns the frame. An error midway returns the last window reached, and 16 levels
// bound the walk.
Window Desktop::FrameOf(Window client) {
    Window cur = client, rootReturn = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    for (int depth = 0; depth < 16; ++depth) {
        ErrorTrap trap(m_dpy);
        const Status ok = XQueryTree(m_dpy, cur, &rootReturn, &parent, &children, &n);
        if (children) XFree(children);
        children = nullptr;
        if (trap.Failed() || !ok || parent == rootReturn || parent == 0) return cur;
        cur = parent;
    }
    return cur;
}

// The attributes give a position relative to the parent, which inside a frame is not the screen
// position, so the client's own 0,0 is translated to the root. On failure out is left alone.
bool Desktop::ClientRect(Window client, Box& out) {
    XWindowAttributes a;
    int x = 0, y = 0;
    Window child;
    ErrorTrap trap(m_dpy);
    if (!XGetWindowAttributes(m_dpy, client, &a)) return false;
    if (!XTranslateCoordinates(m_dpy, client, root(), 0, 0, &x, &y, &child)) return false;
    if (trap.Failed()) return false;
    out = {x, y, a.width, a.height};
    return true;
}

int Desktop::BorderWidth(Window client) {
    XWindowAttributes a;
    ErrorTrap trap(m_dpy);
    if (!XGetWindowAttributes(m_dpy, client, &a) || trap.Failed()) return 0;
    return a.border_width;
}

bool Desktop::VisibleRect(Window client, Box& out) {
    Box c;
    if (!ClientRect(client, c)) return false;
    // Both properties list left, right, top, bottom. A client at 100,100 of 800x600 with frame
    // extents 1, 1, 30, 1 becomes 99,70 of 802x631; with only shadow margins 26, 26, 23, 29 it
    // becomes 126,123 of 748x548.
    long net[4] = {0, 0, 0, 0}, gtk[4] = {0, 0, 0, 0};
    const std::vector<long> ext = Cardinals(client, "_NET_FRAME_EXTENTS");
    const std::vector<long> shadow = Cardinals(client, "_GTK_FRAME_EXTENTS");
    if (shadow.size() >= 4) std::copy(shadow.begin(), shadow.begin() + 4, gtk);
    if (ext.size() >= 4) {
        std::copy(ext.begin(), ext.begin() + 4, net);
    } else if (shadow.size() < 4) {
        // No extents announced: the frame window as it stands (or the client with its border).
        const Window frame = FrameOf(client);
        Window r;
        int fx, fy;
        unsigned fw, fh, border, depth;
        ErrorTrap trap(m_dpy);
        if (XGetGeometry(m_dpy, frame, &r, &fx, &fy, &fw, &fh, &border, &depth) && !trap.Failed()) {
            // XGetGeometry gives the outer corner of the border but a size without it: a frame 400
            // wide with a border of 2 covers 404.
            out = {fx, fy, int(fw + 2 * border), int(fh + 2 * border)};
            if (frame != client) return true;
        }
        out = {c.x - int(border), c.y - int(border), c.w + 2 * int(border), c.h + 2 * int(border)};
        return true;
    }
    // The client grown by its frame and less its shadow margins (a client-side decorated window
    // that its window manager leaves without frame extents, as mutter does, is the client less them).
    out.x = c.x - int(net[0]) + int(gtk[0]);
    out.y = c.y - int(net[2]) + int(gtk[2]);
    out.w = c.w + int(net[0] + net[1]) - int(gtk[0] + gtk[1]);
    out.h = c.h + int(net[2] + net[3]) - int(gtk[2] + gtk[3]);
    if (out.w <= 0 || out.h <= 0) out = c;
    return true;
}

Box Desktop::Screen() {
    const int s = DefaultScreen(m_dpy);
    return {0, 0, DisplayWidth(m_dpy, s), DisplayHeight(m_dpy, s)};
}

std::vector<Box> Desktop::Monitors() {
    std::vector<Box> out;
    for (auto& [name, box] : NamedMonitors()) out.push_back(box);
    return out;
}

// The list is never empty: without RandR, without an active monitor or after an X error the whole
// screen is the one entry. MonitorOf relies on this when it takes the first element.
std::vector<std::pair<std::string, Box>> Desktop::NamedMonitors() {
    std::vector<std::pair<std::string, Box>> out;
    int n = 0;
    int event, error;
    if (XRRQueryExtension(m_dpy, &event, &error)) {
        ErrorTrap trap(m_dpy);
        if (XRRMonitorInfo* m = XRRGetMonitors(m_dpy, root(), True, &n)) {
            for (int i = 0; i < n; ++i) {
                char* name = m[i].name ? XGetAtomName(m_dpy, m[i].name) : nullptr;
                out.emplace_back(name ? name : "", Box{m[i].x, m[i].y, m[i].width, m[i].height});
                if (name) XFree(name);
            }
            XRRFreeMonitors(m);
        }
        if (trap.Failed()) out.clear();
    }
    if (out.empty()) out.emplace_back("screen", Screen());
    return out;
}

// On a tie the monitor listed first wins. With two monitors 1920 wide side by side, a window
// {1800,0,400,300} covers 36000 pixels of the left and 84000 of the right, so it belongs to the
// right.
Box Desktop::MonitorOf(const Box& window) {
    const std::vector<Box> monitors = Monitors();
    Box best = monitors[0];
    long bestArea = -1;
    for (const Box& m : monitors) {
        const Box i = Intersect(m, window);
        const long area = long(i.w) * i.h;
        if (area > bestArea) {
            bestArea = area;
            best = m;
        }
    }
    if (bestArea <= 0) {
        // Wholly off every monitor: the one nearest to its top-left corner.
        for (const Box& m : monitors)
            if (window.x >= m.x && window.x < m.right()) return m;
    }
    return best;
}

Box Desktop::WorkArea(const Box& monitor) {
    if (!HasWindowManager()) return monitor;
    if (Monitors().size() == 1) {
        // The property holds four items per desktop: desktop 2 uses items 8 to 11, so at least 12
        // must be there. A shorter list falls through to the struts.
        const std::vector<long> area = Cardinals(root(), "_NET_WORKAREA");
        const std::vector<long> desk = Cardinals(root(), "_NET_CURRENT_DESKTOP");
        const size_t d = desk.empty() ? 0 : size_t(desk[0]);
        if (area.size() >= d * 4 + 4) {
            const Box wa{int(area[d * 4]), int(area[d * 4 + 1]), int(area[d * 4 + 2]), int(area[d * 4 + 3])};
            const Box i = Intersect(wa, monitor);
            if (i.w > 0 && i.h > 0) return i;
            return monitor;
        }
    }
    // Several monitors: _NET_WORKAREA is one rectangle for all of them, so the panels' struts are
    // taken off this monitor's edges. The same where no work area is published (awesome).
    const Box screen = Screen();
    int x0 = monitor.x, y0 = monitor.y, x1 = monitor.right(), y1 = monitor.bottom();
    for (Window c : StrutHolders()) {
        std::vector<long> s = Cardinals(c, "_NET_WM_STRUT_PARTIAL");
        if (s.size() < 12) {
            s = Cardinals(c, "_NET_WM_STRUT");
            if (s.size() < 4) continue;
            s.resize(12, 0);
            s[5] = s[7] = screen.h - 1;
            s[9] = s[11] = screen.w - 1;
        }
        if (!IsShown(c)) continue;  // a bar the user has hidden reserves nothing
        // The span's end a1 is inclusive while b1 is one past the box, hence >= for one and < for
        // the other.
        auto overlaps = [](long a0, long a1, int b0, int b1) { return a0 < b1 && a1 >= b0; };
        // Struts count from the edge of the whole screen, so one matters only if it ends inside
        // this monitor. With monitors at 0 and 1920, each 1920 wide, a left strut of 1980 moves
        // the second one's x0 to 1980 and leaves the first alone, as 1980 is not below 1920. Of
        // several panels the widest wins.
        if (s[0] > 0 && overlaps(s[4], s[5], y0, y1) && s[0] > x0 && s[0] < x1) x0 = int(s[0]);
        if (s[1] > 0 && overlaps(s[6], s[7], y0, y1) && screen.w - s[1] < x1 && screen.w - s[1] > x0) x1 = int(screen.w - s[1]);
        if (s[2] > 0 && overlaps(s[8], s[9], x0, x1) && s[2] > y0 && s[2] < y1) y0 = int(s[2]);
        if (s[3] > 0 && overlaps(s[10], s[11], x0, x1) && screen.h - s[3] < y1 && screen.h - s[3] > y0) y1 = int(screen.h - s[3]);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// The root's children also include managers' frames; WorkArea passes over those without a strut
// property. A window found both ways is listed once.
std::vector<Window> Desktop::StrutHolders() {
    std::vector<Window> out;
    for (long c : Cardinals(root(), "_NET_CLIENT_LIST", XA_WINDOW)) out.push_back(Window(c));
    // A manager's own bar is no client of its (awesome's): it stands among the root's children.
    Window r, parent, *children = nullptr;
    unsigned n = 0;
    ErrorTrap trap(m_dpy);
    if (XQueryTree(m_dpy, root(), &r, &parent, &children, &n) && !trap.Failed())
        for (unsigned i = 0; i < n; ++i)
            if (std::find(out.begin(), out.end(), children[i]) == out.end()) out.push_back(children[i]);
    if (children) XFree(children);
    return out;
}

// IsViewable also requires every ancestor to be mapped, so a client inside an unmapped frame
// counts as hidden.
bool Desktop::IsShown(Window w) {
    XWindowAttributes a;
    ErrorTrap trap(m_dpy);
    return XGetWindowAttributes(m_dpy, w, &a) && !trap.Failed() && a.map_state == IsViewable;
}

}  // namespace vxplat::x11
