// Layer-shell surfaces over each output, painted through shared memory. Each surface keeps the
// picture the selection painted (its canvas) and copies it into a free buffer when the compositor
// is ready for a frame, with the key cross drawn over it: a frame never waits for the compositor,
// and the selection never paints into a buffer the compositor still reads.
#include "layer_overlay.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "outputs.h"
#include "platform/prefault.h"
#include "overlay_input.h"
#include "pump.h"
#include "screencopy.h"
#include "viewporter-client-protocol.h"
// The protocol names an argument "namespace", a C++ keyword: renamed while its header is read.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace vxplat::wayland {

namespace {

using select::Key;
using select::OverlayEvent;

constexpr int kBuffers = 3;  // per surface: one shown, one the compositor may still read, one to paint
constexpr int kCursorSize = 17;

// A memfd mapped for buffers of one size.
struct Pool {
    int fd = -1;
    uint8_t* data = nullptr;
    size_t size = 0;
    bool Make(size_t bytes) {
        size = bytes;
        fd = ::memfd_create("vantix-overlay", MFD_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, off_t(bytes)) != 0) return false;
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) return false;
        data = static_cast<uint8_t*>(p);
        return true;
    }
    // The part about to be painted backed with memory in one call (see Prefault).
    void Back(size_t offset, size_t bytes) const {
        if (data && offset + bytes <= size) Prefault(data + offset, bytes);
    }
    ~Pool() {
        if (data) ::munmap(data, size);
        if (fd >= 0) ::close(fd);
    }
};

struct Buffer {
    wl_buffer* wl = nullptr;
    uint8_t* data = nullptr;
    bool busy = false;  // attached, not yet released by the compositor
};

struct Surface {
    const select::MonitorPicture* picture = nullptr;
    Rect area;             // the monitor, in layout coordinates
    uint32_t outputName = 0;  // the registry's name of its output, to notice the output's removal
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wp_viewport* viewport = nullptr;
    bool configured = false;
    int cw = 0, ch = 0;  // the size the compositor gave it (layout pixels)
    SurfacePlan plan;
    std::vector<uint8_t> canvas;  // what the selection painted: the picture's size, 4 bytes a pixel
    Pool pool;
    Buffer buffers[kBuffers];
    size_t bufferStride = 0;
    bool dirty = false;          // painted since the last frame
    wl_callback* frame = nullptr;  // the compositor's "ready for the next frame", pending
    bool shown = false;          // a frame of ours has been on the screen
    bool closed = false;
};

class LayerOverlay final : public select::IOverlay {
public:
    ~LayerOverlay() override { Close(); }

    GrabStatus Open(const std::vector<const select::MonitorPicture*>& pictures) override {
        m_display = wl_display_connect(nullptr);
        if (!m_display) return GrabStatus::Disconnected;
        m_registry = wl_display_get_registry(m_display);
        static const wl_registry_listener registryListener = {.global = Global, .global_remove = GlobalRemove};
        wl_registry_add_listener(m_registry, &registryListener, this);
        const int64_t deadline = NowMs() + 3000;
        // The globals, then the outputs' names and places.
        if (!Roundtrip(m_display, deadline) || !Roundtrip(m_display, deadline)) return GrabStatus::Disconnected;
        if (!m_shell) return GrabStatus::NoOverlay;
        if (!m_compositor || !m_shm) return GrabStatus::NoOverlay;

        m_surfaces.reserve(pictures.size());  // the listeners hold the surfaces' addresses
        for (const select::MonitorPicture* p : pictures) {
            Surface& s = m_surfaces.emplace_back();
            s.picture = p;
            s.area = p->Of().area;
            const Outputs::Output* out = OutputFor(p->Of());
            if (!out) return GrabStatus::ScreenGone;
            s.outputName = out->name;
            AssignPrefaulted(s.canvas, size_t(p->Width()) * p->Height() * 4, 0);
            s.surface = wl_compositor_create_surface(m_compositor);
            s.layer = zwlr_layer_shell_v1_get_layer_surface(m_shell, s.surface, out->wl, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                            "vantix-selection");
            static const zwlr_layer_surface_v1_listener layerListener = {.configure = Configure, .closed = Closed};
            zwlr_layer_surface_v1_add_listener(s.layer, &layerListener, this);
            // The whole output, panels' reserved edges included, and the keyboard all to itself.
            zwlr_layer_surface_v1_set_anchor(s.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                          ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
            zwlr_layer_surface_v1_set_size(s.layer, 0, 0);
            zwlr_layer_surface_v1_set_exclusive_zone(s.layer, -1);
            zwlr_layer_surface_v1_set_keyboard_interactivity(s.layer, 1);  // exclusive
            wl_surface_commit(s.surface);
        }
        if (!PumpUntil(m_display, deadline, [&] { return m_lost || AllConfigured(); }))
            return wl_display_get_error(m_display) ? GrabStatus::Disconnected : GrabStatus::NoOverlay;
        if (m_lost) return GrabStatus::ScreenGone;

        for (Surface& s : m_surfaces) {
            s.plan = PlanSurface(s.cw, s.ch, s.picture->Width(), s.picture->Height(), m_viewporter != nullptr);
            if (s.plan.way == SurfacePlan::Way::BufferScale) {
                wl_surface_set_buffer_scale(s.surface, s.plan.bufferScale);
            } else if (s.plan.way == SurfacePlan::Way::Viewport) {
                // The picture's device pixels over the surface's layout size: at a fractional scale
                // the compositor shows each buffer pixel on one pixel of the output.
                s.viewport = wp_viewporter_get_viewport(m_viewporter, s.surface);
                wp_viewport_set_destination(s.viewport, s.cw, s.ch);
            }
            s.bufferStride = size_t(s.plan.bufferW) * 4;
            const size_t one = s.bufferStride * size_t(s.plan.bufferH);
            if (!s.pool.Make(one * kBuffers)) return GrabStatus::TooLarge;
            s.pool.Back(0, one);  // the first frame's buffer; the others when they are needed
            wl_shm_pool* pool = wl_shm_create_pool(m_shm, s.pool.fd, int32_t(s.pool.size));
            for (int i = 0; i < kBuffers; ++i) {
                Buffer& b = s.buffers[i];
                b.data = s.pool.data + one * size_t(i);
                b.wl = wl_shm_pool_create_buffer(pool, int32_t(one * size_t(i)), s.plan.bufferW, s.plan.bufferH,
                                                 int32_t(s.bufferStride), WL_SHM_FORMAT_XRGB8888);
                static const wl_buffer_listener bufferListener = {.release = [](void* d, wl_buffer*) { static_cast<Buffer*>(d)->busy = false; }};
                wl_buffer_add_listener(b.wl, &bufferListener, &b);
            }
            wl_shm_pool_destroy(pool);
        }
        m_cursorScale = 1;
        for (const Surface& s : m_surfaces) m_cursorScale = std::max(m_cursorScale, int(std::ceil(s.picture->Of().scale - 1e-6)));
        return GrabStatus::Ok;
    }

    uint8_t* Pixels(size_t i, size_t& stride) override {
        if (i >= m_surfaces.size() || m_surfaces[i].canvas.empty()) return nullptr;
        stride = size_t(m_surfaces[i].picture->Width()) * 4;
        return m_surfaces[i].canvas.data();
    }

    void Present(size_t i) override {
        if (i >= m_surfaces.size()) return;
        m_surfaces[i].dirty = true;
        Flush();
    }

    // Until every surface's first frame was on the screen (its frame callback came): then the
    // selection is what the user sees. The compositor gives the keyboard to an exclusive surface
    // of the overlay layer itself: there is no grab to be refused.
    GrabStatus Shown() override {
        const int64_t deadline = NowMs() + 3000;
        PumpUntil(m_display, deadline, [&] {
            Flush();
            return m_lost || std::all_of(m_surfaces.begin(), m_surfaces.end(), [](const Surface& s) { return s.shown; });
        });
        if (wl_display_get_error(m_display)) return GrabStatus::Disconnected;
        return GrabStatus::Ok;
    }

    OverlayEvent Next(int timeoutMs) override {
        if (m_events.empty() && !m_lost) {
            const int64_t now = NowMs();
            int64_t deadline = now + std::max(0, timeoutMs);
            if (m_repeating) deadline = std::min(deadline, m_nextRepeat);
            // Also back when a picture that waited for the compositor's frame can be shown now.
            PumpUntil(m_display, deadline, [&] { return !m_events.empty() || m_lost || Flushable(); });
            if (wl_display_get_error(m_display)) Lose();
            if (m_events.empty() && m_repeating && NowMs() >= m_nextRepeat && !m_lost) {
                // A held arrow repeats as the compositor's settings say.
                m_nextRepeat = NowMs() + std::max(1, 1000 / std::max(1, m_repeatRate));
                Push(KeyEvent(m_repeatKey));
            }
        }
        Flush();
        if (m_events.empty()) return {};
        const OverlayEvent e = m_events.front();
        m_events.pop_front();
        return e;
    }

    // Where the pointer entered one of the surfaces and moved since; unknown before that (a
    // Wayland client learns of the pointer only over its own surfaces).
    bool PointerAt(int& x, int& y) override {
        if (!m_pointerKnown) return false;
        x = m_px;
        y = m_py;
        return true;
    }

    // The pointer cannot be moved by a client: the spot the keys moved to is drawn as a cross, and
    // the pointer's own image hidden until the pointer moves again.
    void WarpPointer(int x, int y) override {
        m_cross = true;
        m_cx = x;
        m_cy = y;
        if (m_pointer && m_enterSerial) wl_pointer_set_cursor(m_pointer, m_enterSerial, nullptr, 0, 0);
        for (Surface& s : m_surfaces) s.dirty = true;
        Flush();
    }

    void Close() override {
        if (!m_display) return;
        for (Surface& s : m_surfaces) {
            if (s.frame) wl_callback_destroy(s.frame);
            if (s.viewport) wp_viewport_destroy(s.viewport);
            if (s.layer) zwlr_layer_surface_v1_destroy(s.layer);
            if (s.surface) wl_surface_destroy(s.surface);
            for (Buffer& b : s.buffers)
                if (b.wl) wl_buffer_destroy(b.wl);
        }
        if (m_cursorSurface) wl_surface_destroy(m_cursorSurface);
        if (m_cursorBuffer) wl_buffer_destroy(m_cursorBuffer);
        if (m_pointer) wl_pointer_destroy(m_pointer);
        if (m_keyboard) wl_keyboard_destroy(m_keyboard);
        // The surfaces are off the screen before anything is read from it.
        if (!wl_display_get_error(m_display)) Roundtrip(m_display, NowMs() + 1000);
        m_surfaces.clear();
        m_outputs.Clear();
        if (m_seat) wl_seat_destroy(m_seat);
        if (m_viewporter) wp_viewporter_destroy(m_viewporter);
        if (m_shell) zwlr_layer_shell_v1_destroy(m_shell);
        if (m_shm) wl_shm_destroy(m_shm);
        if (m_compositor) wl_compositor_destroy(m_compositor);
        if (m_registry) wl_registry_destroy(m_registry);
        wl_display_disconnect(m_display);
        m_display = nullptr;
        if (m_xkbState) xkb_state_unref(m_xkbState);
        if (m_xkbKeymap) xkb_keymap_unref(m_xkbKeymap);
        if (m_xkb) xkb_context_unref(m_xkb);
        m_xkbState = nullptr;
        m_xkbKeymap = nullptr;
        m_xkb = nullptr;
    }

private:
    // The output showing `m`: by the compositor's name, else by its place.
    const Outputs::Output* OutputFor(const Monitor& m) const {
        for (auto& o : m_outputs.All())
            if (!m.name.empty() && o->outputName == m.name) return o.get();
        for (auto& o : m_outputs.All())
            if (o->logical.x == m.area.left && o->logical.y == m.area.top && o->logical.w == m.area.right - m.area.left &&
                o->logical.h == m.area.bottom - m.area.top)
                return o.get();
        return nullptr;
    }

    bool AllConfigured() const {
        return std::all_of(m_surfaces.begin(), m_surfaces.end(), [](const Surface& s) { return s.configured; });
    }

    Surface* Of(wl_surface* surface) {
        for (Surface& s : m_surfaces)
            if (s.surface == surface) return &s;
        return nullptr;
    }

    void Lose() {
        if (m_lost) return;
        m_lost = true;
        m_events.clear();
        OverlayEvent e;
        e.type = OverlayEvent::Type::Lost;
        m_events.push_back(e);
    }

    void Push(const OverlayEvent& e) {
        if (m_lost) return;
        // Only the latest position of a run of motions counts.
        if (e.type == OverlayEvent::Type::Motion && !m_events.empty() && m_events.back().type == OverlayEvent::Type::Motion)
            m_events.back() = e;
        else
            m_events.push_back(e);
    }

    OverlayEvent KeyEvent(Key key) const {
        OverlayEvent e;
        e.type = OverlayEvent::Type::Key;
        e.key = key;
        e.shift = ShiftHeld();
        return e;
    }

    bool Flushable() const {
        for (const Surface& s : m_surfaces)
            if (s.dirty && !s.frame && s.configured && std::any_of(std::begin(s.buffers), std::end(s.buffers), [](const Buffer& b) { return !b.busy; }))
                return true;
        return false;
    }

    // Copies each painted surface's canvas into a free buffer and shows it, where the compositor
    // is ready for a frame.
    void Flush() {
        if (!m_display || m_lost) return;
        for (Surface& s : m_surfaces) {
            if (!s.dirty || s.frame || !s.configured || !s.pool.data) continue;
            // The first free buffer: the first is backed with memory already.
            Buffer* b = nullptr;
            for (Buffer& c : s.buffers)
                if (!c.busy && !b) b = &c;
            if (!b) continue;  // all held by the compositor: shown once one comes back
            const int pw = s.picture->Width(), ph = s.picture->Height();
            if (s.plan.way == SurfacePlan::Way::Reduced)
                ReducePixels(s.canvas.data(), size_t(pw) * 4, pw, ph, b->data, s.bufferStride, s.plan.bufferW, s.plan.bufferH);
            else
                std::memcpy(b->data, s.canvas.data(), std::min(s.canvas.size(), s.bufferStride * size_t(s.plan.bufferH)));
            if (m_cross && m_cx >= s.area.left && m_cx < s.area.right && m_cy >= s.area.top && m_cy < s.area.bottom) {
                const double fx = double(s.plan.bufferW) / std::max(1, s.area.right - s.area.left);
                const double fy = double(s.plan.bufferH) / std::max(1, s.area.bottom - s.area.top);
                DrawCross(b->data, s.bufferStride, s.plan.bufferW, s.plan.bufferH, int((m_cx - s.area.left + 0.5) * fx),
                          int((m_cy - s.area.top + 0.5) * fy), int(std::lround(std::max(fx, 1.0))));
            }
            wl_surface_attach(s.surface, b->wl, 0, 0);
            if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(s.surface)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
                wl_surface_damage_buffer(s.surface, 0, 0, INT32_MAX, INT32_MAX);
            else
                wl_surface_damage(s.surface, 0, 0, INT32_MAX, INT32_MAX);
            s.frame = wl_surface_frame(s.surface);
            static const wl_callback_listener frameListener = {.done = [](void* d, wl_callback* cb, uint32_t) {
                auto* surface = static_cast<Surface*>(d);
                wl_callback_destroy(cb);
                surface->frame = nullptr;
                surface->shown = true;
            }};
            wl_callback_add_listener(s.frame, &frameListener, &s);
            wl_surface_commit(s.surface);
            b->busy = true;
            s.dirty = false;
        }
        wl_display_flush(m_display);
    }

    // The pointer's image over the overlay: a crosshair drawn here (no cursor theme is read).
    void SetCursor(uint32_t serial) {
        if (!m_pointer) return;
        if (m_cross) {
            wl_pointer_set_cursor(m_pointer, serial, nullptr, 0, 0);
            return;
        }
        if (!m_cursorSurface) {
            const int size = kCursorSize * m_cursorScale;
            const size_t stride = size_t(size) * 4, bytes = stride * size_t(size);
            if (!m_cursorPool.Make(bytes)) return;
            std::memset(m_cursorPool.data, 0, bytes);  // transparent
            DrawCross(m_cursorPool.data, stride, size, size, size / 2, size / 2, m_cursorScale);
            wl_shm_pool* pool = wl_shm_create_pool(m_shm, m_cursorPool.fd, int32_t(bytes));
            m_cursorBuffer = wl_shm_pool_create_buffer(pool, 0, size, size, int32_t(stride), WL_SHM_FORMAT_ARGB8888);
            wl_shm_pool_destroy(pool);
            m_cursorSurface = wl_compositor_create_surface(m_compositor);
            wl_surface_set_buffer_scale(m_cursorSurface, m_cursorScale);
            wl_surface_attach(m_cursorSurface, m_cursorBuffer, 0, 0);
            wl_surface_damage(m_cursorSurface, 0, 0, INT32_MAX, INT32_MAX);
            wl_surface_commit(m_cursorSurface);
        }
        wl_pointer_set_cursor(m_pointer, serial, m_cursorSurface, kCursorSize / 2, kCursorSize / 2);
    }

    void PointerMoved(Surface* s, wl_fixed_t sx, wl_fixed_t sy) {
        if (!s) return;
        SurfaceToLayout(s->area, s->cw, s->ch, wl_fixed_to_double(sx), wl_fixed_to_double(sy), m_px, m_py);
        m_pointerKnown = true;
        if (m_cross) {
            // The pointer itself again: the key cross goes.
            m_cross = false;
            for (Surface& x : m_surfaces) x.dirty = true;
            SetCursor(m_enterSerial);
        }
        OverlayEvent e;
        e.type = OverlayEvent::Type::Motion;
        e.x = m_px;
        e.y = m_py;
        Push(e);
    }

    // The pointer and the keyboard are taken once the seat has them, and kept while the overlay is
    // up even when the seat's last device of the kind goes: a device plugged in again (a virtual
    // keyboard that types and goes, say) sends to the objects already there, with no key lost
    // while a new object would be made.
    void Capabilities(uint32_t caps) {
        if ((caps & WL_SEAT_CAPABILITY_POINTER) && !m_pointer) {
            m_pointer = wl_seat_get_pointer(m_seat);
            static const wl_pointer_listener listener = {
                .enter = [](void* d, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
                    auto* o = static_cast<LayerOverlay*>(d);
                    o->m_entered = o->Of(surface);
                    o->m_enterSerial = serial;
                    o->SetCursor(serial);
                    o->PointerMoved(o->m_entered, x, y);
                },
                .leave = [](void* d, wl_pointer*, uint32_t, wl_surface*) { static_cast<LayerOverlay*>(d)->m_entered = nullptr; },
                .motion = [](void* d, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
                    auto* o = static_cast<LayerOverlay*>(d);
                    o->PointerMoved(o->m_entered, x, y);
                },
                .button = [](void* d, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
                    auto* o = static_cast<LayerOverlay*>(d);
                    OverlayEvent e;
                    const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
                    if (button == kBtnLeft && o->m_pointerKnown) {
                        e.type = pressed ? OverlayEvent::Type::Press : OverlayEvent::Type::Release;
                        e.x = o->m_px;
                        e.y = o->m_py;
                    } else if (button == kBtnRight && pressed) {
                        e.type = OverlayEvent::Type::OtherButton;
                    } else {
                        return;  // the middle button and the others do nothing
                    }
                    o->Push(e);
                },
                .axis = [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
                .frame = [](void*, wl_pointer*) {},
                .axis_source = [](void*, wl_pointer*, uint32_t) {},
                .axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {},
                .axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {},
#ifdef WL_POINTER_AXIS_VALUE120_SINCE_VERSION
                .axis_value120 = [](void*, wl_pointer*, uint32_t, int32_t) {},
#endif
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
                .axis_relative_direction = [](void*, wl_pointer*, uint32_t, uint32_t) {},
#endif
#ifdef WL_POINTER_WARP_SINCE_VERSION
                .warp = [](void*, wl_pointer*, wl_fixed_t, wl_fixed_t) {},
#endif
            };
            wl_pointer_add_listener(m_pointer, &listener, this);
        }
        if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !m_keyboard) {
            m_keyboard = wl_seat_get_keyboard(m_seat);
            static const wl_keyboard_listener listener = {
                .keymap = [](void* d, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
                    static_cast<LayerOverlay*>(d)->Keymap(format, fd, size);
                },
                .enter = [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
                .leave = [](void* d, wl_keyboard*, uint32_t, wl_surface*) {
                    auto* o = static_cast<LayerOverlay*>(d);
                    o->m_shiftKeys = 0;
                    o->m_repeating = false;
                },
                .key = [](void* d, wl_keyboard*, uint32_t, uint32_t, uint32_t code, uint32_t state) {
                    static_cast<LayerOverlay*>(d)->KeyChanged(code, state == WL_KEYBOARD_KEY_STATE_PRESSED);
                },
                .modifiers = [](void* d, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                                uint32_t group) {
                    auto* o = static_cast<LayerOverlay*>(d);
                    if (o->m_xkbState) xkb_state_update_mask(o->m_xkbState, depressed, latched, locked, 0, 0, group);
                },
                .repeat_info = [](void* d, wl_keyboard*, int32_t rate, int32_t delay) {
                    auto* o = static_cast<LayerOverlay*>(d);
                    o->m_repeatRate = rate;
                    o->m_repeatDelay = delay;
                },
            };
            wl_keyboard_add_listener(m_keyboard, &listener, this);
        }
    }

    // The compositor's keymap: keys are read by their keysyms, as the keyboard's layout (or a
    // virtual keyboard's own keymap) has them.
    void Keymap(uint32_t format, int fd, uint32_t size) {
        if (m_xkbState) xkb_state_unref(m_xkbState);
        if (m_xkbKeymap) xkb_keymap_unref(m_xkbKeymap);
        m_xkbState = nullptr;
        m_xkbKeymap = nullptr;
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            if (!m_xkb) m_xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
            void* text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (m_xkb && text != MAP_FAILED) {
                m_xkbKeymap = xkb_keymap_new_from_buffer(m_xkb, static_cast<const char*>(text), ::strnlen(static_cast<const char*>(text), size),
                                                         XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
                if (m_xkbKeymap) m_xkbState = xkb_state_new(m_xkbKeymap);
            }
            if (text != MAP_FAILED) ::munmap(text, size);
        }
        ::close(fd);
    }

    bool ShiftHeld() const {
        if (m_xkbState) return xkb_state_mod_name_is_active(m_xkbState, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
        return m_shiftKeys > 0;
    }

    void KeyChanged(uint32_t code, bool pressed) {
        Key key;
        if (m_xkbState) {
            // xkb's key codes are evdev's plus 8.
            if (!SelectionKeysym(xkb_state_key_get_one_sym(m_xkbState, code + 8), key)) return;
        } else {
            if (ShiftKey(code)) {
                m_shiftKeys = std::max(0, m_shiftKeys + (pressed ? 1 : -1));
                return;
            }
            if (!SelectionKey(code, key)) return;
        }
        if (!pressed) {
            if (m_repeating && m_repeatCode == code) m_repeating = false;
            return;
        }
        Push(KeyEvent(key));
        m_repeating = RepeatingKey(key) && m_repeatRate > 0;
        m_repeatCode = code;
        m_repeatKey = key;
        m_nextRepeat = NowMs() + std::max(0, m_repeatDelay);
    }

    static void Global(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
        auto* o = static_cast<LayerOverlay*>(data);
        if (o->m_outputs.Global(reg, name, iface, version)) return;
        if (std::strcmp(iface, wl_compositor_interface.name) == 0) {
            o->m_compositor = static_cast<wl_compositor*>(wl_registry_bind(reg, name, &wl_compositor_interface, std::min(version, 4u)));
        } else if (std::strcmp(iface, wl_shm_interface.name) == 0) {
            o->m_shm = static_cast<wl_shm*>(wl_registry_bind(reg, name, &wl_shm_interface, 1));
        } else if (std::strcmp(iface, zwlr_layer_shell_v1_interface.name) == 0) {
            o->m_shell = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(reg, name, &zwlr_layer_shell_v1_interface, std::min(version, 4u)));
        } else if (std::strcmp(iface, wp_viewporter_interface.name) == 0) {
            o->m_viewporter = static_cast<wp_viewporter*>(wl_registry_bind(reg, name, &wp_viewporter_interface, 1));
        } else if (std::strcmp(iface, wl_seat_interface.name) == 0 && !o->m_seat) {
            // The first seat: the user's (a compositor with several is rare, and tells none apart).
            o->m_seat = static_cast<wl_seat*>(wl_registry_bind(reg, name, &wl_seat_interface, std::min(version, 5u)));
            static const wl_seat_listener listener = {
                .capabilities = [](void* d, wl_seat*, uint32_t caps) { static_cast<LayerOverlay*>(d)->Capabilities(caps); },
                .name = [](void*, wl_seat*, const char*) {},
            };
            wl_seat_add_listener(o->m_seat, &listener, o);
        }
    }

    // An output of ours gone: the frozen picture no longer matches the screen.
    static void GlobalRemove(void* data, wl_registry*, uint32_t name) {
        auto* o = static_cast<LayerOverlay*>(data);
        for (const Surface& s : o->m_surfaces)
            if (s.outputName == name) o->Lose();
        o->m_outputs.Remove(name);
    }

    static void Configure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t w, uint32_t h) {
        auto* o = static_cast<LayerOverlay*>(data);
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        for (Surface& s : o->m_surfaces) {
            if (s.layer != layer) continue;
            // A later size of its own: the output changed its mode or scale under the frozen picture.
            if (s.configured && (int(w) != s.cw || int(h) != s.ch)) o->Lose();
            s.cw = int(w);
            s.ch = int(h);
            s.configured = true;
        }
    }

    static void Closed(void* data, zwlr_layer_surface_v1* layer) {
        auto* o = static_cast<LayerOverlay*>(data);
        for (Surface& s : o->m_surfaces)
            if (s.layer == layer) s.closed = true;
        o->Lose();
    }

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_compositor* m_compositor = nullptr;
    wl_shm* m_shm = nullptr;
    zwlr_layer_shell_v1* m_shell = nullptr;
    wp_viewporter* m_viewporter = nullptr;
    wl_seat* m_seat = nullptr;
    wl_pointer* m_pointer = nullptr;
    wl_keyboard* m_keyboard = nullptr;
    Outputs m_outputs;
    std::vector<Surface> m_surfaces;
    std::deque<OverlayEvent> m_events;
    bool m_lost = false;

    Surface* m_entered = nullptr;  // the surface under the pointer
    uint32_t m_enterSerial = 0;
    bool m_pointerKnown = false;
    int m_px = 0, m_py = 0;
    bool m_cross = false;  // the keys moved the pointer to (m_cx, m_cy)
    int m_cx = 0, m_cy = 0;
    wl_surface* m_cursorSurface = nullptr;
    wl_buffer* m_cursorBuffer = nullptr;
    Pool m_cursorPool;
    int m_cursorScale = 1;

    int m_shiftKeys = 0;  // Shift keys held, where the compositor sends no keymap
    xkb_context* m_xkb = nullptr;
    xkb_keymap* m_xkbKeymap = nullptr;
    xkb_state* m_xkbState = nullptr;
    int32_t m_repeatRate = 25, m_repeatDelay = 600;
    bool m_repeating = false;
    uint32_t m_repeatCode = 0;
    Key m_repeatKey = Key::Escape;
    int64_t m_nextRepeat = 0;
};

}  // namespace

std::unique_ptr<select::IOverlay> MakeLayerOverlay() { return std::make_unique<LayerOverlay>(); }

GrabStatus PickThroughLayerShell(IWindowSystem& system, ScreenCopy& copier, const PickRequest& request, Picked& out,
                                 select::WindowPlaces places, bool ownPixels) {
    if (!system.Connected()) return GrabStatus::Disconnected;
    if (!copier.Offers(zwlr_layer_shell_v1_interface.name)) return copier.Reached() ? GrabStatus::NoOverlay : GrabStatus::NoDisplay;
    if (places == select::WindowPlaces::Unknown && request.mode == PickMode::Window) return GrabStatus::NoWindowPick;
    const std::unique_ptr<select::IOverlay> overlay = MakeLayerOverlay();
    return select::PickWithOverlay(system, *overlay, request, out, places, ownPixels);
}

WindowId LayerShellPicker(ScreenCopy& copier) {
    return copier.Offers(zwlr_layer_shell_v1_interface.name) ? kPickerStandIn : 0;
}

}  // namespace vxplat::wayland
