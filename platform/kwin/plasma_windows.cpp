// The plasma window management client: one org_kde_plasma_window per window the compositor
// announces (by uuid), its events folded into a PlasmaWindow; outputs from xdg-output.
#include "plasma_windows.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/wayland/outputs.h"
#include "platform/wayland/pump.h"
#include "plasma-window-management-client-protocol.h"

namespace vxplat::kwin {

namespace {

// Keeps a local copy of the compositor's window list, filled by Wayland event callbacks and read
// without further traffic. Each Tracked pairs a window's proxy with the last values its events
// reported. Connect must succeed first; after that, Refresh, Current or WaitUntil dispatch events
// into State_, and Windows, Find, OutputOf and Monitors read what has arrived. Requests that
// change a window reset the freshness stamp, so the next Current makes a full round trip instead
// of relying on the copy.
struct Tracked {
    org_kde_plasma_window* proxy = nullptr;
    PlasmaWindow info;
    // Set by the event and acted on later: readers skip the window at once, while Refresh destroys
    // the proxy after dispatching has ended, so no callback frees the object it is running on.
    bool unmapped = false;
};

}  // namespace

// Owns the connection and everything made from it. Its address is handed to the listeners as
// callback data, so it must stay put while the connection is open.
struct PlasmaWindows::State_ {
    wl_display* display = nullptr;
    int64_t freshAt = -1;  // when the last round trip ended; -1 after a request of ours
    wl_registry* registry = nullptr;
    org_kde_plasma_window_management* manager = nullptr;
    // The unique_ptr keeps each Tracked at a fixed address, which its listener holds as a raw
    // pointer.
    std::map<std::string, std::unique_ptr<Tracked>> windows;
    std::vector<std::string> stacking;  // bottom to top
    wayland::Outputs outputs;

    ~State_() { Disconnect(); }

    // Tears down in order of dependence: window proxies, outputs, manager and registry go before
    // the display they belong to. Resetting the pointers makes a second call harmless, which
    // matters because Connect and the destructor both call this.
    void Disconnect() {
        for (auto& [uuid, t] : windows) org_kde_plasma_window_destroy(t->proxy);
        windows.clear();
        outputs.Clear();
        if (manager) org_kde_plasma_window_management_destroy(manager);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
        manager = nullptr;
        freshAt = -1;
        registry = nullptr;
        display = nullptr;
    }

    // A window can be announced both by its own event and by the stacking order, so a known uuid
    // is ignored. A new entry has just its uuid at first; title, state, geometry and pid come with
    // later events.
    void Track(const std::string& uuid) {
        if (windows.count(uuid) || !manager) return;
        auto t = std::make_unique<Tracked>();
        t->info.uuid = uuid;
        t->proxy = org_kde_plasma_window_management_get_window_by_uuid(manager, uuid.c_str());
        // Static because libwayland keeps the pointer to the listener rather than copying it.
        static const org_kde_plasma_window_listener listener = {
            .title_changed = [](void* d, org_kde_plasma_window*, const char* title) { static_cast<Tracked*>(d)->info.title = title ? title : ""; },
            .app_id_changed = [](void*, org_kde_plasma_window*, const char*) {},
            .state_changed = [](void* d, org_kde_plasma_window*, uint32_t flags) { static_cast<Tracked*>(d)->info.state = flags; },
            .virtual_desktop_changed = [](void*, org_kde_plasma_window*, int32_t) {},
            .themed_icon_name_changed = [](void*, org_kde_plasma_window*, const char*) {},
            .unmapped = [](void* d, org_kde_plasma_window*) { static_cast<Tracked*>(d)->unmapped = true; },
            .initial_state = [](void*, org_kde_plasma_window*) {},
            .parent_window = [](void*, org_kde_plasma_window*, org_kde_plasma_window*) {},
            .geometry = [](void* d, org_kde_plasma_window*, int32_t x, int32_t y, uint32_t w, uint32_t h) {
                static_cast<Tracked*>(d)->info.frame = {x, y, int(w), int(h)};
            },
            .icon_changed = [](void*, org_kde_plasma_window*) {},
            .pid_changed = [](void* d, org_kde_plasma_window*, uint32_t pid) { static_cast<Tracked*>(d)->info.pid = pid; },
            .virtual_desktop_entered = [](void*, org_kde_plasma_window*, const char*) {},
            .virtual_desktop_left = [](void*, org_kde_plasma_window*, const char*) {},
            .application_menu = [](void*, org_kde_plasma_window*, const char*, const char*) {},
            .activity_entered = [](void*, org_kde_plasma_window*, const char*) {},
            .activity_left = [](void*, org_kde_plasma_window*, const char*) {},
            .resource_name_changed = [](void*, org_kde_plasma_window*, const char*) {},
            // Events of later protocol versions than we bind; present where the protocol files
            // are newer (Plasma 6), never sent to us.
#ifdef ORG_KDE_PLASMA_WINDOW_CLIENT_GEOMETRY_SINCE_VERSION
            .client_geometry = [](void*, org_kde_plasma_window*, int32_t, int32_t, uint32_t, uint32_t) {},
#endif
#ifdef ORG_KDE_PLASMA_WINDOW_MAPPED_SINCE_VERSION
            .mapped = [](void*, org_kde_plasma_window*) {},
#endif
        };
        org_kde_plasma_window_add_listener(t->proxy, &listener, t.get());
        windows[uuid] = std::move(t);
    }

    // Replaces the whole order from a list separated by semicolons, skipping empty parts: "a;b;;c"
    // gives a, b, c, with c on top. Null gives an empty order. Uuids not seen before are tracked
    // as well.
    void Stacking(const char* uuids) {
        stacking.clear();
        std::stringstream in(uuids ? uuids : "");
        for (std::string u; std::getline(in, u, ';');)
            if (!u.empty()) {
                stacking.push_back(u);
                Track(u);
            }
    }

    // The version whose events the listeners below handle (KWin 5.27 offers 16, 6.3 offers 18).
    static constexpr uint32_t kVersion = 16;

    // Binds the lower of the offered version and kVersion: an offer of 18 binds 16, an offer of 14
    // binds 14. An offer below 13 leaves the manager null, and Trusted then returns false.
    static void Global(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
        auto* s = static_cast<State_*>(data);
        if (std::strcmp(iface, org_kde_plasma_window_management_interface.name) == 0 && version >= 13) {
            s->manager = static_cast<org_kde_plasma_window_management*>(
                wl_registry_bind(reg, name, &org_kde_plasma_window_management_interface, std::min(version, kVersion)));
            static const org_kde_plasma_window_management_listener listener = {
                .show_desktop_changed = [](void*, org_kde_plasma_window_management*, uint32_t) {},
                .window = [](void*, org_kde_plasma_window_management*, uint32_t) {},
                .stacking_order_changed = [](void*, org_kde_plasma_window_management*, wl_array*) {},
                .stacking_order_uuid_changed = [](void* d, org_kde_plasma_window_management*, const char* uuids) {
                    static_cast<State_*>(d)->Stacking(uuids);
                },
                .window_with_uuid = [](void* d, org_kde_plasma_window_management*, uint32_t, const char* uuid) {
                    if (uuid) static_cast<State_*>(d)->Track(uuid);
                },
#ifdef ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION
                .stacking_order_changed_2 = [](void*, org_kde_plasma_window_management*) {},
#endif
            };
            org_kde_plasma_window_management_add_listener(s->manager, &listener, s);
        } else {
            s->outputs.Global(reg, name, iface, version);
        }
    }
    static void GlobalRemove(void* data, wl_registry*, uint32_t name) { static_cast<State_*>(data)->outputs.Remove(name); }
};

PlasmaWindows::PlasmaWindows() : m(std::make_unique<State_>()) {}
PlasmaWindows::~PlasmaWindows() = default;

// Starts from a clean state, so it can be called again to reconnect. True means that the
// connection works, not that window management was offered; Trusted answers that. The three round
// trips share one deadline of 5 seconds.
bool PlasmaWindows::Connect() {
    m->Disconnect();
    m->display = wl_display_connect(nullptr);
    if (!m->display) return false;
    m->registry = wl_display_get_registry(m->display);
    static const wl_registry_listener listener = {.global = State_::Global, .global_remove = State_::GlobalRemove};
    wl_registry_add_listener(m->registry, &listener, m.get());
    // Globals; then the stacking order and the outputs; then each window's initial state. KWin
    // reads a new client's executable before it answers (about 20 ms per MB): a generous bound.
    const int64_t deadline = wayland::NowMs() + 5000;
    for (int i = 0; i < 3; ++i)
        if (!wayland::Roundtrip(m->display, deadline)) {
            m->Disconnect();
            return false;
        }
    m->freshAt = wayland::NowMs();
    return true;
}

// A display error in libwayland is permanent, so once one has occurred this stays false until
// Connect makes a new display.
bool PlasmaWindows::Connected() const { return m->display && !wl_display_get_error(m->display); }
bool PlasmaWindows::Trusted() const { return m->manager != nullptr; }

bool PlasmaWindows::Refresh() {
    if (!Connected()) return false;
    // Windows announced during a round trip are described by the next one.
    const int64_t deadline = wayland::NowMs() + 2000;
    // Dispatching can add entries but never erases them, so a changed count means new windows
    // whose details need the second round trip.
    const size_t known = m->windows.size();
    if (!wayland::Roundtrip(m->display, deadline)) return false;
    if (m->windows.size() != known && !wayland::Roundtrip(m->display, deadline)) return false;
    m->freshAt = wayland::NowMs();
    // Closed windows are forgotten, so that a long run does not gather them.
    for (auto it = m->windows.begin(); it != m->windows.end();) {
        if (it->second->unmapped) {
            org_kde_plasma_window_destroy(it->second->proxy);
            it = m->windows.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

namespace {

// Dispatches the events already received, without waiting for more.
bool DispatchArrived(wl_display* display) {
    // Reading may be prepared only when the queue is empty, so events already queued are
    // dispatched until it is.
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return false;
    wl_display_flush(display);
    pollfd p{wl_display_get_fd(display), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
        if (wl_display_read_events(display) < 0) return false;
    } else {
        // A successful prepare must be matched by either a read or a cancel; leaving it open would
        // block other readers of the display.
        wl_display_cancel_read(display);
    }
    // Reading merely queues the events; this call runs their listeners.
    return wl_display_dispatch_pending(display) >= 0;
}

}  // namespace

// Cheap variant of Refresh. With a round trip finished at 1000 ms, a call at 1015 takes in just
// what has arrived, while one at 1021 makes a new round trip. The cheap path does not renew
// freshAt, so frequent calls cannot put off the next round trip.
bool PlasmaWindows::Current() {
    if (!Connected()) return false;
    if (m->freshAt < 0 || wayland::NowMs() - m->freshAt > 20) return Refresh();
    const size_t known = m->windows.size();
    if (!DispatchArrived(m->display)) return false;
    // A window announced just now is described by a round trip.
    return m->windows.size() == known || Refresh();
}

void PlasmaWindows::Stale() { m->freshAt = -1; }

// The deadline is fixed before Current runs, so time spent refreshing counts against the timeout.
// `done` is tested once before waiting, as the condition may already hold. After a timeout or
// failure the copy counts as stale.
bool PlasmaWindows::WaitUntil(const std::function<bool()>& done, double timeoutMs) {
    const int64_t deadline = wayland::NowMs() + int64_t(timeoutMs);
    if (!Current()) return false;
    if (done()) return true;
    // What KWin did for a request of ours has been seen, and its events read as they came: as
    // fresh as after a round trip.
    const bool ok = wayland::PumpUntil(m->display, deadline, done);
    m->freshAt = ok ? wayland::NowMs() : -1;
    return ok;
}

// Lists windows from top to bottom, the reverse of the stored order. Stacking entries without a
// live window are skipped.
std::vector<PlasmaWindow> PlasmaWindows::Windows() const {
    std::vector<PlasmaWindow> out;
    for (auto it = m->stacking.rbegin(); it != m->stacking.rend(); ++it) {
        auto w = m->windows.find(*it);
        if (w != m->windows.end() && !w->second->unmapped) out.push_back(w->second->info);
    }
    for (auto& [uuid, t] : m->windows)  // announced but not yet in the stacking order: below the rest
        if (!t->unmapped && std::find(m->stacking.begin(), m->stacking.end(), uuid) == m->stacking.end()) out.push_back(t->info);
    return out;
}

// On false, `out` is left untouched.
bool PlasmaWindows::Find(const std::string& uuid, PlasmaWindow& out) const {
    auto it = m->windows.find(uuid);
    if (it == m->windows.end() || it->second->unmapped) return false;
    out = it->second->info;
    return true;
}

// `flags` selects the bits to change and `state` gives their new values: flags 3 with state 1 sets
// the first bit and clears the second. The cached state changes once KWin reports it, so callers
// wait for the effect with WaitUntil.
void PlasmaWindows::SetState(const std::string& uuid, uint32_t flags, uint32_t state) {
    auto it = m->windows.find(uuid);
    if (it == m->windows.end() || !Connected()) return;
    org_kde_plasma_window_set_state(it->second->proxy, flags, state);
    // Requests are buffered by the client library; without the flush this one could sit unsent
    // until the next dispatch.
    wl_display_flush(m->display);
    m->freshAt = -1;
}

// Picks the output that shares the largest area with the box. For a box at x 1800, 400 wide and
// 500 high, across two outputs 1920 wide side by side, the overlaps are 120 * 500 = 60000 and 280
// * 500 = 140000, so the right one wins. Ties keep the earlier output.
Box PlasmaWindows::OutputOf(const Box& b) const {
    Box best;
    // Starting below zero lets the first output win even with no overlap, so a box outside all
    // outputs still gets one; a default Box comes back only when there are no outputs.
    long bestArea = -1;
    for (auto& o : m->outputs.All()) {
        const Box l{o->logical.x, o->logical.y, o->logical.w, o->logical.h};
        // Clamped at zero for each axis, as two negative extents would otherwise multiply to a
        // positive area.
        const long w = std::max(0, std::min(b.x + b.w, l.x + l.w) - std::max(b.x, l.x));
        const long h = std::max(0, std::min(b.y + b.h, l.y + l.h) - std::max(b.y, l.y));
        if (w * h > bestArea) {
            bestArea = w * h;
            best = l;
        }
    }
    return best;
}

std::vector<Monitor> PlasmaWindows::Monitors() const { return m->outputs.Monitors(); }

}  // namespace vxplat::kwin
