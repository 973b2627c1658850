// The real desktop: windows on X11 (EWMH window manager or bare root), owner processes through
// X-Resource, grabs of the root window through MIT-SHM, processes on /proc. The only file that
// includes X11 headers.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_map>

#include "platform.h"
#include "procfs.h"

namespace vxplat {

namespace {

// ---- errors: recorded for our connection, passed on for the toolkit's ----

Display* g_display = nullptr;
// Error code of the latest failed request on our connection. Trap clears it and Untrap returns it,
// so it means something only between those two calls.
int g_lastError = 0;
XErrorHandler g_previousHandler = nullptr;

// Returning 0 swallows the error. Xlib's default handler would end the process, and a window that
// closes between two requests is enough to raise one. Errors on other connections go to the
// handler that was installed before ours.
int OnXError(Display* d, XErrorEvent* e) {
    if (d == g_display) {
        g_lastError = e->error_code;
        return 0;
    }
    return g_previousHandler ? g_previousHandler(d, e) : 0;
}

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Polls `done` every millisecond until it holds or `timeoutMs` passes.
template <class F>
bool WaitUntil(F done, double timeoutMs) {
    // The steady clock keeps the deadline right when the system time is changed. The condition is
    // tested before the clock, so it runs at least once even with a timeout of 0, and a slow
    // condition can overrun the limit.
    const double end = NowMs() + timeoutMs;
    while (!done()) {
        if (NowMs() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// An XFree'd property value.
struct XFreeDeleter {
    void operator()(void* p) const {
        if (p) XFree(p);
    }
};

// State of the windows at one moment. TakeSnapshot keeps one for a whole walk, while the
// single-window getters build a throwaway one to reuse FillInfo.
struct Snapshot {
    struct Info {
        bool visible = false;
        ProcessId pid = 0;
        std::string title;
    };
    std::vector<WindowId> order;  // topmost first
    std::unordered_map<WindowId, Info> info;
};

// Shortens to at most max bytes without splitting a character. With max 255 and a three-byte
// character starting at byte 254, s[255] is a continuation byte, so the cut moves back to 254 and
// the whole character goes.
std::string CutUtf8(std::string s, size_t max) {
    if (s.size() <= max) return s;
    size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // back to a lead byte
    s.resize(cut);
    return s;
}

class X11System final : public IWindowSystem {
public:
    ~X11System() override {
        // A non-null image means that the server is attached to the segment too. The server
        // detaches first, then the image structure goes, then our mapping, because XDestroyImage
        // does not release shared pixels. The display closes last since XShmDetach still needs it.
        if (m_shmImage) {
            XShmDetach(m_dpy, &m_shmInfo);
            XDestroyImage(m_shmImage);
            shmdt(m_shmInfo.shmaddr);
        }
        if (m_dpy) XCloseDisplay(m_dpy);
    }

    bool EnumProcesses(uint32_t* ids, uint32_t bytes, uint32_t* ret) override { return procfs::EnumProcesses(ids, bytes, ret); }
    ProcessHandle OpenProcess(ProcessId pid) override { return procfs::OpenProcess(pid); }
    bool EnumProcessModules(ProcessHandle h, ModuleHandle* m, uint32_t bytes, uint32_t* needed) override {
        return procfs::EnumProcessModules(h, m, bytes, needed);
    }
    void CloseHandle(ProcessHandle h) override { procfs::CloseHandle(h); }

    void EnumWindows(const std::function<bool(WindowId)>& callback) override {
        if (!Open()) return;
        if (!m_snapshot) TakeSnapshot();
        // Iterates over a copy, so the callback may call ForgetSnapshot without pulling the list
        // away from under the loop.
        const std::vector<WindowId> order = m_snapshot->order;
        for (WindowId w : order)
            if (!callback(w)) break;
    }

    // Until this is called, style, process and title of the windows in the snapshot are answered
    // from it, even if they have changed since. Afterwards they are read live, and the next
    // EnumWindows takes a new snapshot.
    void ForgetSnapshot() override { m_snapshot.reset(); }

    uint32_t GetWindowStyle(WindowId w) override {
        if (const Snapshot::Info* i = Known(w)) return i->visible ? kStyleVisible : 0;
        if (!Open()) return 0;
        return LiveVisible(w) ? kStyleVisible : 0;
    }

    ProcessId GetWindowProcessId(WindowId w) override {
        if (const Snapshot::Info* i = Known(w)) return i->pid;
        if (!Open()) return 0;
        Snapshot s;
        // FillInfo adds an entry for each window it is given, even when the requests fail, so a
        // window that has gone yields process 0 here and an empty title in GetWindowText.
        FillInfo({w}, s);
        return s.info[w].pid;
    }

    std::string GetWindowText(WindowId w) override {
        if (const Snapshot::Info* i = Known(w)) return i->title;
        if (!Open()) return {};
        Snapshot s;
        FillInfo({w}, s);
        return s.info[w].title;
    }

    // Asks the server each time and never the snapshot. It also opens the display, which the
    // private helpers take for granted: a public method must pass through Open or IsWindow before
    // it uses them.
    bool IsWindow(WindowId w) override {
        if (!Open() || !w) return false;
        XWindowAttributes a;
        Trap();
        Status ok = XGetWindowAttributes(m_dpy, Window(w), &a);
        return Untrap() == 0 && ok;
    }

    bool GetWindowPlacement(WindowId w, WindowPlacement& p) override {
        if (!IsWindow(w)) return false;
        // Minimised is tested first, so a window that is both minimised and maximised reports
        // kShowMinimized.
        p.showCmd = IsIconic(w) ? kShowMinimized : IsMaximized(w) ? kShowMaximized : kShowNormal;
        int x, y, fw, fh;
        if (!FrameGeometry(w, x, y, fw, fh)) return false;
        // Right and bottom are exclusive: a frame at x 10 with width 200 gives left 10 and right
        // 210.
        p.normalPosition = {x, y, x + fw, y + fh};
        return true;
    }

    void ActivateWindow(WindowId w) override {
        if (!IsWindow(w)) return;
        if (HasWindowManager()) {
            // Activation also brings a minimised window back: wait until it is on screen at full size.
            const bool iconic = IsIconic(w);
            Trap();
            // The 2 is the EWMH source indication for a pager, meaning a direct user request.
            // Window managers may refuse focus to a request marked as coming from an ordinary
            // application.
            SendToRoot(w, Atom_("_NET_ACTIVE_WINDOW"), 2, CurrentTime, 0, 0);
            Untrap();
            if (iconic) {
                WaitUntil([&] { return WmState(w) != IconicState; }, 1000);
                WaitUntil([&] { return FrameSettled(w); }, 1000);
            }
            return;
        }
        Trap();
        {
            // Mapping comes before the focus request because X rejects focus on a window that is
            // not viewable. Should that still happen, the trap absorbs the error.
            XMapRaised(m_dpy, Window(w));
            XSetInputFocus(m_dpy, Window(w), RevertToParent, CurrentTime);
        }
        Untrap();
    }

    void ShowWindow(WindowId w, int command) override {
        if (!IsWindow(w)) return;
        const bool wm = HasWindowManager();
        if (command == kShowMaximized) {
            int cx, cy;
            MaximizedSize(cx, cy);
            if (!wm) {
                Trap();
                XMoveResizeWindow(m_dpy, Window(w), 0, 0, unsigned(cx), unsigned(cy));
                Untrap();
                return;
            }
            // A minimised window comes back first, so that the maximised state and the frame size
            // are then checked on a window that is on screen.
            if (IsIconic(w)) Deiconify(w);
            if (!IsMaximized(w)) {
                SetMaximized(w, true);
                WaitUntil([&] { return IsMaximized(w) || !IsWindow(w); }, 1000);
            }
            int fx, fy, fw, fh;
            // The state property can change before the frame has been resized, so this also waits
            // for the frame to reach the size from MaximizedSize. A failed geometry read ends the
            // wait, since the window has gone. Running out of time is not reported.
            WaitUntil([&] { return !FrameGeometry(w, fx, fy, fw, fh) || (fw == cx && fh == cy); }, 500);
        } else if (command == kShowRestore || command == kShowNormal) {
            if (!wm) return;
            if (IsIconic(w)) {
                Deiconify(w);  // comes back as it was: maximised windows stay maximised
            } else if (IsMaximized(w)) {
                SetMaximized(w, false);
                WaitUntil([&] { return !IsMaximized(w) || !IsWindow(w); }, 1000);
            }
            WaitUntil([&] { return FrameSettled(w); }, 500);
        } else if (command == kShowMinimized) {
            Trap();
            // This only asks the window manager and does not wait for the result. WaitHidden is
            // the call that waits for the window to leave the screen.
            XIconifyWindow(m_dpy, Window(w), DefaultScreen(m_dpy));
            Untrap();
        }
    }

    void MoveToTopLeft(WindowId w) override {
        if (!IsWindow(w)) return;
        const bool wm = HasWindowManager();
        // The move is sent a second time if the frame has not reached (0, 0) within 500 ms. With
        // the wait for the raise, the polling takes about 1.2 s at worst. Without a window manager
        // one pass is enough, and it returns without waiting.
        for (int attempt = 0; attempt < 2; ++attempt) {
            int x = 0, y = 0;
            if (wm) {
                // The window manager reads the position in the client's own gravity.
                XSizeHints hints{};
                long supplied = 0;
                Trap();
                if (XGetWMNormalHints(m_dpy, Window(w), &hints, &supplied) && (hints.flags & PWinGravity) &&
                    hints.win_gravity == StaticGravity) {
                    long ext[4];
                    if (FrameExtents(w, ext)) {
                        // With static gravity the position names the client area rather than the
                        // frame, so the client is offset by the left and top borders. Extents of
                        // 1, 1, 24, 1 (left, right, top, bottom) ask for (1, 24), which puts the
                        // frame at (0, 0).
                        x = int(ext[0]);
                        y = int(ext[2]);
                    }
                }
                Untrap();
            }
            Trap();
            if (!IsMaximized(w)) XMoveWindow(m_dpy, Window(w), x, y);  // maximised windows stay put
            XRaiseWindow(m_dpy, Window(w));
            Untrap();
            if (!wm) return;
            int fx, fy, fw, fh;
            if (IsMaximized(w) ||
                WaitUntil([&] { return !FrameGeometry(w, fx, fy, fw, fh) || (fx == 0 && fy == 0); }, 500))
                break;
        }
        // The raise reaches the screen a moment later.
        WaitUntil([&] { return TopmostIs(w); }, 200);
    }

    void MaximizedSize(int& cx, int& cy) override {
        cx = cy = 0;
        if (!Open()) return;
        Window root = DefaultRootWindow(m_dpy);
        cx = DisplayWidth(m_dpy, DefaultScreen(m_dpy));
        cy = DisplayHeight(m_dpy, DefaultScreen(m_dpy));
        if (!HasWindowManager()) return;
        std::vector<long> area = Cardinals(root, Atom_("_NET_WORKAREA"));
        std::vector<long> desk = Cardinals(root, Atom_("_NET_CURRENT_DESKTOP"));
        size_t d = desk.empty() ? 0 : size_t(desk[0]);
        // The work area property holds x, y, width and height for each desktop in turn. Desktop 2
        // uses entries 8 to 11, so at least 12 are needed. If the list is shorter, the full screen
        // size set above stands.
        if (area.size() >= d * 4 + 4) {
            cx = int(area[d * 4 + 2]);
            cy = int(area[d * 4 + 3]);
        }
    }

    void WaitHidden(WindowId w, uint32_t timeoutMs) override {
        if (!Open() || !w) return;
        WaitUntil([&] {
            XWindowAttributes a;
            Trap();
            Status ok = XGetWindowAttributes(m_dpy, Window(w), &a);
            // An error means that the window no longer exists, which counts as hidden. Untrap
            // stands first in the condition so that the closing sync always runs.
            if (Untrap() || !ok) return true;
            if (a.map_state != IsUnmapped) return false;
            // The window manager's frame goes too (or is destroyed with it).
            Window frame = FrameOf(w);
            if (frame == Window(w)) return true;
            Trap();
            ok = XGetWindowAttributes(m_dpy, frame, &a);
            return Untrap() || !ok || a.map_state == IsUnmapped;
        }, timeoutMs);
    }

    // Reads the window's rectangle from the screen, so whatever covers the window there is grabbed
    // as well. The output is a bottom-up bitmap of the requested size, with 8-bit palette indices
    // or 24-bit B, G, R pixels.
    bool GrabWindow(WindowId w, int width, int height, Grab& out) override {
        if (width <= 0 || height <= 0 || !IsWindow(w)) return false;
        int fx, fy, fw, fh;
        if (!FrameGeometry(w, fx, fy, fw, fh)) return false;
        const int screen = DefaultScreen(m_dpy);
        const int depth = DefaultDepth(m_dpy, screen);
        out.width = uint32_t(width);
        out.height = uint32_t(height);
        out.bpp = depth <= 8 ? 8 : 24;
        // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) /
        // 32 gives 4 words, so 16 bytes. The 64-bit product keeps large widths from overflowing.
        out.stride = uint32_t(((uint64_t(width) * out.bpp + 31) / 32) * 4);
        out.bits.assign(size_t(out.stride) * uint32_t(height), 0xFF);  // white where nothing is grabbed
        out.paletteRGB.clear();
        if (out.bpp == 8) {
            ReadPalette(out.paletteRGB);
            const unsigned long white = WhitePixel(m_dpy, screen);
            // In an 8-bit grab the bytes are colour indices, so 0xFF need not be white. The
            // background is refilled with the index the screen uses for white.
            std::fill(out.bits.begin(), out.bits.end(), uint8_t(white));
        }
        // The rectangle that lies on the screen.
        const int sw = DisplayWidth(m_dpy, screen), sh = DisplayHeight(m_dpy, screen);
        // X refuses to read an area that reaches outside the root window, hence the clipping. With
        // fx = -10 and width 100, columns 0 to 90 of the screen are read and land at offset 10 in
        // the grab. A window wholly off screen skips the read and stays white.
        const int x0 = std::max(fx, 0), y0 = std::max(fy, 0);
        const int x1 = std::min(fx + width, sw), y1 = std::min(fy + height, sh);
        if (x1 > x0 && y1 > y0) {
            XImage* img = GrabRoot(x0, y0, x1 - x0, y1 - y0);
            if (!img) return false;
            CopyPixels(img, x1 - x0, y1 - y0, x0 - fx, y0 - fy, out);
            // The shared image belongs to this object and is reused by the next grab. Only an
            // image from the XGetImage fallback is the caller's to destroy.
            if (img != m_shmImage) XDestroyImage(img);
        }
        // The root read succeeds even when the window has gone meanwhile.
        return IsWindow(w);
    }

    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    bool Open() {
        if (m_dpy) return true;
        // A failed open is remembered and not tried again, so later calls fail at once.
        if (m_openFailed) return false;
        m_dpy = XOpenDisplay(nullptr);
        if (!m_dpy) {
            m_openFailed = true;
            return false;
        }
        g_display = m_dpy;
        g_previousHandler = XSetErrorHandler(OnXError);
        m_xcb = XGetXCBConnection(m_dpy);
        return true;
    }

    // X requests are sent asynchronously and their errors arrive later. The sync here brings in
    // errors of earlier requests before the code is cleared, and the sync in Untrap brings in
    // those of the guarded requests before it is read. Pairs do not nest: an inner Trap, such as
    // the one in Cardinals, clears what the outer pair has recorded.
    void Trap() {
        XSync(m_dpy, False);
        g_lastError = 0;
    }
    int Untrap() {
        XSync(m_dpy, False);
        return g_lastError;
    }

    // Caches atoms by name, which saves a round trip on each later use. An atom keeps its value as
    // long as the server runs.
    Atom Atom_(const char* name) {
        auto it = m_atoms.find(name);
        if (it != m_atoms.end()) return it->second;
        Atom a = XInternAtom(m_dpy, name, False);
        m_atoms[name] = a;
        return a;
    }

    // The pointer refers into the snapshot and is valid only until that is replaced or forgotten.
    const Snapshot::Info* Known(WindowId w) const {
        if (!m_snapshot) return nullptr;
        auto it = m_snapshot->info.find(w);
        return it == m_snapshot->info.end() ? nullptr : &it->second;
    }

    // Reads a property of 32-bit items. A missing property, another type, another format or a
    // vanished window all give an empty vector, so callers need a single check.
    std::vector<long> Cardinals(Window w, Atom prop, Atom type = XA_CARDINAL) {
        Atom actual;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        std::vector<long> out;
        Trap();
        int rc = XGetWindowProperty(m_dpy, w, prop, 0, 1 << 16, False, type, &actual, &format, &n, &after, &data);
        std::unique_ptr<unsigned char, XFreeDeleter> hold(data);
        if (Untrap() || rc != Success || format != 32 || !data) return out;
        // Xlib hands out 32-bit items as an array of long, which is 8 bytes per item on 64-bit
        // Linux. Reading them as uint32_t would pick up padding.
        const long* v = reinterpret_cast<const long*>(data);
        out.assign(v, v + n);
        return out;
    }

    bool HasWindowManager() {
        Window root = DefaultRootWindow(m_dpy);
        std::vector<long> check = Cardinals(root, Atom_("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
        if (check.empty()) return false;
        // The root names a window that must carry the same property pointing at itself. When the
        // window manager dies its window goes too, while the root property can remain. This is
        // checked anew on each call, as a window manager can start or stop at any time.
        std::vector<long> self = Cardinals(Window(check[0]), Atom_("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
        return !self.empty() && self[0] == check[0];  // else left over from a window manager that died
    }

    long WmState(WindowId w) {
        std::vector<long> v = Cardinals(Window(w), Atom_("WM_STATE"), Atom_("WM_STATE"));
        // The value -1 matches none of the ICCCM states, so a window without the property, or one
        // that has gone, is neither normal nor iconic. Waits for the end of the iconic state
        // therefore stop when the window disappears.
        return v.empty() ? -1 : v[0];
    }
    bool IsIconic(WindowId w) { return WmState(w) == IconicState; }
    bool IsMaximized(WindowId w) {
        std::vector<long> st = Cardinals(Window(w), Atom_("_NET_WM_STATE"), XA_ATOM);
        const long v = long(Atom_("_NET_WM_STATE_MAXIMIZED_VERT")), h = long(Atom_("_NET_WM_STATE_MAXIMIZED_HORZ"));
        // Both directions are required: a window stretched only vertically or only horizontally
        // does not count as maximised.
        return std::count(st.begin(), st.end(), v) && std::count(st.begin(), st.end(), h);
    }
    // Applies the same visibility rule as FillInfo to a single window. The two must stay in step,
    // or the answer would depend on whether a snapshot is held.
    bool LiveVisible(WindowId w) {
        if (HasWindowManager()) {
            long s = WmState(w);
            return s == NormalState || s == IconicState;  // a minimised window is still visible
        }
        XWindowAttributes a;
        Trap();
        Status ok = XGetWindowAttributes(m_dpy, Window(w), &a);
        return !Untrap() && ok && a.map_state != IsUnmapped && !a.override_redirect;
    }

    // On success ext holds left, right, top and bottom. On failure it is left untouched, and
    // FrameSettled relies on that by passing in zeros.
    bool FrameExtents(WindowId w, long ext[4]) {
        std::vector<long> v = Cardinals(Window(w), Atom_("_NET_FRAME_EXTENTS"));
        if (v.size() < 4) return false;
        std::copy(v.begin(), v.begin() + 4, ext);
        return true;
    }

    // The child of the root that holds the client (the window manager's frame), or the client.
    Window FrameOf(WindowId w) {
        Window cur = Window(w), root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        for (int depth = 0; depth < 16; ++depth) {
            Trap();
            Status ok = XQueryTree(m_dpy, cur, &root, &parent, &children, &n);
            if (children) XFree(children);
            children = nullptr;
            // The climb ends at the window whose parent is the root. If a query fails on the way,
            // the last window reached is returned. The depth limit bounds the loop if windows are
            // being reparented meanwhile.
            if (Untrap() || !ok || parent == root || parent == 0) return cur;
            cur = parent;
        }
        return cur;
    }

    bool FrameGeometry(WindowId w, int& x, int& y, int& width, int& height) {
        Window frame = FrameOf(w), root;
        int gx, gy;
        unsigned gw, gh, border, depth;
        Trap();
        // The frame is a child of the root, so its position is already in screen coordinates. X
        // leaves the border out of the size, which is why it is added twice below: 800 wide with a
        // border of 2 gives 804.
        Status ok = XGetGeometry(m_dpy, frame, &root, &gx, &gy, &gw, &gh, &border, &depth);
        if (Untrap() || !ok) return false;
        x = gx;
        y = gy;
        width = int(gw + 2 * border);
        height = int(gh + 2 * border);
        return true;
    }

    // The frame has its full size again (openbox animates de-iconify for about 165 ms).
    bool FrameSettled(WindowId w) {
        long ext[4] = {0, 0, 0, 0};
        FrameExtents(w, ext);
        XWindowAttributes a;
        Trap();
        Status ok = XGetWindowAttributes(m_dpy, Window(w), &a);
        // A window that has gone counts as settled, so that waits end at once instead of running
        // to their timeout.
        if (Untrap() || !ok) return true;
        int fx, fy, fw, fh;
        if (!FrameGeometry(w, fx, fy, fw, fh)) return true;
        // A client 800 wide with side borders of 1 and 1 is settled when its frame is 802 wide.
        // While the frame is still growing the sizes differ.
        return a.map_state == IsViewable && fw == a.width + ext[0] + ext[1] && fh == a.height + ext[2] + ext[3];
    }

    bool TopmostIs(WindowId w) {
        std::vector<long> stack = Cardinals(DefaultRootWindow(m_dpy), Atom_("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
        // The list runs from bottom to top, so the last entry is the topmost window. An empty list
        // counts as success, because then there is nothing to wait for.
        return stack.empty() || WindowId(stack.back()) == w;
    }

    void SendToRoot(WindowId w, Atom type, long a0, long a1, long a2, long a3) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = Window(w);
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = a0;
        e.xclient.data.l[1] = a1;
        e.xclient.data.l[2] = a2;
        e.xclient.data.l[3] = a3;
        // EWMH requests go to the root window with this pair of event masks, which is how they
        // reach the window manager. The flush only sends the message, so callers that need the
        // effect must poll for it.
        XSendEvent(m_dpy, DefaultRootWindow(m_dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(m_dpy);
    }

    void SetMaximized(WindowId w, bool on) {
        Trap();
        // Action 1 adds the states and 0 removes them. Both directions travel in one message, so
        // the window manager can apply them in one step. The final 2 is again the source
        // indication.
        SendToRoot(w, Atom_("_NET_WM_STATE"), on ? 1 : 0, long(Atom_("_NET_WM_STATE_MAXIMIZED_VERT")),
                   long(Atom_("_NET_WM_STATE_MAXIMIZED_HORZ")), 2);
        Untrap();
    }

    void Deiconify(WindowId w) {
        Trap();
        // Mapping is the ICCCM way out of the iconic state, and the activation request then brings
        // the window to the front.
        XMapWindow(m_dpy, Window(w));
        SendToRoot(w, Atom_("_NET_ACTIVE_WINDOW"), 2, CurrentTime, 0, 0);
        Untrap();
        WaitUntil([&] { return WmState(w) != IconicState; }, 1000);
        WaitUntil([&] { return FrameSettled(w); }, 1000);
    }

    // ---- the walk's snapshot: one pipelined batch of requests for all windows ----

    std::vector<WindowId> TopLevels() {
        std::vector<WindowId> order;
        Window root = DefaultRootWindow(m_dpy);
        if (HasWindowManager()) {
            std::vector<long> stack = Cardinals(root, Atom_("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
            if (stack.empty()) stack = Cardinals(root, Atom_("_NET_CLIENT_LIST"), XA_WINDOW);
            // Reversed because the snapshot's order starts with the topmost window.
            for (auto it = stack.rbegin(); it != stack.rend(); ++it) order.push_back(WindowId(*it));  // bottom-to-top list
            return order;
        }
        Window r, p, *children = nullptr;
        unsigned n = 0;
        Trap();
        Status ok = XQueryTree(m_dpy, root, &r, &p, &children, &n);
        Untrap();
        if (ok && children)
            for (unsigned i = n; i-- > 0;) order.push_back(children[i]);
        if (children) XFree(children);
        return order;
    }

    // Sends the requests for all windows first and collects the replies afterwards, so the batch
    // costs about one round trip instead of several per window. Xlib would wait for each reply in
    // turn. Errors come back through err in the reply calls, so the xcb part needs no Trap.
    void FillInfo(const std::vector<WindowId>& windows, Snapshot& s) {
        const bool wm = HasWindowManager();
        XSync(m_dpy, False);  // Xlib's queue is empty before xcb takes the connection
        const xcb_atom_t wmState = xcb_atom_t(Atom_("WM_STATE")), netName = xcb_atom_t(Atom_("_NET_WM_NAME"));
        const xcb_atom_t utf8 = xcb_atom_t(Atom_("UTF8_STRING")), netPid = xcb_atom_t(Atom_("_NET_WM_PID"));
        struct Cookies {
            xcb_get_property_cookie_t state, name, pid;
            xcb_res_query_client_ids_cookie_t res;
            xcb_get_window_attributes_cookie_t attrs;
        };
        std::vector<Cookies> cookies(windows.size());
        for (size_t i = 0; i < windows.size(); ++i) {
            const xcb_window_t w = xcb_window_t(windows[i]);
            cookies[i].state = xcb_get_property(m_xcb, 0, w, wmState, wmState, 0, 2);
            // Lengths count 4-byte units, so 256 allows 1024 bytes of title, more than the 255
            // bytes kept at the end.
            cookies[i].name = xcb_get_property(m_xcb, 0, w, netName, utf8, 0, 256);
            cookies[i].pid = xcb_get_property(m_xcb, 0, w, netPid, XCB_ATOM_CARDINAL, 0, 1);
            xcb_res_client_id_spec_t wanted{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            cookies[i].res = xcb_res_query_client_ids(m_xcb, 1, &wanted);
            // The attributes are requested only without a window manager, and the reply is fetched
            // under the same condition below. An unsent cookie must not be waited on.
            if (!wm) cookies[i].attrs = xcb_get_window_attributes(m_xcb, w);
        }
        std::vector<WindowId> needOldName;
        for (size_t i = 0; i < windows.size(); ++i) {
            Snapshot::Info info;
            xcb_generic_error_t* err = nullptr;
            if (auto* r = xcb_get_property_reply(m_xcb, cookies[i].state, &err)) {
                if (xcb_get_property_value_length(r) >= 4) {
                    const uint32_t st = *static_cast<uint32_t*>(xcb_get_property_value(r));
                    // Only a window manager maintains WM_STATE. Without one, the map state decides
                    // further down, and override-redirect windows such as menus and tooltips are
                    // left out.
                    if (wm) info.visible = st == NormalState || st == IconicState;
                }
                free(r);
            }
            free(err);
            err = nullptr;
            if (!wm) {
                if (auto* a = xcb_get_window_attributes_reply(m_xcb, cookies[i].attrs, &err)) {
                    info.visible = a->map_state != XCB_MAP_STATE_UNMAPPED && !a->override_redirect;
                    free(a);
                }
                free(err);
                err = nullptr;
            }
            bool haveName = false;
            if (auto* r = xcb_get_property_reply(m_xcb, cookies[i].name, &err)) {
                // A window without the UTF-8 title, or with one of another type, fails this test
                // and goes to the WM_NAME pass. An empty title of the right type is accepted as it
                // is.
                if (r->type == utf8) {
                    info.title.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
                    haveName = true;
                }
                free(r);
            }
            free(err);
            err = nullptr;
            ProcessId netWmPid = 0;
            if (auto* r = xcb_get_property_reply(m_xcb, cookies[i].pid, &err)) {
                if (xcb_get_property_value_length(r) >= 4) netWmPid = *static_cast<uint32_t*>(xcb_get_property_value(r));
                free(r);
            }
            free(err);
            err = nullptr;
            if (auto* r = xcb_res_query_client_ids_reply(m_xcb, cookies[i].res, &err)) {
                for (auto it = xcb_res_query_client_ids_ids_iterator(r); it.rem; xcb_res_client_id_value_next(&it)) {
                    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4) {
                        // This process id comes from the X server, which knows the peer of a local
                        // connection. It takes precedence over _NET_WM_PID, which is just a number
                        // that the client wrote itself.
                        const int32_t pid = int32_t(*xcb_res_client_id_value_value(it.data));
                        if (pid > 0) info.pid = ProcessId(pid);
                    }
                }
                free(r);
            }
            free(err);
            if (!info.pid) info.pid = netWmPid;  // a client that X-Resource cannot place (over TCP)
            if (!haveName) needOldName.push_back(windows[i]);
            s.info[windows[i]] = std::move(info);
        }
        // WM_NAME in whatever encoding the client chose (STRING, COMPOUND_TEXT), rare enough to ask one by one.
        for (WindowId w : needOldName) {
            XTextProperty tp{};
            Trap();
            if (XGetWMName(m_dpy, Window(w), &tp) && tp.value) {
                char** list = nullptr;
                int count = 0;
                // Negative results are errors, while a positive one counts characters that could
                // not be converted and still delivers text. On failure the raw bytes are taken as
                // they stand.
                if (Xutf8TextPropertyToTextList(m_dpy, &tp, &list, &count) >= Success && count > 0 && list) {
                    s.info[w].title = list[0];
                    XFreeStringList(list);
                } else {
                    s.info[w].title.assign(reinterpret_cast<char*>(tp.value), tp.nitems);
                }
                XFree(tp.value);
            }
            Untrap();
        }
        for (auto& [w, info] : s.info) info.title = CutUtf8(info.title, 255);
    }

    void TakeSnapshot() {
        auto s = std::make_unique<Snapshot>();
        s->order = TopLevels();
        // The snapshot is published only after it has been filled, so Known never sees one that is
        // half built.
        FillInfo(s->order, *s);
        m_snapshot = std::move(s);
    }

    // ---- grabbing ----

    XImage* GrabRoot(int x, int y, int w, int h) {
        const int screen = DefaultScreen(m_dpy);
        Window root = DefaultRootWindow(m_dpy);
        // Shared memory is set up once, at the size of the whole screen, so the rectangles
        // GrabWindow clips to that size fit in. If the setup fails, it is not tried again and
        // later grabs use XGetImage.
        if (!m_shmTried) {
            m_shmTried = true;
            if (XShmQueryExtension(m_dpy)) {
                const int sw = DisplayWidth(m_dpy, screen), sh = DisplayHeight(m_dpy, screen);
                m_shmImage = XShmCreateImage(m_dpy, DefaultVisual(m_dpy, screen), unsigned(DefaultDepth(m_dpy, screen)),
                                             ZPixmap, nullptr, &m_shmInfo, unsigned(sw), unsigned(sh));
                if (m_shmImage) {
                    m_shmInfo.shmid = shmget(IPC_PRIVATE, size_t(m_shmImage->bytes_per_line) * sh, IPC_CREAT | 0600);
                    m_shmInfo.shmaddr = m_shmImage->data = m_shmInfo.shmid >= 0 ? static_cast<char*>(shmat(m_shmInfo.shmid, nullptr, 0)) : reinterpret_cast<char*>(-1);
                    m_shmInfo.readOnly = False;
                    bool ok = m_shmInfo.shmaddr != reinterpret_cast<char*>(-1);
                    if (ok) {
                        Trap();
                        XShmAttach(m_dpy, &m_shmInfo);
                        // Attaching fails when the server cannot reach our memory, for example on
                        // another machine. The sync in Untrap also makes sure that the server has
                        // dealt with the attach before the segment is marked for removal below.
                        ok = Untrap() == 0;
                    }
                    if (m_shmInfo.shmid >= 0) shmctl(m_shmInfo.shmid, IPC_RMID, nullptr);  // freed when both detach
                    if (!ok) {
                        if (m_shmInfo.shmaddr != reinterpret_cast<char*>(-1)) shmdt(m_shmInfo.shmaddr);
                        // The data pointer is cleared before the image is destroyed, since it
                        // holds either an address just unmapped or the -1 of a failed shmat.
                        m_shmImage->data = nullptr;
                        XDestroyImage(m_shmImage);
                        m_shmImage = nullptr;
                    }
                }
            }
        }
        if (m_shmImage) {
            // Read into the top-left of the shared image; rows come at the requested width's stride.
            XImage sub = *m_shmImage;
            sub.width = w;
            sub.height = h;
            // Rows are rounded up to the pad unit: 5 pixels of 16 bits are 80 bits, which at a pad
            // of 32 makes 3 units, so 12 bytes. The work is done on a copy, so the shared image
            // takes the new geometry only after a successful read.
            sub.bytes_per_line = ((w * sub.bits_per_pixel + sub.bitmap_pad - 1) / sub.bitmap_pad) * (sub.bitmap_pad / 8);
            Trap();
            Bool ok = XShmGetImage(m_dpy, root, &sub, x, y, AllPlanes);
            if (!Untrap() && ok) {
                m_shmImage->width = w;
                m_shmImage->height = h;
                m_shmImage->bytes_per_line = sub.bytes_per_line;
                return m_shmImage;
            }
        }
        Trap();
        XImage* img = XGetImage(m_dpy, root, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (Untrap() && img) {
            XDestroyImage(img);
            img = nullptr;
        }
        return img;
    }

    void ReadPalette(std::vector<uint8_t>& rgb) {
        const int screen = DefaultScreen(m_dpy);
        Colormap cmap = DefaultColormap(m_dpy, screen);
        int n = 0;
        if (Colormap* installed = XListInstalledColormaps(m_dpy, DefaultRootWindow(m_dpy), &n)) {
            // The installed colormap is the one in effect on the screen, so it is preferred to the
            // default one.
            if (n > 0) cmap = installed[0];
            XFree(installed);
        }
        XColor colours[256];
        for (int i = 0; i < 256; ++i) colours[i].pixel = unsigned(i);
        const int entries = std::min(256, DefaultVisual(m_dpy, screen)->map_entries);
        Trap();
        XQueryColors(m_dpy, cmap, colours, entries);
        Untrap();
        // The palette has 256 entries whatever the visual offers. With a visual of 16 entries, 16
        // to 255 stay black.
        rgb.assign(256 * 3, 0);
        for (int i = 0; i < entries; ++i) {
            // X colour values have 16 bits, and the upper byte is kept: 0xFFFF becomes 255.
            rgb[i * 3] = uint8_t(colours[i].red >> 8);
            rgb[i * 3 + 1] = uint8_t(colours[i].green >> 8);
            rgb[i * 3 + 2] = uint8_t(colours[i].blue >> 8);
        }
    }

    // Copies a w x h screen image into the grab at (dx, dy) from its top-left corner.
    void CopyPixels(XImage* img, int w, int h, int dx, int dy, Grab& out) {
        for (int y = 0; y < h; ++y) {
            const int oy = dy + y;
            if (oy < 0 || uint32_t(oy) >= out.height) continue;
            // The grab is stored bottom-up: in a grab 100 rows high, screen row 0 goes to row 99
            // of the buffer.
            uint8_t* dst = out.bits.data() + size_t(out.height - 1 - uint32_t(oy)) * out.stride;
            const uint8_t* src = reinterpret_cast<const uint8_t*>(img->data) + size_t(y) * img->bytes_per_line;
            const int n = std::min(w, int(out.width) - dx);
            if (out.bpp == 8 && img->bits_per_pixel == 8) {
                std::memcpy(dst + dx, src, size_t(std::max(n, 0)));
            } else if (img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->blue_mask == 0xFF &&
                       img->byte_order == LSBFirst) {
                // B, G, R, X in memory; the X byte is not always zero, so it is left behind.
                uint8_t* d = dst + size_t(dx) * 3;
                for (int x = 0; x < n; ++x, src += 4, d += 3) {
                    d[0] = src[0];
                    d[1] = src[1];
                    d[2] = src[2];
                }
            } else {
                // The general path for other pixel layouts, such as 16-bit screens. XGetPixel
                // takes care of byte order and pixel size, at the price of a call per pixel.
                for (int x = 0; x < n; ++x) {
                    const unsigned long px = XGetPixel(img, x, y);
                    uint8_t* d = dst + size_t(dx + x) * 3;
                    d[0] = Channel(px, img->blue_mask);
                    d[1] = Channel(px, img->green_mask);
                    d[2] = Channel(px, img->red_mask);
                }
            }
        }
    }

    // Scales one colour channel of any width to 0..255 with rounding. Mask 0xF800 gives shift 11
    // and 5 bits, so max is 31, and a value of 16 becomes (16 * 255 + 15) / 31 = 132. An empty
    // mask must return early, as the search for its lowest set bit would not end.
    static uint8_t Channel(unsigned long px, unsigned long mask) {
        if (!mask) return 0;
        int shift = 0, bits = 0;
        while (!((mask >> shift) & 1)) ++shift;
        while ((mask >> (shift + bits)) & 1) ++bits;
        const unsigned long v = (px & mask) >> shift, max = (1ul << bits) - 1;
        return uint8_t((v * 255 + max / 2) / max);
    }

    Display* m_dpy = nullptr;
    // The same connection as m_dpy seen through xcb. It belongs to the display and is closed with
    // it.
    xcb_connection_t* m_xcb = nullptr;
    bool m_openFailed = false;
    std::unordered_map<std::string, Atom> m_atoms;
    std::unique_ptr<Snapshot> m_snapshot;
    bool m_shmTried = false;
    XImage* m_shmImage = nullptr;
    // The shared image keeps a pointer to this structure, so it must live at the same address for
    // as long as the image does.
    XShmSegmentInfo m_shmInfo{};
};

}  // namespace

// The one instance is created on the first call, and its destructor closes the display at program
// exit. Creating it does not yet connect to the X server.
IWindowSystem& System() {
    static X11System system;
    return system;
}

}  // namespace vxplat
