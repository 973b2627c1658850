// The toplevel client: both toplevel lists kept up to date from their events, matched to each
// other, and one capture session per grab into a memfd buffer.
#include "toplevels.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "ext-foreign-toplevel-list-v1-client-protocol.h"
#include "ext-image-capture-source-v1-client-protocol.h"
#include "ext-image-copy-capture-v1-client-protocol.h"
#include "platform/prefault.h"
#include "platform/wayland/pump.h"
#include "platform/wayland/shm_pixels.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace vxplat::wlroots {

using wayland::NowMs;
using wayland::PumpUntil;
using wayland::Roundtrip;

namespace {

// A handle of ext-foreign-toplevel-list: what `done` made current, and what is pending.
struct ExtHandle {
    ext_foreign_toplevel_handle_v1* handle = nullptr;
    // Title, app id and identifier events write to `next`; readers use `now`, so they do not see a
    // half-finished update.
    Toplevel now, next;
    // Until the first `done` the handle is neither listed nor paired. `closed` is just a mark: the
    // handle is destroyed later, in Tidy, outside its own event.
    bool done = false, closed = false;
    struct WlrHandle* wlr = nullptr;  // the matching management handle, once found
};

// A handle of wlr-foreign-toplevel-management.
struct WlrHandle {
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    // Events fill the next... fields, and `done` copies them over as one change.
    std::string title, appId, nextTitle, nextAppId;
    bool activated = false, maximized = false, minimized = false, fullscreen = false;
    bool nextActivated = false, nextMaximized = false, nextMinimized = false, nextFullscreen = false;
    bool done = false, closed = false;
    // The other side of ExtHandle::wlr. Both are set together in Tidy, and cleared there before
    // either handle is freed.
    ExtHandle* ext = nullptr;
};

// The listener's data is the ExtHandle itself, which works because State holds it by unique_ptr: a
// growing vector moves the pointers, not the handles.
const ext_foreign_toplevel_handle_v1_listener kExtListener = {
    .closed = [](void* d, ext_foreign_toplevel_handle_v1*) { static_cast<ExtHandle*>(d)->closed = true; },
    .done =
        [](void* d, ext_foreign_toplevel_handle_v1*) {
            auto* h = static_cast<ExtHandle*>(d);
            // Copied, not moved: the compositor sends just what changed, so `next` must keep the
            // other values for the following `done`.
            h->now = h->next;
            h->done = true;
        },
    .title = [](void* d, ext_foreign_toplevel_handle_v1*, const char* t) { static_cast<ExtHandle*>(d)->next.title = t ? t : ""; },
    .app_id = [](void* d, ext_foreign_toplevel_handle_v1*, const char* a) { static_cast<ExtHandle*>(d)->next.appId = a ? a : ""; },
    .identifier =
        [](void* d, ext_foreign_toplevel_handle_v1*, const char* i) { static_cast<ExtHandle*>(d)->next.identifier = i ? i : ""; },
};

const zwlr_foreign_toplevel_handle_v1_listener kWlrListener = {
    .title = [](void* d, zwlr_foreign_toplevel_handle_v1*, const char* t) { static_cast<WlrHandle*>(d)->nextTitle = t ? t : ""; },
    .app_id = [](void* d, zwlr_foreign_toplevel_handle_v1*, const char* a) { static_cast<WlrHandle*>(d)->nextAppId = a ? a : ""; },
    .output_enter = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    .output_leave = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    .state =
        [](void* d, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
            auto* h = static_cast<WlrHandle*>(d);
            // The event carries the full set of states, so one that is missing from the array is
            // off. Without this reset a window once maximized would stay so.
            h->nextActivated = h->nextMaximized = h->nextMinimized = h->nextFullscreen = false;
            const auto* s = static_cast<const uint32_t*>(states->data);
            // The array's size is in bytes, the states are 32-bit words.
            for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
                switch (s[i]) {
                case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED: h->nextActivated = true; break;
                case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED: h->nextMaximized = true; break;
                case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED: h->nextMinimized = true; break;
                case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN: h->nextFullscreen = true; break;
                default: break;
                }
            }
        },
    .done =
        [](void* d, zwlr_foreign_toplevel_handle_v1*) {
            auto* h = static_cast<WlrHandle*>(d);
            h->title = h->nextTitle;
            h->appId = h->nextAppId;
            h->activated = h->nextActivated;
            h->maximized = h->nextMaximized;
            h->minimized = h->nextMinimized;
            h->fullscreen = h->nextFullscreen;
            h->done = true;
        },
    .closed = [](void* d, zwlr_foreign_toplevel_handle_v1*) { static_cast<WlrHandle*>(d)->closed = true; },
    .parent = [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
};

// One capture: the session's buffer constraints, then the frame's outcome.
struct CaptureState {
    uint32_t width = 0, height = 0, format = 0, alphaFormat = 0;
    // `constraints` turns true with the session's `done`, when size and formats are complete.
    // `stopped` is the session's end; neither is ever set back.
    bool haveFormat = false, haveAlphaFormat = false, constraints = false, stopped = false;
    bool ready = false, failed = false;
    // Means something just while `failed` is set.
    uint32_t reason = 0;
};

// These events can come again during the session's life. A new size replaces the old one, while
// the formats stay at the first that suited.
const ext_image_copy_capture_session_v1_listener kSessionListener = {
    .buffer_size =
        [](void* d, ext_image_copy_capture_session_v1*, uint32_t w, uint32_t h) {
            static_cast<CaptureState*>(d)->width = w;
            static_cast<CaptureState*>(d)->height = h;
        },
    .shm_format =
        [](void* d, ext_image_copy_capture_session_v1*, uint32_t format) {
            auto* c = static_cast<CaptureState*>(d);
            // The first format the kit reads, in the compositor's order of preference.
            if (!c->haveFormat && wayland::KnownShmFormat(format)) {
                c->format = format;
                c->haveFormat = true;
            }
            // And the first with alpha, for a capture that keeps the window's transparency (the
            // compositor may prefer an opaque one: XRGB8888 before ARGB8888).
            if (!c->haveAlphaFormat && wayland::KnownShmFormat(format) && wayland::ShmFormatHasAlpha(format)) {
                c->alphaFormat = format;
                c->haveAlphaFormat = true;
            }
        },
    .dmabuf_device = [](void*, ext_image_copy_capture_session_v1*, wl_array*) {},
    .dmabuf_format = [](void*, ext_image_copy_capture_session_v1*, uint32_t, wl_array*) {},
    .done = [](void* d, ext_image_copy_capture_session_v1*) { static_cast<CaptureState*>(d)->constraints = true; },
    .stopped = [](void* d, ext_image_copy_capture_session_v1*) { static_cast<CaptureState*>(d)->stopped = true; },
};

// The outcome lands in the same CaptureState as the session's constraints, so one wait can look at
// both.
const ext_image_copy_capture_frame_v1_listener kFrameListener = {
    .transform = [](void*, ext_image_copy_capture_frame_v1*, uint32_t) {},
    .damage = [](void*, ext_image_copy_capture_frame_v1*, int32_t, int32_t, int32_t, int32_t) {},
    .presentation_time = [](void*, ext_image_copy_capture_frame_v1*, uint32_t, uint32_t, uint32_t) {},
    .ready = [](void* d, ext_image_copy_capture_frame_v1*) { static_cast<CaptureState*>(d)->ready = true; },
    .failed =
        [](void* d, ext_image_copy_capture_frame_v1*, uint32_t reason) {
            static_cast<CaptureState*>(d)->failed = true;
            static_cast<CaptureState*>(d)->reason = reason;
        },
};

// False for an unknown format, where `bytes` still says 4 and must not be used.
bool ShmFormatBytes(uint32_t format, uint32_t& bytes) {
    bytes = (format == wayland::kRgb888 || format == wayland::kBgr888) ? 3 : 4;
    return wayland::KnownShmFormat(format);
}

}  // namespace

// A capture session of one toplevel, its buffer constraints read; the frame, if copied, into
// shared memory. A session serves several frames: the one opened to learn a window's size is kept
// for its grab.
struct ToplevelClient::Session {
    ext_image_capture_source_v1* source = nullptr;
    ext_image_copy_capture_session_v1* session = nullptr;
    ext_image_copy_capture_frame_v1* frame = nullptr;
    wl_buffer* buffer = nullptr;
    int fd = -1;
    // MAP_FAILED, not null, marks "no mapping", as that is what mmap gives on failure.
    void* data = MAP_FAILED;
    size_t size = 0;
    // The listeners are given the address of `c`, so a Session must not move while it lives; it is
    // passed around by unique_ptr.
    CaptureState c;
    // The frame and its buffer go; the session stays for another frame.
    void EndFrame() {
        // May be called at any stage of a half-built frame, and twice: each part is checked here
        // and reset below.
        if (frame) ext_image_copy_capture_frame_v1_destroy(frame);
        if (buffer) wl_buffer_destroy(buffer);
        if (data != MAP_FAILED) ::munmap(data, size);
        if (fd >= 0) ::close(fd);
        frame = nullptr;
        buffer = nullptr;
        data = MAP_FAILED;
        fd = -1;
        // Without this the next frame's wait would end at once on the old outcome. The constraints
        // are left, as they belong to the session.
        c.ready = c.failed = false;
        c.reason = 0;
    }
    // Frame first, then the session it came from, then the session's source.
    ~Session() {
        EndFrame();
        if (session) ext_image_copy_capture_session_v1_destroy(session);
        if (source) ext_image_capture_source_v1_destroy(source);
    }
};

struct ToplevelClient::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    ext_foreign_toplevel_list_v1* list = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    ext_foreign_toplevel_image_capture_source_manager_v1* sources = nullptr;
    ext_image_copy_capture_manager_v1* copier = nullptr;
    // Handles are owned here; the raw pointers between `ext` and `wlr` merely refer to each other.
    std::vector<std::unique_ptr<ExtHandle>> ext;
    std::vector<std::unique_ptr<WlrHandle>> wlr;
    std::unique_ptr<Session> kept;  // the last session opened, for the grab that follows
    std::string keptFor;            // its toplevel's identifier
    bool pointer = false;           // sessions are opened with the pointer painted in

    ~State() { Disconnect(); }

    // Serves the destructor, a failed Connect and the start of a new one, so it has to work with
    // any part missing.
    void Disconnect() {
        // Goes first: its destructor sends requests, which need the display still open. For the
        // same reason the display is closed last of all.
        kept.reset();
        for (auto& h : ext)
            if (h->handle) ext_foreign_toplevel_handle_v1_destroy(h->handle);
        for (auto& h : wlr)
            if (h->handle) zwlr_foreign_toplevel_handle_v1_destroy(h->handle);
        ext.clear();
        wlr.clear();
        if (list) ext_foreign_toplevel_list_v1_destroy(list);
        if (manager) zwlr_foreign_toplevel_manager_v1_destroy(manager);
        if (sources) ext_foreign_toplevel_image_capture_source_manager_v1_destroy(sources);
        if (copier) ext_image_copy_capture_manager_v1_destroy(copier);
        if (seat) wl_seat_destroy(seat);
        if (shm) wl_shm_destroy(shm);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
        // Cleared so that a second call destroys nothing twice and a new Connect starts with none
        // of the old globals.
        list = nullptr;
        manager = nullptr;
        sources = nullptr;
        copier = nullptr;
        seat = nullptr;
        shm = nullptr;
        registry = nullptr;
        display = nullptr;
    }

    // Called once for each global the compositor announces. What it does not offer stays null,
    // which CanCapture and CanManage look at later.
    static void Global(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
        auto* s = static_cast<State*>(data);
        // Binds the lower of what is offered and what the listeners here can handle; asking for
        // more than is offered is a protocol error, which ends the connection.
        auto bind = [&](const wl_interface* i, uint32_t v) { return wl_registry_bind(reg, name, i, std::min(version, v)); };
        if (std::strcmp(iface, wl_shm_interface.name) == 0) {
            s->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        } else if (std::strcmp(iface, wl_seat_interface.name) == 0 && !s->seat) {
            // With several seats the first one announced is kept.
            s->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 1));
        } else if (std::strcmp(iface, ext_foreign_toplevel_list_v1_interface.name) == 0) {
            s->list = static_cast<ext_foreign_toplevel_list_v1*>(bind(&ext_foreign_toplevel_list_v1_interface, 1));
            // Static because libwayland stores the pointer to the table and not a copy.
            static const ext_foreign_toplevel_list_v1_listener l = {
                .toplevel =
                    [](void* d, ext_foreign_toplevel_list_v1*, ext_foreign_toplevel_handle_v1* h) {
                        auto e = std::make_unique<ExtHandle>();
                        e->handle = h;
                        // Added inside the event that brings the handle, so that its title, app id
                        // and identifier, which follow, find a listener.
                        ext_foreign_toplevel_handle_v1_add_listener(h, &kExtListener, e.get());
                        static_cast<State*>(d)->ext.push_back(std::move(e));
                    },
                .finished = [](void*, ext_foreign_toplevel_list_v1*) {},
            };
            ext_foreign_toplevel_list_v1_add_listener(s->list, &l, s);
        } else if (std::strcmp(iface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
            // Version 3 is the one that brings the `parent` event, for which kWlrListener has an
            // entry.
            s->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(bind(&zwlr_foreign_toplevel_manager_v1_interface, 3));
            static const zwlr_foreign_toplevel_manager_v1_listener l = {
                .toplevel =
                    [](void* d, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* h) {
                        auto w = std::make_unique<WlrHandle>();
                        w->handle = h;
                        zwlr_foreign_toplevel_handle_v1_add_listener(h, &kWlrListener, w.get());
                        static_cast<State*>(d)->wlr.push_back(std::move(w));
                    },
                .finished = [](void*, zwlr_foreign_toplevel_manager_v1*) {},
            };
            zwlr_foreign_toplevel_manager_v1_add_listener(s->manager, &l, s);
        } else if (std::strcmp(iface, ext_foreign_toplevel_image_capture_source_manager_v1_interface.name) == 0) {
            s->sources = static_cast<ext_foreign_toplevel_image_capture_source_manager_v1*>(
                bind(&ext_foreign_toplevel_image_capture_source_manager_v1_interface, 1));
        } else if (std::strcmp(iface, ext_image_copy_capture_manager_v1_interface.name) == 0) {
            s->copier = static_cast<ext_image_copy_capture_manager_v1*>(bind(&ext_image_copy_capture_manager_v1_interface, 1));
        }
    }
    static void GlobalRemove(void*, wl_registry*, uint32_t) {}

    // Drops closed handles and pairs each listed toplevel with a management handle of the same
    // app id and title: both lists announce a new window together, so the n-th of a kind in one is
    // the n-th of that kind in the other. A pair, once made, stays.
    void Tidy() {
        // Links to closed handles are cut from both sides before anything is freed, else the
        // partner would keep a pointer to a destroyed handle.
        for (auto& e : ext)
            if (e->closed && e->wlr) e->wlr->ext = nullptr;
        for (auto& w : wlr)
            if (w->closed && w->ext) w->ext->wlr = nullptr;
        // Sends the destroy request for each closed handle and then drops its record. Pointers got
        // from Find before this may be dangling afterwards.
        std::erase_if(ext, [](const std::unique_ptr<ExtHandle>& e) {
            if (e->closed) ext_foreign_toplevel_handle_v1_destroy(e->handle);
            return e->closed;
        });
        std::erase_if(wlr, [](const std::unique_ptr<WlrHandle>& w) {
            if (w->closed) zwlr_foreign_toplevel_handle_v1_destroy(w->handle);
            return w->closed;
        });
        // Takes the first free match, in order of arrival: with two windows of the same title and
        // app id, the first listed gets the first handle and the second the next. A toplevel
        // without a match is tried again at the next Tidy.
        for (auto& e : ext) {
            if (e->wlr || !e->done) continue;
            for (auto& w : wlr)
                if (!w->ext && w->done && w->title == e->now.title && w->appId == e->now.appId) {
                    e->wlr = w.get();
                    w->ext = e.get();
                    break;
                }
        }
    }

    // Goes by what has been dispatched so far and reads no events itself. The result holds until
    // the next Tidy or Disconnect.
    ExtHandle* Find(const std::string& identifier) {
        for (auto& e : ext)
            if (e->done && !e->closed && e->now.identifier == identifier) return e.get();
        return nullptr;
    }

    // A display error is final in libwayland: once set, it stays until a new Connect.
    bool Alive() const { return display && !wl_display_get_error(display); }
};

// Makes an empty State without connecting; until Connect succeeds, the other calls find no
// display.
ToplevelClient::ToplevelClient() : m(std::make_unique<State>()) {}
ToplevelClient::~ToplevelClient() = default;

bool ToplevelClient::Connect() {
    // An old connection goes with its handles and its kept session, so calling this again starts
    // from nothing.
    m->Disconnect();
    m->display = wl_display_connect(nullptr);
    if (!m->display) return false;
    m->registry = wl_display_get_registry(m->display);
    static const wl_registry_listener listener = {.global = State::Global, .global_remove = State::GlobalRemove};
    wl_registry_add_listener(m->registry, &listener, m.get());
    // One limit of two seconds for both round trips together.
    const int64_t deadline = NowMs() + 2000;
    // The first round trip brings the globals, the second the toplevels and their details.
    if (!Roundtrip(m->display, deadline) || !Roundtrip(m->display, deadline) || !m->list) {
        m->Disconnect();
        return false;
    }
    // Pairs the handles at once, so a window can be activated before the first Refresh.
    m->Tidy();
    return true;
}

bool ToplevelClient::Connected() const { return m->Alive(); }
// All three are needed: a source made from the toplevel, a session on it, and shared memory for
// the pixels.
bool ToplevelClient::CanCapture() const { return m->sources && m->copier && m->shm; }
// Activation names a seat, so the manager alone is not enough.
bool ToplevelClient::CanManage() const { return m->manager && m->seat; }

bool ToplevelClient::Refresh(std::vector<Toplevel>& out, int timeoutMs) {
    // Emptied first, so a failed call leaves no stale windows behind.
    out.clear();
    if (!m->Alive() || !Roundtrip(m->display, NowMs() + timeoutMs)) return false;
    // After the round trip, so that windows closed or announced by it are already taken into
    // account.
    m->Tidy();
    for (auto& e : m->ext) {
        if (!e->done) continue;
        Toplevel t = e->now;
        // Without a management handle the window is still listed, with `managed` and the states
        // left at their defaults.
        if (WlrHandle* w = e->wlr) {
            t.managed = true;
            t.activated = w->activated;
            t.maximized = w->maximized;
            t.minimized = w->minimized;
            t.fullscreen = w->fullscreen;
        }
        out.push_back(std::move(t));
    }
    return true;
}

namespace {

// Finds the window in the lists as last read, without a round trip. Null covers a lost connection,
// no manager or seat, an unknown identifier and a toplevel not yet paired.
WlrHandle* Managed(ToplevelClient::State& s, const std::string& identifier) {
    if (!s.Alive() || !s.manager || !s.seat) return nullptr;
    ExtHandle* e = s.Find(identifier);
    return e ? e->wlr : nullptr;
}

}  // namespace

// True says that the request was sent, not that the compositor followed it; the outcome shows in
// the states of a later Refresh.
bool ToplevelClient::Activate(const std::string& identifier) {
    WlrHandle* w = Managed(*m, identifier);
    if (!w) return false;
    zwlr_foreign_toplevel_handle_v1_activate(w->handle, m->seat);
    return wl_display_flush(m->display) >= 0;
}

// Needs a paired handle, as Activate does, and promises no more: the flush just hands the request
// to the compositor.
bool ToplevelClient::SetMinimized(const std::string& identifier, bool on) {
    WlrHandle* w = Managed(*m, identifier);
    if (!w) return false;
    on ? zwlr_foreign_toplevel_handle_v1_set_minimized(w->handle) : zwlr_foreign_toplevel_handle_v1_unset_minimized(w->handle);
    return wl_display_flush(m->display) >= 0;
}

bool ToplevelClient::SetMaximized(const std::string& identifier, bool on) {
    WlrHandle* w = Managed(*m, identifier);
    if (!w) return false;
    on ? zwlr_foreign_toplevel_handle_v1_set_maximized(w->handle) : zwlr_foreign_toplevel_handle_v1_unset_maximized(w->handle);
    return wl_display_flush(m->display) >= 0;
}

namespace {

// Turns a failure into its likely cause: the connection first, then the window. A toplevel still
// listed leaves ReadFailed. It sees just the events dispatched before the call.
GrabStatus Lost(ToplevelClient::State& s, const std::string& identifier) {
    if (!s.Alive()) return GrabStatus::Disconnected;
    return s.Find(identifier) ? GrabStatus::ReadFailed : GrabStatus::WindowGone;
}

// Opens a session on the toplevel and waits for its buffer constraints.
GrabStatus Open(ToplevelClient::State& s, const std::string& identifier, ToplevelClient::Session& ses, int64_t deadline) {
    // On failure whatever was made stays in `ses` and is freed by its destructor, so the returns
    // below need no clean-up.
    if (!s.Alive()) return GrabStatus::Disconnected;
    if (!s.sources || !s.copier || !s.shm) return GrabStatus::Refused;
    // Events up to now first: the window may have closed since the list was read.
    if (!Roundtrip(s.display, deadline)) return GrabStatus::Disconnected;
    // No Tidy has run since the round trip, but Find passes over handles marked closed.
    ExtHandle* e = s.Find(identifier);
    if (!e) return GrabStatus::WindowGone;
    ses.source = ext_foreign_toplevel_image_capture_source_manager_v1_create_source(s.sources, e->handle);
    // Painting the pointer is fixed when a session is created; it cannot be changed for a single
    // frame.
    ses.session = ext_image_copy_capture_manager_v1_create_session(
        s.copier, ses.source, s.pointer ? EXT_IMAGE_COPY_CAPTURE_MANAGER_V1_OPTIONS_PAINT_CURSORS : 0);
    ext_image_copy_capture_session_v1_add_listener(ses.session, &kSessionListener, &ses.c);
    // A stopped session may never send its constraints, so that ends the wait too. Running out of
    // time on a live connection is ReadFailed.
    if (!PumpUntil(s.display, deadline, [&] { return ses.c.constraints || ses.c.stopped; }))
        return s.Alive() ? GrabStatus::ReadFailed : GrabStatus::Disconnected;
    // A stopped session counts as a closed window even while the list still names it, as the
    // list's own event may come later.
    if (ses.c.stopped) return Lost(s, identifier) == GrabStatus::ReadFailed ? GrabStatus::WindowGone : Lost(s, identifier);
    if (ses.c.width == 0 || ses.c.height == 0) return GrabStatus::NotShown;
    return GrabStatus::Ok;
}

}  // namespace

// Always opens a session, even where one is kept, so the size is a fresh one. The kept session is
// replaced just on success.
GrabStatus ToplevelClient::CaptureSize(const std::string& identifier, uint32_t& width, uint32_t& height, int timeoutMs) {
    width = height = 0;
    auto ses = std::make_unique<Session>();
    const GrabStatus st = Open(*m, identifier, *ses, NowMs() + timeoutMs);
    if (st != GrabStatus::Ok) return st;
    width = ses->c.width;
    height = ses->c.height;
    m->kept = std::move(ses);
    m->keptFor = identifier;
    return GrabStatus::Ok;
}

GrabStatus ToplevelClient::CaptureOffersAlpha(const std::string& identifier, bool& alpha, int timeoutMs) {
    alpha = false;
    // A session kept for this window has its formats read already, so the answer costs no exchange
    // with the compositor.
    if (m->keptFor == identifier && m->kept && m->kept->c.constraints) {
        alpha = m->kept->c.haveAlphaFormat;
        return GrabStatus::Ok;
    }
    auto ses = std::make_unique<Session>();
    const GrabStatus st = Open(*m, identifier, *ses, NowMs() + timeoutMs);
    if (st != GrabStatus::Ok) return st;
    alpha = ses->c.haveAlphaFormat;
    // Kept for the grab that may follow, as in CaptureSize.
    m->kept = std::move(ses);
    m->keptFor = identifier;
    return GrabStatus::Ok;
}

void ToplevelClient::PaintPointer(bool on) {
    if (on != m->pointer) m->kept.reset();  // a kept session has the other option
    m->pointer = on;
}

GrabStatus ToplevelClient::Capture(const std::string& identifier, Grab& out, int timeoutMs, bool alpha) {
    // A single limit: a second attempt gets just the time the first one left.
    const int64_t deadline = NowMs() + timeoutMs;
    // The session kept from the size's question, where it still stands (its events read first:
    // new constraints, or its end); else a new one.
    std::unique_ptr<Session> kept = m->keptFor == identifier ? std::move(m->kept) : nullptr;
    // Drops a session that was kept for some other window; one for this window has already been
    // moved out.
    m->kept.reset();
    // A failed round trip drops the session as well; the new one opened in its place then reports
    // the cause.
    if (kept && (!Roundtrip(m->display, deadline) || kept->c.stopped || !kept->c.constraints || !kept->c.width)) kept.reset();
    // Noted before the call, since CaptureWith fills `kept` with a new session when it is empty.
    const bool reused = kept != nullptr;
    GrabStatus st = CaptureWith(identifier, kept, out, deadline, alpha);
    // A kept session whose constraints changed under the frame: once more on a new one.
    if (reused && st != GrabStatus::Ok && st != GrabStatus::Disconnected && st != GrabStatus::WindowGone) {
        // Empty again, so that CaptureWith opens a session and reads the constraints as they are
        // now.
        kept.reset();
        st = CaptureWith(identifier, kept, out, deadline, alpha);
    }
    if (st == GrabStatus::Ok && kept) {
        // Buffer and mapping are given back before the session is put away, so a kept session
        // holds no pixels. After a failure the session is not kept at all.
        kept->EndFrame();
        m->kept = std::move(kept);
        m->keptFor = identifier;
    }
    return st;
}

// Uses the session in `held`, or opens one and leaves it there for the caller. A session handed in
// must have no frame left over, since the descriptor, mapping and buffer are overwritten here.
GrabStatus ToplevelClient::CaptureWith(const std::string& identifier, std::unique_ptr<Session>& held, Grab& out, int64_t deadline,
                                       bool alpha) {
    GrabStatus st = GrabStatus::Ok;
    if (!held) {
        held = std::make_unique<Session>();
        st = Open(*m, identifier, *held, deadline);
        if (st != GrabStatus::Ok) {
            held.reset();
            return st;
        }
    }
    Session& ses = *held;
    CaptureState& c = ses.c;
    uint32_t bytes = 4;
    // Without a format that has alpha the usual one serves, and the picture comes out with 24 bits
    // instead of 32.
    const uint32_t format = alpha && c.haveAlphaFormat ? c.alphaFormat : c.format;
    if (!c.haveFormat || !ShmFormatBytes(format, bytes)) return GrabStatus::UnknownFormat;
    // Rows are packed without padding: 1920 x 1080 at four bytes gives a stride of 7680 and
    // 8294400 bytes in all.
    const uint64_t stride = uint64_t(c.width) * bytes;
    // The limit of 1 GiB also keeps size and stride within the 32-bit signed numbers the wl_shm
    // requests take.
    if (stride * c.height > (uint64_t(1) << 30)) return GrabStatus::TooLarge;
    // Stored before the mapping is made, because EndFrame needs it to unmap.
    ses.size = size_t(stride * c.height);
    ses.fd = ::memfd_create("vantix-toplevel", MFD_CLOEXEC);
    // A new memfd is empty, so it has to be given its length before it is mapped. On failure the
    // descriptor stays in `ses` and is closed with it.
    if (ses.fd < 0 || ::ftruncate(ses.fd, off_t(ses.size)) != 0 ||
        (ses.data = ::mmap(nullptr, ses.size, PROT_READ | PROT_WRITE, MAP_SHARED, ses.fd, 0)) == MAP_FAILED)
        return GrabStatus::TooLarge;
    Prefault(ses.data, ses.size);  // our reads then find every page in place
    wl_shm_pool* pool = wl_shm_create_pool(m->shm, ses.fd, int32_t(ses.size));
    ses.buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(c.width), int32_t(c.height), int32_t(stride), format);
    // The pool can go at once: the buffer made from it keeps the memory alive on the compositor's
    // side.
    wl_shm_pool_destroy(pool);
    ses.frame = ext_image_copy_capture_session_v1_create_frame(ses.session);
    // Before the capture request, so that neither `ready` nor `failed` can be missed.
    ext_image_copy_capture_frame_v1_add_listener(ses.frame, &kFrameListener, &c);
    ext_image_copy_capture_frame_v1_attach_buffer(ses.frame, ses.buffer);
    // The buffer is new and holds nothing of an earlier frame, so all of it is marked as needing
    // pixels. Buffer and damage must both be set before the capture request.
    ext_image_copy_capture_frame_v1_damage_buffer(ses.frame, 0, 0, int32_t(c.width), int32_t(c.height));
    ext_image_copy_capture_frame_v1_capture(ses.frame);
    // Until one of the two arrives the compositor may still be writing, so the mapping is not read
    // before.
    if (!PumpUntil(m->display, deadline, [&] { return c.ready || c.failed; }))
        return m->Alive() ? Lost(*m, identifier) : GrabStatus::Disconnected;
    if (c.failed) {
        // The window closed (stopped), or resized between the constraints and the copy: read
        // once more is the caller's choice; the fault is said either way.
        st = Lost(*m, identifier);
        // The compositor names the session's end as the reason, so the window is taken as gone
        // though the list still has it.
        if (c.reason == EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_STOPPED && st == GrabStatus::ReadFailed) st = GrabStatus::WindowGone;
        return st;
    }
    // Wayland's buffers with alpha hold premultiplied colours.
    if (alpha && wayland::ShmFormatHasAlpha(format))
        return wayland::ShmToGrabWithAlpha(format, static_cast<const uint8_t*>(ses.data), c.width, c.height, uint32_t(stride), true, out);
    st = wayland::NewWhiteGrab(c.width, c.height, out);
    if (st != GrabStatus::Ok) return st;
    // Covers the white picture completely, and its result needs no check, as the format was found
    // known above. Alpha, if the format has it, is ignored here.
    wayland::PasteShm(format, static_cast<const uint8_t*>(ses.data), c.width, c.height, uint32_t(stride), false, 0, 0, out);
    return GrabStatus::Ok;
}

}  // namespace vxplat::wlroots
