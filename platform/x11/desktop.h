// What the window manager tells about windows and the screen: EWMH properties, the one function
// that says where a window is as the user sees it, monitors and their work areas.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vxplat::x11 {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    bool operator==(const Box&) const = default;
};
Box Intersect(const Box& a, const Box& b);

class Desktop {
public:
    explicit Desktop(Display* display);

    Display* display() const { return m_dpy; }
    Window root() const { return DefaultRootWindow(m_dpy); }
    Atom A(const char* name);

    // 32-bit items of a property (CARDINAL, WINDOW or ATOM), empty when it is absent.
    std::vector<long> Cardinals(Window w, const char* property, Atom type = 6 /* XA_CARDINAL */);

    bool HasWindowManager();
    std::string WindowManagerName();  // its _NET_WM_NAME; empty without one
    long WmState(Window client);  // -1 when absent
    bool IsIconic(Window client);
    bool IsMaximized(Window client);
    bool Exists(Window w);

    // The top-level ancestor that holds the client (the window manager's frame), or the client.
    Window FrameOf(Window client);

    // The window as the user sees it: the client rectangle grown by _NET_FRAME_EXTENTS (never the
    // frame window, which some window managers make larger with invisible borders) and shrunk by
    // _GTK_FRAME_EXTENTS (the shadow margins of a client-side decorated window).
    bool VisibleRect(Window client, Box& out);
    // The client area on screen.
    bool ClientRect(Window client, Box& out);
    // The client's own X border (0 inside most managers' frames; bspwm draws its border there).
    int BorderWidth(Window client);

    Box Screen();
    std::vector<Box> Monitors();          // RandR monitors; the screen when there are none
    // The same with RandR's names ("screen" for the screen when RandR lists no monitor).
    std::vector<std::pair<std::string, Box>> NamedMonitors();
    Box MonitorOf(const Box& window);     // the monitor holding most of the window
    Box WorkArea(const Box& monitor);     // the monitor less the panels' struts (_NET_WORKAREA where it serves)

private:
    std::vector<Window> StrutHolders();  // the windows that may reserve a screen edge for a panel
    bool IsShown(Window w);

    Display* m_dpy;
    std::unordered_map<std::string, Atom> m_atoms;
};

}  // namespace vxplat::x11
