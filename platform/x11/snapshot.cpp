// The walk's snapshot over xcb.
#include "snapshot.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <xcb/res.h>

#include <cstdlib>
#include <memory>

#include "error_trap.h"

namespace vxplat::x11 {

namespace {

// An xcb reply or error, freed with free().
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}  // namespace

// Cuts to at most max bytes without splitting a character. s[cut] is the first byte dropped; while
// it is a continuation byte, its character began earlier and has to go whole. The two bytes C3 A9
// with max 1 therefore give an empty string.
std::string CutUtf8(std::string s, size_t max) {
    if (s.size() <= max) return s;
    size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // back to a lead byte
    s.resize(cut);
    return s;
}

// Returns the windows topmost first. Under a window manager the list comes from its root
// properties, since the root's children may then be frames around the client windows; without one
// it is the root's children.
std::vector<WindowId> TopLevels(Desktop& d) {
    std::vector<WindowId> order;
    if (d.HasWindowManager()) {
        std::vector<long> stack = d.Cardinals(d.root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        // This list is in mapping order, not stacking order, so reversing it puts the newest
        // window first, as an approximation.
        if (stack.empty()) stack = d.Cardinals(d.root(), "_NET_CLIENT_LIST", XA_WINDOW);
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) order.push_back(WindowId(*it));  // bottom-to-top list
        return order;
    }
    Window r, p, *children = nullptr;
    unsigned n = 0;
    Status ok;
    {
        ErrorTrap trap(d.display());
        ok = XQueryTree(d.display(), d.root(), &r, &p, &children, &n) && !trap.Failed();
    }
    // XQueryTree lists children bottom to top, hence the countdown; testing i before decrementing
    // it lets the unsigned index stop at 0.
    if (ok && children)
        for (unsigned i = n; i-- > 0;) order.push_back(children[i]);
    if (children) XFree(children);
    return order;
}

// Works in two passes: the first sends the requests for all windows without waiting, the second
// collects the replies, so the waiting is about one round trip instead of several per window.
// Windows without a UTF-8 name are then asked again through Xlib.
void FillInfo(Desktop& d, xcb_connection_t* xcb, const std::vector<WindowId>& windows, Snapshot& s) {
    const bool wm = d.HasWindowManager();
    XSync(d.display(), False);  // Xlib's queue is empty before xcb takes the connection
    const xcb_atom_t wmState = xcb_atom_t(d.A("WM_STATE")), netName = xcb_atom_t(d.A("_NET_WM_NAME"));
    const xcb_atom_t utf8 = xcb_atom_t(d.A("UTF8_STRING")), netPid = xcb_atom_t(d.A("_NET_WM_PID"));
    const xcb_atom_t type = xcb_atom_t(d.A("_NET_WM_WINDOW_TYPE"));
    const xcb_atom_t dock = xcb_atom_t(d.A("_NET_WM_WINDOW_TYPE_DOCK")), desk = xcb_atom_t(d.A("_NET_WM_WINDOW_TYPE_DESKTOP"));
    const xcb_atom_t netState = xcb_atom_t(d.A("_NET_WM_STATE")), hidden = xcb_atom_t(d.A("_NET_WM_STATE_HIDDEN"));
    struct Cookies {
        xcb_get_property_cookie_t state, netState, name, pid, type;
        xcb_res_query_client_ids_cookie_t res;
        xcb_get_window_attributes_cookie_t attrs;
    };
    std::vector<Cookies> cookies(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        const xcb_window_t w = xcb_window_t(windows[i]);
        // Property lengths count 4-byte units: 2 covers the state and icon window of WM_STATE, and
        // 256 for the name below means up to 1024 bytes.
        cookies[i].state = xcb_get_property(xcb, 0, w, wmState, wmState, 0, 2);
        if (wm) cookies[i].netState = xcb_get_property(xcb, 0, w, netState, XCB_ATOM_ATOM, 0, 32);
        cookies[i].name = xcb_get_property(xcb, 0, w, netName, utf8, 0, 256);
        cookies[i].pid = xcb_get_property(xcb, 0, w, netPid, XCB_ATOM_CARDINAL, 0, 1);
        cookies[i].type = xcb_get_property(xcb, 0, w, type, XCB_ATOM_ATOM, 0, 16);
        // The server looks up the client that created w and reports its process id itself, so the
        // answer does not depend on what the client wrote in a property.
        xcb_res_client_id_spec_t wanted{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        cookies[i].res = xcb_res_query_client_ids(xcb, 1, &wanted);
        if (!wm) cookies[i].attrs = xcb_get_window_attributes(xcb, w);
    }
    std::vector<WindowId> needOldName;
    for (size_t i = 0; i < windows.size(); ++i) {
        Snapshot::Info info;
        xcb_generic_error_t* raw = nullptr;
        Reply<xcb_generic_error_t> err;
        bool hasWmState = false;
        // A window destroyed since the list was made yields a null reply and an error in raw; its
        // info then keeps its defaults. xcb sets raw to null on success, so the reset after each
        // reply frees only real errors.
        if (Reply<xcb_get_property_reply_t> r{xcb_get_property_reply(xcb, cookies[i].state, &raw)}) {
            if (wm && xcb_get_property_value_length(r.get()) >= 4) {
                const uint32_t st = *static_cast<uint32_t*>(xcb_get_property_value(r.get()));
                // Minimised (iconic) windows count as visible here; a withdrawn one does not.
                info.visible = st == NormalState || st == IconicState;
                hasWmState = true;
            }
        }
        err.reset(raw);
        if (wm) {
            // compiz 0.8 gives a window that starts minimised no WM_STATE, only the hidden state.
            if (Reply<xcb_get_property_reply_t> r{xcb_get_property_reply(xcb, cookies[i].netState, &raw)}) {
                const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
                for (int k = 0; k < xcb_get_property_value_length(r.get()) / 4; ++k)
                    if (!hasWmState && states[k] == hidden) info.visible = true;
            }
            err.reset(raw);
        }
        if (!wm) {
            // WM_STATE is written by window managers, so without one the map state decides, and
            // override-redirect windows such as menus and tooltips are left out.
            if (Reply<xcb_get_window_attributes_reply_t> a{xcb_get_window_attributes_reply(xcb, cookies[i].attrs, &raw)})
                info.visible = a->map_state != XCB_MAP_STATE_UNMAPPED && !a->override_redirect;
            err.reset(raw);
        }
        // Panels and the desktop window are not windows a user means to grab.
        if (Reply<xcb_get_property_reply_t> r{xcb_get_property_reply(xcb, cookies[i].type, &raw)}) {
            const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
            // This has to follow the tests above, because it overrides their result; one matching
            // entry in the type list is enough.
            for (int k = 0; k < xcb_get_property_value_length(r.get()) / 4; ++k)
                if (types[k] == dock || types[k] == desk) info.visible = false;
        }
        err.reset(raw);
        bool haveName = false;
        if (Reply<xcb_get_property_reply_t> r{xcb_get_property_reply(xcb, cookies[i].name, &raw)}) {
            // If the property is missing or has another type, the reply still arrives, but with a
            // different type and no value. An empty UTF-8 name does count as a name.
            if (r->type == utf8) {
                info.title.assign(static_cast<const char*>(xcb_get_property_value(r.get())),
                                  size_t(xcb_get_property_value_length(r.get())));
                haveName = true;
            }
        }
        err.reset(raw);
        // The client sets this property itself, so it is kept aside and used only if the server's
        // answer gives no pid.
        ProcessId netWmPid = 0;
        if (Reply<xcb_get_property_reply_t> r{xcb_get_property_reply(xcb, cookies[i].pid, &raw)})
            if (xcb_get_property_value_length(r.get()) >= 4) netWmPid = *static_cast<uint32_t*>(xcb_get_property_value(r.get()));
        err.reset(raw);
        if (Reply<xcb_res_query_client_ids_reply_t> r{xcb_res_query_client_ids_reply(xcb, cookies[i].res, &raw)}) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem; xcb_res_client_id_value_next(&it)) {
                if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4) {
                    const int32_t pid = int32_t(*xcb_res_client_id_value_value(it.data));
                    if (pid > 0) info.pid = ProcessId(pid);
                }
            }
        }
        err.reset(raw);
        if (!info.pid) info.pid = netWmPid;  // a client that X-Resource cannot place (over TCP)
        if (!haveName) needOldName.push_back(windows[i]);
        s.info[windows[i]] = std::move(info);
    }
    // WM_NAME in whatever encoding the client chose (STRING, COMPOUND_TEXT), rare enough to ask one by one.
    for (WindowId w : needOldName) {
        XTextProperty tp{};
        ErrorTrap trap(d.display());
        if (XGetWMName(d.display(), Window(w), &tp) && tp.value) {
            char** list = nullptr;
            int count = 0;
            // A positive result counts characters that could not be converted and still comes with
            // a list; only negative values are failures. In that case the raw bytes become the
            // title.
            if (Xutf8TextPropertyToTextList(d.display(), &tp, &list, &count) >= Success && count > 0 && list) {
                s.info[w].title = list[0];
                XFreeStringList(list);
            } else {
                s.info[w].title.assign(reinterpret_cast<char*>(tp.value), tp.nitems);
            }
            XFree(tp.value);
        }
    }
    // The limit is 255 bytes, not characters. A name that the 1024-byte fetch broke inside a
    // character is cut well before that point.
    for (auto& [w, info] : s.info) info.title = CutUtf8(info.title, 255);
}

}  // namespace vxplat::x11
