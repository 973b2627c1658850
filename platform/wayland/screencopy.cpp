// The screen-copy client: outputs and their logical places from xdg-output, one copy per output the
// area touches, each into a fresh memfd buffer of the format the compositor asks for.
#include "screencopy.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/prefault.h"
#include "pump.h"
#include "shm_pixels.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace vxplat::wayland {

namespace {

// One frame of a copy: the buffer the compositor asks for, then ready or failed.
struct Frame {
    uint32_t format = 0, width = 0, height = 0, stride = 0;
    bool haveBuffer = false, bufferDone = false, ready = false, failed = false, yInvert = false;
};

const zwlr_screencopy_frame_v1_listener kFrameListener = {
    .buffer =
        [](void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
            auto* f = static_cast<Frame*>(data);
            // The first shared-memory format the compositor names is the one it copies fastest.
            if (f->haveBuffer) return;
            *f = Frame{format, width, height, stride, true};
        },
    .flags = [](void* data, zwlr_screencopy_frame_v1*,
                uint32_t flags) { static_cast<Frame*>(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT; },
    .ready = [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) { static_cast<Frame*>(data)->ready = true; },
    .failed = [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; },
    .damage = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .linux_dmabuf = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
    .buffer_done = [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->bufferDone = true; },
};

// A memfd mapped for the compositor to write into.
struct ShmBuffer {
    int fd = -1;
    void* data = MAP_FAILED;
    size_t size = 0;
    wl_buffer* buffer = nullptr;
    ~ShmBuffer() {
        if (buffer) wl_buffer_destroy(buffer);
        if (data != MAP_FAILED) ::munmap(data, size);
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

struct ScreenCopy::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    zwlr_screencopy_manager_v1* copier = nullptr;
    Outputs outputs;
    std::vector<Monitor> listed;  // as Monitors() last told them
    std::vector<std::string> globals;  // the interfaces the compositor offers
    bool listedValid = false;
    bool pointer = false;  // the compositor paints the pointer into the copies

    ~State() { Disconnect(); }

    void Disconnect() {
        outputs.Clear();
        if (copier) zwlr_screencopy_manager_v1_destroy(copier);
        if (shm) wl_shm_destroy(shm);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
        copier = nullptr;
        shm = nullptr;
        registry = nullptr;
        display = nullptr;
    }

    static void Global(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
        auto* s = static_cast<State*>(data);
        s->globals.push_back(iface);
        if (s->outputs.Global(reg, name, iface, version)) return;
        if (std::strcmp(iface, wl_shm_interface.name) == 0) {
            s->shm = static_cast<wl_shm*>(wl_registry_bind(reg, name, &wl_shm_interface, 1));
        } else if (std::strcmp(iface, zwlr_screencopy_manager_v1_interface.name) == 0) {
            s->copier = static_cast<zwlr_screencopy_manager_v1*>(
                wl_registry_bind(reg, name, &zwlr_screencopy_manager_v1_interface, std::min(version, 3u)));
        }
    }
    static void GlobalRemove(void* data, wl_registry*, uint32_t name) { static_cast<State*>(data)->outputs.Remove(name); }
};

ScreenCopy::ScreenCopy() : m(std::make_unique<State>()) {}
ScreenCopy::~ScreenCopy() = default;

bool ScreenCopy::Connect() {
    if (m->display && !wl_display_get_error(m->display)) return m->copier && m->shm;
    m->Disconnect();
    m->globals.clear();
    m->display = wl_display_connect(nullptr);
    if (!m->display) return false;
    m->registry = wl_display_get_registry(m->display);
    static const wl_registry_listener listener = {.global = State::Global, .global_remove = State::GlobalRemove};
    wl_registry_add_listener(m->registry, &listener, m.get());
    const int64_t deadline = NowMs() + 2000;
    // The first round trip brings the globals, the second the outputs' logical places.
    if (!Roundtrip(m->display, deadline) || !Roundtrip(m->display, deadline)) {
        m->Disconnect();
        return false;
    }
    return m->copier && m->shm;
}

// One output's part of an area, copied.
struct CopiedPiece {
    LayoutBox on;         // the part of the area on one output, in layout coordinates
    uint32_t output = 0;  // the registry's name of the output
    Frame frame;
    ShmBuffer shm;
};

// Copies the part of `area` on each output into `pieces`. On a failure the pieces are dropped.
namespace {

bool Active(const std::vector<std::string>* active, const std::string& name) {
    return !active || std::find(active->begin(), active->end(), name) != active->end();
}

std::vector<Monitor> ActiveOnly(std::vector<Monitor> all, const std::vector<std::string>* active) {
    std::erase_if(all, [&](const Monitor& mon) { return !Active(active, mon.name); });
    return all;
}

}  // namespace

GrabStatus ScreenCopy::CopyArea(const LayoutBox& area, std::vector<std::unique_ptr<CopiedPiece>>& pieces, int64_t deadline,
                                const std::vector<std::string>* active) {
    pieces.clear();
    for (auto& o : m->outputs.All()) {
        if (!Active(active, o->outputName)) continue;
        const LayoutBox& l = o->logical;
        const int x0 = std::max(area.x, l.x), y0 = std::max(area.y, l.y);
        const int x1 = std::min(area.x + area.w, l.x + l.w), y1 = std::min(area.y + area.h, l.y + l.h);
        if (x1 <= x0 || y1 <= y0) continue;
        auto p = std::make_unique<CopiedPiece>();
        p->on = {x0, y0, x1 - x0, y1 - y0};
        p->output = o->name;
        zwlr_screencopy_frame_v1* frame =
            zwlr_screencopy_manager_v1_capture_output_region(m->copier, m->pointer ? 1 : 0, o->wl, x0 - l.x, y0 - l.y, x1 - x0, y1 - y0);
        zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, &p->frame);
        const bool v3 = zwlr_screencopy_manager_v1_get_version(m->copier) >= 3;
        Frame& f = p->frame;
        bool ok = PumpUntil(m->display, deadline, [&] { return f.failed || (f.haveBuffer && (!v3 || f.bufferDone)); });
        GrabStatus st = GrabStatus::Ok;
        if (!ok) st = wl_display_get_error(m->display) ? GrabStatus::Disconnected : GrabStatus::ReadFailed;
        else if (f.failed || !f.haveBuffer) st = GrabStatus::ReadFailed;
        else if (!KnownShmFormat(f.format)) st = GrabStatus::UnknownFormat;
        else if (uint64_t(f.stride) * f.height > (uint64_t(1) << 30)) st = GrabStatus::TooLarge;
        if (st == GrabStatus::Ok) {
            ShmBuffer& b = p->shm;
            b.size = size_t(f.stride) * f.height;
            b.fd = ::memfd_create("vantix-screencopy", MFD_CLOEXEC);
            if (b.fd < 0 || ::ftruncate(b.fd, off_t(b.size)) != 0 ||
                (b.data = ::mmap(nullptr, b.size, PROT_READ | PROT_WRITE, MAP_SHARED, b.fd, 0)) == MAP_FAILED) {
                st = GrabStatus::TooLarge;
            } else {
                Prefault(b.data, b.size);  // our reads then find every page in place
                wl_shm_pool* pool = wl_shm_create_pool(m->shm, b.fd, int32_t(b.size));
                b.buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(f.width), int32_t(f.height), int32_t(f.stride), f.format);
                wl_shm_pool_destroy(pool);
                zwlr_screencopy_frame_v1_copy(frame, b.buffer);
                ok = PumpUntil(m->display, deadline, [&] { return f.ready || f.failed; });
                if (!ok) st = wl_display_get_error(m->display) ? GrabStatus::Disconnected : GrabStatus::ReadFailed;
                else if (f.failed) st = GrabStatus::ReadFailed;
            }
        }
        zwlr_screencopy_frame_v1_destroy(frame);
        if (st != GrabStatus::Ok) {
            const uint32_t output = p->output;
            // The buffers go before the connection they were made on.
            p.reset();
            pieces.clear();
            if (st == GrabStatus::Disconnected) {
                m->Disconnect();
            } else if (st == GrabStatus::ReadFailed && Roundtrip(m->display, NowMs() + 1000)) {
                // A copy fails when its output goes away meanwhile.
                bool present = false;
                for (auto& q : m->outputs.All()) present = present || q->name == output;
                if (!present) st = GrabStatus::ScreenGone;
            }
            return st;
        }
        pieces.push_back(std::move(p));
    }
    return GrabStatus::Ok;
}

GrabStatus ScreenCopy::Grab(const LayoutBox& area, vxplat::Grab& out, int timeoutMs) {
    if (area.w <= 0 || area.h <= 0) return GrabStatus::TooLarge;
    if (!Connect()) return m->display ? GrabStatus::ReadFailed : GrabStatus::Disconnected;
    const int64_t deadline = NowMs() + timeoutMs;
    // An output may have been added, removed or resized since the last grab.
    if (!Roundtrip(m->display, deadline)) {
        m->Disconnect();
        return GrabStatus::Disconnected;
    }
    std::vector<std::unique_ptr<CopiedPiece>> pieces;
    GrabStatus st = CopyArea(area, pieces, deadline);
    if (st == GrabStatus::ScreenGone) st = GrabStatus::ReadFailed;
    if (st != GrabStatus::Ok) return st;

    // The device pixels per layout pixel of the output that holds the area's top-left corner (else
    // of the first piece); off the outputs the picture stays white.
    double scale = 1;
    for (auto& p : pieces) {
        if (&p == &pieces.front() || (p->on.x == area.x && p->on.y == area.y)) scale = double(p->frame.width) / p->on.w;
    }
    st = NewWhiteGrab(uint32_t(std::lround(area.w * scale)), uint32_t(std::lround(area.h * scale)), out);
    if (st != GrabStatus::Ok) return st;
    for (auto& p : pieces) {
        const Frame& f = p->frame;
        PasteShm(f.format, static_cast<const uint8_t*>(p->shm.data), f.width, f.height, f.stride, f.yInvert,
                 int(std::lround((p->on.x - area.x) * scale)), int(std::lround((p->on.y - area.y) * scale)), out);
    }
    return GrabStatus::Ok;
}

void ScreenCopy::PaintPointer(bool on) { m->pointer = on; }

bool ScreenCopy::Offers(const char* name) {
    Connect();
    return m->display && std::find(m->globals.begin(), m->globals.end(), name) != m->globals.end();
}

bool ScreenCopy::Reached() {
    Connect();
    return m->display && !wl_display_get_error(m->display);
}

std::vector<Monitor> ScreenCopy::Monitors(const std::vector<std::string>* active, int timeoutMs) {
    m->listed.clear();
    m->listedValid = false;
    // Monitors are told by any compositor with outputs, screen copy or not.
    Connect();
    if (!m->display || wl_display_get_error(m->display)) return {};
    if (!Roundtrip(m->display, NowMs() + timeoutMs)) {
        m->Disconnect();
        return {};
    }
    m->listed = ActiveOnly(m->outputs.Monitors(), active);
    m->listedValid = true;
    return m->listed;
}

GrabStatus ScreenCopy::GrabScreen(const LayoutBox& area, vxplat::Grab& out, const std::vector<std::string>* active, int timeoutMs) {
    if (area.w <= 0 || area.h <= 0) return GrabStatus::TooLarge;
    if (!Connect()) return m->display ? GrabStatus::NoScreenGrab : GrabStatus::Disconnected;
    const int64_t deadline = NowMs() + timeoutMs;
    if (!Roundtrip(m->display, deadline)) {
        m->Disconnect();
        return GrabStatus::Disconnected;
    }
    // The monitors listed within the area must stand as they were listed.
    if (m->listedValid && !Outputs::StillStanding(m->listed, ActiveOnly(m->outputs.Monitors(), active), area))
        return GrabStatus::ScreenGone;
    std::vector<std::unique_ptr<CopiedPiece>> pieces;
    GrabStatus st = CopyArea(area, pieces, deadline, active);
    if (st != GrabStatus::Ok) return st;
    std::vector<ShmPiece> shm;
    for (auto& p : pieces) {
        const Frame& f = p->frame;
        shm.push_back({p->on.x, p->on.y, p->on.w, p->on.h, f.format, static_cast<const uint8_t*>(p->shm.data), f.width, f.height,
                       f.stride, f.yInvert});
    }
    return ComposeScreen(area.x, area.y, area.w, area.h, ComposedScale(shm.data(), shm.size()), shm.data(), shm.size(), out);
}

}  // namespace vxplat::wayland
