// Serves the CLIPBOARD selection: TARGETS, TIMESTAMP and the data's own type. Data larger than one
// request may carry goes incrementally (INCR): one chunk each time the reader deletes the property,
// and a reader that stops reading is dropped after a while, so that nothing waits for it forever.
#include "clipboard_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <list>

#include "error_trap.h"

namespace vxplat::x11 {

namespace {

// A reader that leaves a chunk of an incremental transfer unread this long has given up.
constexpr double kStallMs = 10000;

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int EndOnLostDisplay(Display*) {
    _exit(0);  // the display has gone, and with it the clipboard we served
}

// One incremental transfer in progress: the reader's window and property, and how far it got.
struct Transfer {
    Window requestor = 0;
    Atom property = 0;
    size_t offset = 0;
    double deadline = 0;
};

class Server {
public:
    Server(Display* dpy, const std::string& mimeType, const std::vector<uint8_t>& data)
        : m_dpy(dpy), m_data(data) {
        m_clipboard = XInternAtom(dpy, "CLIPBOARD", False);
        m_targets = XInternAtom(dpy, "TARGETS", False);
        m_timestamp = XInternAtom(dpy, "TIMESTAMP", False);
        m_incr = XInternAtom(dpy, "INCR", False);
        m_type = XInternAtom(dpy, mimeType.c_str(), False);
        // A chunk fits in one ChangeProperty request without the BIG-REQUESTS extension, as readers
        // expect: larger data goes incrementally.
        m_chunk = size_t(std::max(4096L, XMaxRequestSize(dpy) * 4 - 256));
    }

    // Takes the clipboard with a real server time (ICCCM: never CurrentTime).
    bool Own() {
        m_window = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(m_dpy, m_window, PropertyChangeMask);
        static const char kName[] = "vantix-grab clipboard";
        XChangeProperty(m_dpy, m_window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(kName), int(sizeof kName - 1));
        XEvent e;
        XWindowEvent(m_dpy, m_window, PropertyChangeMask, &e);  // the change comes back with the time
        m_since = e.xproperty.time;
        XSetSelectionOwner(m_dpy, m_clipboard, m_window, m_since);
        return XGetSelectionOwner(m_dpy, m_clipboard) == m_window;
    }

    // Answers requests until another program owns the clipboard and every transfer has ended.
    void Run() {
        while (!(m_lost && m_transfers.empty())) {
            while (XPending(m_dpy)) {
                XEvent e;
                XNextEvent(m_dpy, &e);
                if (e.type == SelectionRequest) Answer(e.xselectionrequest);
                else if (e.type == SelectionClear && e.xselectionclear.selection == m_clipboard) m_lost = true;
                else if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) Continue(e.xproperty);
            }
            const double now = NowMs();
            double next = -1;
            for (auto t = m_transfers.begin(); t != m_transfers.end();) {
                if (t->deadline <= now) {
                    XSelectInput(m_dpy, t->requestor, NoEventMask);
                    t = m_transfers.erase(t);
                    continue;
                }
                next = next < 0 ? t->deadline : std::min(next, t->deadline);
                ++t;
            }
            if (m_lost && m_transfers.empty()) break;
            XFlush(m_dpy);
            pollfd p{ConnectionNumber(m_dpy), POLLIN, 0};
            if (poll(&p, 1, next < 0 ? -1 : int(next - now) + 1) > 0 && (p.revents & (POLLHUP | POLLERR))) break;
        }
    }

private:
    void Answer(const XSelectionRequestEvent& req) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = m_dpy;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        reply.property = None;  // refused unless set below
        const Atom property = req.property != None ? req.property : req.target;  // obsolete readers name none
        if (req.selection == m_clipboard && req.owner == m_window && !m_lost) {
            if (req.target == m_targets) {
                const long atoms[] = {long(m_targets), long(m_timestamp), long(m_type)};
                XChangeProperty(m_dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(atoms), int(std::size(atoms)));
                reply.property = property;
            } else if (req.target == m_timestamp) {
                const long time = long(m_since);
                XChangeProperty(m_dpy, req.requestor, property, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&time), 1);
                reply.property = property;
            } else if (req.target == m_type && m_data.size() <= m_chunk) {
                XChangeProperty(m_dpy, req.requestor, property, m_type, 8, PropModeReplace, m_data.data(), int(m_data.size()));
                reply.property = property;
            } else if (req.target == m_type && StartIncremental(req.requestor, property)) {
                reply.property = property;
            }
        }
        XSendEvent(m_dpy, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(m_dpy);
    }

    // INCR: the property first holds the size; the reader deletes it to ask for the first chunk.
    bool StartIncremental(Window requestor, Atom property) {
        ErrorTrap trap(m_dpy);
        XSelectInput(m_dpy, requestor, PropertyChangeMask);  // before the reply, or a deletion is missed
        const long size = long(std::min<size_t>(m_data.size(), 0x7fffffff));
        XChangeProperty(m_dpy, requestor, property, m_incr, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
        if (trap.Failed()) return false;  // the reader's window has gone
        std::erase_if(m_transfers, [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
        m_transfers.push_back({requestor, property, 0, NowMs() + kStallMs});
        return true;
    }

    // The reader took a chunk: the next one, and an empty one to end.
    void Continue(const XPropertyEvent& ev) {
        for (auto t = m_transfers.begin(); t != m_transfers.end(); ++t) {
            if (t->requestor != ev.window || t->property != ev.atom) continue;
            const size_t n = std::min(m_chunk, m_data.size() - t->offset);
            XChangeProperty(m_dpy, t->requestor, t->property, m_type, 8, PropModeReplace, m_data.data() + t->offset, int(n));
            t->offset += n;
            t->deadline = NowMs() + kStallMs;
            if (n == 0) {
                XSelectInput(m_dpy, t->requestor, NoEventMask);
                m_transfers.erase(t);
            }
            XFlush(m_dpy);
            return;
        }
    }

    Display* m_dpy;
    const std::vector<uint8_t>& m_data;
    Atom m_clipboard = 0, m_targets = 0, m_timestamp = 0, m_incr = 0, m_type = 0;
    size_t m_chunk = 0;
    Window m_window = 0;
    Time m_since = 0;
    bool m_lost = false;
    std::list<Transfer> m_transfers;
};

}  // namespace

bool CanOpenDisplay() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    XCloseDisplay(dpy);
    return true;
}

ClipboardStatus ServeClipboard(const std::string& mimeType, const std::vector<uint8_t>& data,
                               const std::function<void(ClipboardStatus)>& owned) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        owned(ClipboardStatus::NoDisplay);
        return ClipboardStatus::NoDisplay;
    }
    ErrorTrap::Install(dpy);  // a reader's window that vanishes is no reason to stop
    XSetIOErrorHandler(EndOnLostDisplay);
    Server server(dpy, mimeType, data);
    if (!server.Own()) {
        owned(ClipboardStatus::NotOwned);
        XCloseDisplay(dpy);
        return ClipboardStatus::NotOwned;
    }
    owned(ClipboardStatus::Ok);
    server.Run();
    XCloseDisplay(dpy);
    return ClipboardStatus::Ok;
}

}  // namespace vxplat::x11
