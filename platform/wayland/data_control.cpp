// Serves the seat's selection through data control (ext_data_control_manager_v1 where the compositor
// offers it, as KWin 6.7 does, else zwlr_data_control_manager_v1): one data source offering the
// data's type, set as the selection of the seat's data-control device. Each paste is a `send` with
// the write end of the reader's pipe; the data goes in non-blocking writes as the pipe takes it, every
// reader at its own pace, and a reader that takes nothing for a while is dropped, so that nothing
// waits for it forever.
#include "data_control.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>

#include "pump.h"
#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace vxplat::wayland {

namespace {

// A reader whose pipe takes nothing this long has given up.
constexpr int64_t kStallMs = 10000;
// The compositor's first answers (the globals, the selection taken) come within this.
constexpr int64_t kConnectMs = 5000;

// The two data-control protocols are one protocol under two names (the same requests and events in
// the same order): the server below is written once against these names.
#define VX_DATA_CONTROL(Name, p)                                                                              \
    struct Name {                                                                                             \
        using Manager = p##_data_control_manager_v1;                                                         \
        using Device = p##_data_control_device_v1;                                                           \
        using Source = p##_data_control_source_v1;                                                           \
        using Offer = p##_data_control_offer_v1;                                                             \
        using DeviceListener = p##_data_control_device_v1_listener;                                          \
        using SourceListener = p##_data_control_source_v1_listener;                                          \
        static const wl_interface& Interface() { return p##_data_control_manager_v1_interface; }             \
        static void Destroy(Manager* m) { p##_data_control_manager_v1_destroy(m); }                          \
        static void Destroy(Device* d) { p##_data_control_device_v1_destroy(d); }                            \
        static void Destroy(Source* s) { p##_data_control_source_v1_destroy(s); }                            \
        static void Destroy(Offer* o) { p##_data_control_offer_v1_destroy(o); }                              \
        static Device* GetDevice(Manager* m, wl_seat* s) { return p##_data_control_manager_v1_get_data_device(m, s); } \
        static Source* CreateSource(Manager* m) { return p##_data_control_manager_v1_create_data_source(m); } \
        static void Listen(Device* d, const DeviceListener* l, void* data) { p##_data_control_device_v1_add_listener(d, l, data); } \
        static void Listen(Source* s, const SourceListener* l, void* data) { p##_data_control_source_v1_add_listener(s, l, data); } \
        static void OfferType(Source* s, const char* type) { p##_data_control_source_v1_offer(s, type); }    \
        static void SetSelection(Device* d, Source* s) { p##_data_control_device_v1_set_selection(d, s); }   \
    };
VX_DATA_CONTROL(ExtDataControl, ext)
VX_DATA_CONTROL(WlrDataControl, zwlr)
#undef VX_DATA_CONTROL

// One paste in progress: the write end of the reader's pipe and how far it got.
struct Transfer {
    int fd = -1;
    size_t offset = 0;
    int64_t deadline = 0;
};

struct Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    ExtDataControl::Manager* ext = nullptr;  // the one used where both are offered
    WlrDataControl::Manager* wlr = nullptr;

    ~Connection() {
        if (ext) ExtDataControl::Destroy(ext);
        if (wlr) WlrDataControl::Destroy(wlr);
        if (seat) wl_seat_destroy(seat);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }

    // Connects and binds the first seat and the managers; false when the seat or both managers are
    // missing.
    bool Open() {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        if (!name || !*name) return false;  // no Wayland session: no default socket is tried
        // libwayland would print its own complaint about a missing runtime folder on standard error.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (name[0] != '/' && (!runtime || !*runtime)) return false;
        display = wl_display_connect(nullptr);
        if (!display) return false;
        registry = wl_display_get_registry(display);
        static const wl_registry_listener listener = {.global = Global, .global_remove = [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(registry, &listener, this);
        return Roundtrip(display, NowMs() + kConnectMs) && seat && (ext || wlr);
    }

    static void Global(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t) {
        auto* c = static_cast<Connection*>(data);
        if (std::strcmp(iface, wl_seat_interface.name) == 0 && !c->seat) {
            c->seat = static_cast<wl_seat*>(wl_registry_bind(reg, name, &wl_seat_interface, 1));
        } else if (std::strcmp(iface, ExtDataControl::Interface().name) == 0 && !c->ext) {
            // Version 1 is all we use: the regular selection, no primary one.
            c->ext = static_cast<ExtDataControl::Manager*>(wl_registry_bind(reg, name, &ExtDataControl::Interface(), 1));
        } else if (std::strcmp(iface, WlrDataControl::Interface().name) == 0 && !c->wlr) {
            c->wlr = static_cast<WlrDataControl::Manager*>(wl_registry_bind(reg, name, &WlrDataControl::Interface(), 1));
        }
    }
};

template <class P>
class Server {
public:
    Server(Connection& c, typename P::Manager* manager, const std::string& mimeType, const std::vector<uint8_t>& data)
        : m_c(c), m_manager(manager), m_type(mimeType), m_data(data) {}

    ~Server() {
        for (Transfer& t : m_transfers) ::close(t.fd);
        for (typename P::Offer* o : m_offers) P::Destroy(o);
        if (m_source) P::Destroy(m_source);
        if (m_device) P::Destroy(m_device);
    }

    // Sets our source as the selection; true when the compositor kept it through a round trip.
    bool Own() {
        using Device = typename P::Device;
        using Source = typename P::Source;
        using Offer = typename P::Offer;
        m_device = P::GetDevice(m_manager, m_c.seat);
        static const typename P::DeviceListener deviceListener = {
            .data_offer = [](void* d, Device*, Offer* o) { static_cast<Server*>(d)->m_offers.push_back(o); },
            .selection = [](void* d, Device*, Offer*) { static_cast<Server*>(d)->DropOffers(); },
            .finished = [](void* d, Device*) { static_cast<Server*>(d)->m_lost = true; },
            .primary_selection = [](void* d, Device*, Offer*) { static_cast<Server*>(d)->DropOffers(); },
        };
        P::Listen(m_device, &deviceListener, this);
        m_source = P::CreateSource(m_manager);
        static const typename P::SourceListener sourceListener = {
            .send = [](void* d, Source*, const char* type, int32_t fd) { static_cast<Server*>(d)->Start(type, fd); },
            .cancelled = [](void* d, Source*) { static_cast<Server*>(d)->m_lost = true; },
        };
        P::Listen(m_source, &sourceListener, this);
        P::OfferType(m_source, m_type.c_str());
        P::SetSelection(m_device, m_source);
        return Roundtrip(m_c.display, NowMs() + kConnectMs) && !m_lost;
    }

    // Serves until another program owns the selection and every transfer has ended, or the
    // compositor has gone.
    void Run() {
        wl_display* d = m_c.display;
        std::vector<pollfd> fds;
        while (!(m_lost && m_transfers.empty())) {
            while (wl_display_prepare_read(d) != 0)
                if (wl_display_dispatch_pending(d) < 0) return;
            if (m_lost && m_transfers.empty()) {
                wl_display_cancel_read(d);
                break;
            }
            // A full socket is no reason to stop: what is left goes once the compositor reads.
            const bool pending = wl_display_flush(d) < 0;
            if (pending && errno != EAGAIN) {
                wl_display_cancel_read(d);
                return;
            }
            const int64_t now = NowMs();
            int64_t next = -1;
            fds.assign(1, pollfd{wl_display_get_fd(d), short(pending ? POLLIN | POLLOUT : POLLIN), 0});
            for (const Transfer& t : m_transfers) {
                fds.push_back({t.fd, POLLOUT, 0});
                next = next < 0 ? t.deadline : std::min(next, t.deadline);
            }
            const int n = ::poll(fds.data(), fds.size(), next < 0 ? -1 : int(std::max<int64_t>(0, next - now)) + 1);
            if (n < 0 && errno != EINTR) {
                wl_display_cancel_read(d);
                return;
            }
            // The readers first: the list is still the one the descriptors were taken from.
            size_t i = 1;
            for (auto t = m_transfers.begin(); t != m_transfers.end(); ++i) {
                const short ev = n > 0 ? fds[i].revents : 0;
                const bool done = ev ? Write(*t) : t->deadline <= NowMs();
                if (done) {
                    ::close(t->fd);
                    t = m_transfers.erase(t);
                } else {
                    ++t;
                }
            }
            if (n > 0 && (fds[0].revents & POLLIN)) {
                if (wl_display_read_events(d) < 0) return;
            } else {
                wl_display_cancel_read(d);
                if (n > 0 && (fds[0].revents & (POLLHUP | POLLERR))) return;  // the compositor has gone
            }
            if (wl_display_dispatch_pending(d) < 0) return;
        }
    }

private:
    // The compositor tells us of every selection, ours included; we read none of them.
    void DropOffers() {
        for (typename P::Offer* o : m_offers) P::Destroy(o);
        m_offers.clear();
    }

    void Start(const char* type, int fd) {
        if (m_type != type || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
            ::close(fd);  // a type we never offered: the reader gets nothing
            return;
        }
        m_transfers.push_back({fd, 0, NowMs() + kStallMs});
    }

    // Writes what the pipe takes now; true when the transfer has ended (all written, or the reader
    // closed its end).
    bool Write(Transfer& t) {
        while (t.offset < m_data.size()) {
            const ssize_t n = ::write(t.fd, m_data.data() + t.offset, m_data.size() - t.offset);
            if (n > 0) {
                t.offset += size_t(n);
                t.deadline = NowMs() + kStallMs;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return !(n < 0 && errno == EAGAIN);
            }
        }
        return true;
    }

    Connection& m_c;
    typename P::Manager* const m_manager;
    const std::string m_type;
    const std::vector<uint8_t>& m_data;
    typename P::Device* m_device = nullptr;
    typename P::Source* m_source = nullptr;
    std::vector<typename P::Offer*> m_offers;
    std::list<Transfer> m_transfers;
    bool m_lost = false;
};

template <class P>
ClipboardStatus Serve(Connection& c, typename P::Manager* manager, const std::string& mimeType, const std::vector<uint8_t>& data,
                      const std::function<void(ClipboardStatus)>& owned) {
    Server<P> server(c, manager, mimeType, data);
    if (!server.Own()) {
        owned(ClipboardStatus::NotOwned);
        return ClipboardStatus::NotOwned;
    }
    owned(ClipboardStatus::Ok);
    server.Run();
    return ClipboardStatus::Ok;
}

}  // namespace

bool CanServeClipboard() {
    Connection c;
    return c.Open();
}

ClipboardStatus ServeClipboard(const std::string& mimeType, const std::vector<uint8_t>& data,
                               const std::function<void(ClipboardStatus)>& owned) {
    Connection c;
    if (!c.Open()) {
        owned(ClipboardStatus::NoDisplay);
        return ClipboardStatus::NoDisplay;
    }
    return c.ext ? Serve<ExtDataControl>(c, c.ext, mimeType, data, owned) : Serve<WlrDataControl>(c, c.wlr, mimeType, data, owned);
}

}  // namespace vxplat::wayland
