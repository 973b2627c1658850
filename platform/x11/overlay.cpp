// Override-redirect windows over each monitor, painted through MIT-SHM, with the pointer and the
// keyboard grabbed for the selection.
#include "overlay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "error_trap.h"

namespace vxplat::x11 {

namespace {

using select::Key;
using select::OverlayEvent;

// Covers the monitors with picture windows and turns X input into OverlayEvents. Open creates a
// window and an image for each picture but shows nothing; the caller paints through Pixels, and
// the first Present maps all the windows and grabs the pointer and keyboard, so Shown has its
// answer only after that. Next drains the connection, repaints after exposure and reports a
// changed monitor layout or a vanished window as Lost. Close releases the server's side first and
// the memory after it.
struct Surface {
    Window window = 0;
    XImage* image = nullptr;  // shared with the server where MIT-SHM serves, else plain memory
    XShmSegmentInfo shm{};
    bool shared = false;
    int x = 0, y = 0;  // the monitor's corner on the root
};

class X11Overlay final : public select::IOverlay {
public:
    // The connection stays the caller's: Close gives back what was made on it but leaves it open,
    // so it must outlive this object.
    explicit X11Overlay(Display* dpy) : m_dpy(dpy) {}
    ~X11Overlay() override { Close(); }

    // After a failure, whatever was already created stays in the members until Close, which the
    // destructor also calls.
    GrabStatus Open(const std::vector<const select::MonitorPicture*>& pictures) override {
        const int screen = DefaultScreen(m_dpy);
        Visual* visual = DefaultVisual(m_dpy, screen);
        const int depth = DefaultDepth(m_dpy, screen);
        // The pictures are painted as 32-bit B, G, R, A: what the usual TrueColor screens of depth
        // 24 and 32 take as they are.
        if ((depth != 24 && depth != 32) || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
            visual->blue_mask != 0xFF)
            return GrabStatus::NoPicker;
        const Window root = DefaultRootWindow(m_dpy);
        m_cursor = XCreateFontCursor(m_dpy, XC_crosshair);
        int event = 0, error = 0;
        if (XRRQueryExtension(m_dpy, &event, &error)) {
            // RandR's event numbers start at this base. 0 means no RandR, and Next and Close test
            // for it.
            m_rrEvent = event;
            XRRSelectInput(m_dpy, root, RRScreenChangeNotifyMask);
        }
        ErrorTrap trap(m_dpy);
        // The shared images keep the address of their segment's record: the records stay put.
        m_surfaces.reserve(pictures.size());
        for (const select::MonitorPicture* p : pictures) {
            Surface& s = m_surfaces.emplace_back();
            s.x = p->Of().area.left;
            s.y = p->Of().area.top;
            XSetWindowAttributes a{};
            // The window manager neither places nor decorates such a window, so it covers exactly
            // the monitor's area.
            a.override_redirect = True;
            // Without a background the server does not clear the window when it is mapped, so no
            // blank rectangle flashes up before the first image.
            a.background_pixmap = None;
            a.cursor = m_cursor;
            a.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                           StructureNotifyMask;
            s.window = XCreateWindow(m_dpy, root, s.x, s.y, unsigned(p->Width()), unsigned(p->Height()), 0, depth,
                                     InputOutput, visual, CWOverrideRedirect | CWBackPixmap | CWCursor | CWEventMask, &a);
            XStoreName(m_dpy, s.window, "vantix-grab selection");
            MakeImage(s, visual, depth, p->Width(), p->Height());
        }
        if (trap.Failed() || std::any_of(m_surfaces.begin(), m_surfaces.end(), [](const Surface& s) { return !s.image; }))
            return GrabStatus::ReadFailed;
        return GrabStatus::Ok;
    }

    // Rows are stride bytes apart, as Xlib laid out the image, so callers step by stride and not
    // by a width of their own. The pointer is good until Close.
    uint8_t* Pixels(size_t i, size_t& stride) override {
        if (i >= m_surfaces.size()) return nullptr;
        stride = size_t(m_surfaces[i].image->bytes_per_line);
        return reinterpret_cast<uint8_t*>(m_surfaces[i].image->data);
    }

    void Present(size_t i) override {
        if (i >= m_surfaces.size()) return;
        Surface& s = m_surfaces[i];
        // The first call maps every window, not just this one.
        if (!m_mapped) MapAll();
        GC gc = DefaultGC(m_dpy, DefaultScreen(m_dpy));
        if (s.shared)
            XShmPutImage(m_dpy, s.window, gc, s.image, 0, 0, 0, 0, unsigned(s.image->width), unsigned(s.image->height), False);
        else
            XPutImage(m_dpy, s.window, gc, s.image, 0, 0, 0, 0, unsigned(s.image->width), unsigned(s.image->height));
        // The server must have read the shared pixels before they are painted again.
        if (s.shared) XSync(m_dpy, False);
        else XFlush(m_dpy);
    }

    OverlayEvent Next(int timeoutMs) override {
        OverlayEvent out;
        // A loss is reported once; after it, calls return a default event at once and leave the
        // connection alone.
        if (m_lost) return out;
        // Events that Xlib has already read into its queue no longer make the socket readable, so
        // waiting in poll without this check could sleep on input that is already here. XPending
        // also flushes pending requests.
        if (!XPending(m_dpy)) {
            pollfd p{ConnectionNumber(m_dpy), POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return out;
            if (p.revents & (POLLHUP | POLLERR)) {
                m_lost = true;
                out.type = OverlayEvent::Type::Lost;
                return out;
            }
        }
        while (XPending(m_dpy)) {
            XEvent e;
            XNextEvent(m_dpy, &e);
            if (m_rrEvent && e.type == m_rrEvent + RRScreenChangeNotify) {
                // A monitor came or went: the frozen picture no longer matches the screen.
                XRRUpdateConfiguration(&e);
                out.type = OverlayEvent::Type::Lost;
                m_lost = true;
                return out;
            }
            if (!Ours(e.xany.window)) continue;
            switch (e.type) {
            case Expose:
                // A count above 0 announces more Expose events to follow. The repaint waits until
                // the queue is empty, and if an input event returns first, the flag stands until a
                // later call.
                if (e.xexpose.count == 0) m_exposed = true;
                continue;
            case UnmapNotify:
            case DestroyNotify:
                // Close destroys the windows itself, which must not look like a loss.
                if (m_closing) continue;
                out.type = OverlayEvent::Type::Lost;
                m_lost = true;
                return out;
            case MotionNotify:
                // Only the latest position counts.
                while (XCheckTypedEvent(m_dpy, MotionNotify, &e)) {}
                out.type = OverlayEvent::Type::Motion;
                // The grab reports events relative to the first window even over other monitors,
                // so only root coordinates fit all of them: 100 pixels into a monitor that starts
                // at 1920 is 2020.
                out.x = e.xmotion.x_root;
                out.y = e.xmotion.y_root;
                return out;
            case ButtonPress:
            case ButtonRelease:
                if (e.xbutton.button == Button1) {
                    out.type = e.type == ButtonPress ? OverlayEvent::Type::Press : OverlayEvent::Type::Release;
                    out.x = e.xbutton.x_root;
                    out.y = e.xbutton.y_root;
                    return out;
                }
                if (e.xbutton.button == Button3 && e.type == ButtonPress) {
                    out.type = OverlayEvent::Type::OtherButton;
                    return out;
                }
                continue;  // the middle button and the wheel do nothing
            case KeyPress: {
                const KeySym sym = XLookupKeysym(&e.xkey, 0);
                out.shift = (e.xkey.state & ShiftMask) != 0;
                switch (sym) {
                case XK_Left: case XK_KP_Left: out.key = Key::Left; break;
                case XK_Right: case XK_KP_Right: out.key = Key::Right; break;
                case XK_Up: case XK_KP_Up: out.key = Key::Up; break;
                case XK_Down: case XK_KP_Down: out.key = Key::Down; break;
                case XK_Return: case XK_KP_Enter: out.key = Key::Return; break;
                case XK_Escape: out.key = Key::Escape; break;
                default: continue;
                }
                out.type = OverlayEvent::Type::Key;
                return out;
            }
            default: continue;
            }
        }
        if (m_exposed) {
            m_exposed = false;
            for (size_t i = 0; i < m_surfaces.size(); ++i) Present(i);
        }
        return out;
    }

    bool PointerAt(int& x, int& y) override {
        Window root, child;
        int wx, wy;
        unsigned mask;
        return XQueryPointer(m_dpy, DefaultRootWindow(m_dpy), &root, &child, &x, &y, &wx, &wy, &mask);
    }

    void WarpPointer(int x, int y) override {
        XWarpPointer(m_dpy, None, DefaultRootWindow(m_dpy), 0, 0, 0, 0, x, y);
        XFlush(m_dpy);
    }

    // A second call finds no surfaces and no cursor and does nothing, so the destructor may follow
    // an explicit Close.
    void Close() override {
        if (m_surfaces.empty() && !m_cursor) return;
        m_closing = true;
        {
            ErrorTrap trap(m_dpy);
            XUngrabKeyboard(m_dpy, CurrentTime);
            XUngrabPointer(m_dpy, CurrentTime);
            for (Surface& s : m_surfaces) {
                // The server lets go of the segment before shmdt below ends our own mapping.
                if (s.shared) XShmDetach(m_dpy, &s.shm);
                if (s.window) XDestroyWindow(m_dpy, s.window);
            }
            if (m_cursor) XFreeCursor(m_dpy, m_cursor);
            if (m_rrEvent) XRRSelectInput(m_dpy, DefaultRootWindow(m_dpy), 0);
            XSync(m_dpy, False);  // the windows are gone from the screen before anything is read
        }
        for (Surface& s : m_surfaces) {
            if (!s.image) continue;
            if (s.shared) {
                shmdt(s.shm.shmaddr);
                // These pixels came from shmat, not malloc, so the image gives them up before it
                // is destroyed. A plain image keeps its pointer, and XDestroyImage frees the
                // calloc'd pixels with it.
                s.image->data = nullptr;
            }
            XDestroyImage(s.image);
        }
        m_surfaces.clear();
        m_cursor = 0;
    }

    GrabStatus Shown() override { return m_grabbed ? GrabStatus::Ok : GrabStatus::OverlayRefused; }

private:
    bool Ours(Window w) const {
        for (const Surface& s : m_surfaces)
            if (s.window == w) return true;
        return false;
    }

    // Tries shared memory, then plain memory. If both fail, s.image stays null, which Open turns
    // into ReadFailed.
    void MakeImage(Surface& s, Visual* visual, int depth, int w, int h) {
        if (XShmQueryExtension(m_dpy)) {
            s.image = XShmCreateImage(m_dpy, visual, unsigned(depth), ZPixmap, nullptr, &s.shm, unsigned(w), unsigned(h));
            if (s.image) {
                // The size follows the image's own row length: 1920x1080 at 7680 bytes a row takes
                // 8294400 bytes.
                s.shm.shmid = shmget(IPC_PRIVATE, size_t(s.image->bytes_per_line) * h, IPC_CREAT | 0600);
                s.shm.shmaddr = s.image->data =
                    s.shm.shmid >= 0 ? static_cast<char*>(shmat(s.shm.shmid, nullptr, 0)) : reinterpret_cast<char*>(-1);
                s.shm.readOnly = False;
                bool ok = s.shm.shmaddr != reinterpret_cast<char*>(-1);
                if (ok) {
                    ErrorTrap trap(m_dpy);
                    XShmAttach(m_dpy, &s.shm);
                    // Failed syncs, so once it returns false the server has attached the segment.
                    // A remote server typically fails here, even if it offers the extension.
                    ok = !trap.Failed();
                }
                // Marks the segment for removal once the last side detaches, so it does not
                // outlive a crash. This must come after the server's attach, which needs the
                // segment's id.
                if (s.shm.shmid >= 0) shmctl(s.shm.shmid, IPC_RMID, nullptr);
                if (ok) {
                    s.shared = true;
                    return;
                }
                if (s.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(s.shm.shmaddr);
                s.image->data = nullptr;
                XDestroyImage(s.image);
                s.image = nullptr;
            }
        }
        // No shared memory (a remote display): plain images, sent whole.
        char* data = static_cast<char*>(std::calloc(size_t(w) * h, 4));
        if (!data) return;
        s.image = XCreateImage(m_dpy, visual, unsigned(depth), ZPixmap, 0, data, unsigned(w), unsigned(h), 32, 0);
        // Only a created image takes ownership of the pixels; without one they are still ours to
        // free.
        if (!s.image) std::free(data);
    }

    // Maps the windows and takes the pointer and the keyboard. A window manager or the key that
    // started us may hold a grab for a moment: tried for a second.
    void MapAll() {
        m_mapped = true;
        // A grab fails on a window that is not viewable, so the windows are mapped and synced
        // first. Being override-redirect, they need no window manager to agree.
        for (Surface& s : m_surfaces) XMapRaised(m_dpy, s.window);
        XSync(m_dpy, False);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        bool pointer = false, keyboard = false;
        while (!(pointer && keyboard) && std::chrono::steady_clock::now() < end) {
            // Whichever grab succeeds is kept while the other is tried again every 10 ms. If one
            // is still missing after the second, Shown says OverlayRefused, and Close releases the
            // one that was won.
            if (!pointer)
                pointer = XGrabPointer(m_dpy, m_surfaces.front().window, False,
                                       ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync,
                                       None, m_cursor, CurrentTime) == GrabSuccess;
            if (!keyboard)
                keyboard = XGrabKeyboard(m_dpy, m_surfaces.front().window, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                           GrabSuccess;
            if (!(pointer && keyboard)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_grabbed = pointer && keyboard;
    }

    Display* m_dpy;
    std::vector<Surface> m_surfaces;
    Cursor m_cursor = 0;
    int m_rrEvent = 0;
    bool m_mapped = false, m_grabbed = false, m_lost = false, m_exposed = false, m_closing = false;
};

}  // namespace

std::unique_ptr<select::IOverlay> MakeOverlay(_XDisplay* display) { return std::make_unique<X11Overlay>(display); }

}  // namespace vxplat::x11
