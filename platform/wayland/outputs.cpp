/*
 * Binds the compositor's outputs and turns what it tells about them into monitors. The listeners
 * write each event straight into the Output passed as their data, so a caller needs a round trip
 * after binding before the values can be read. The logical box comes from xdg-output where its
 * manager is bound, else from wl_output's own geometry, mode and scale. Global and AddXdg pair the
 * two in whichever order the registry names them.
 */
#include "outputs.h"

#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace vxplat::wayland {

namespace {

using Output = Outputs::Output;

const zxdg_output_v1_listener kXdgOutputListener = {
    .logical_position =
        [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
            static_cast<Output*>(data)->logical.x = x;
            static_cast<Output*>(data)->logical.y = y;
            // A position alone sets this while the size is still 0; Monitors also asks for a
            // positive size, so a half-told output stays out.
            static_cast<Output*>(data)->described = true;
        },
    .logical_size =
        [](void* data, zxdg_output_v1*, int32_t w, int32_t h) {
            static_cast<Output*>(data)->logical.w = w;
            static_cast<Output*>(data)->logical.h = h;
            static_cast<Output*>(data)->described = true;
        },
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void* data, zxdg_output_v1*, const char* name) { static_cast<Output*>(data)->outputName = name ? name : ""; },
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

const wl_output_listener kOutputListener = {
    .geometry = [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
                   int32_t transform) {
        auto* o = static_cast<Output*>(data);
        o->transform = transform;
        // Without xdg-output the compositor's own place of the output stands for its logical one.
        if (!o->xdg) {
            o->logical.x = x;
            o->logical.y = y;
        }
    },
    .mode = [](void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
        if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
        auto* o = static_cast<Output*>(data);
        o->modeW = w;
        o->modeH = h;
    },
    .done = [](void* data, wl_output*) {
        auto* o = static_cast<Output*>(data);
        // Worked out at done, since the scale may arrive after the mode; until a current mode is
        // told there is nothing to divide.
        if (o->xdg || o->modeW <= 0) return;
        // No xdg-output: the logical size is the mode turned and divided by the scale.
        const bool turned = o->transform & 1;
        // A 3840x2160 mode with transform 1 and scale 2 gives 1080x1920.
        o->logical.w = (turned ? o->modeH : o->modeW) / std::max(1, o->intScale);
        o->logical.h = (turned ? o->modeW : o->modeH) / std::max(1, o->intScale);
        o->described = true;
    },
    .scale = [](void* data, wl_output*, int32_t factor) { static_cast<Output*>(data)->intScale = factor; },
#ifdef WL_OUTPUT_NAME_SINCE_VERSION
    .name = [](void* data, wl_output*, const char* name) {
        auto* o = static_cast<Output*>(data);
        if (o->outputName.empty() && name) o->outputName = name;  // xdg-output's name, when told, is the same
    },
    .description = [](void*, wl_output*, const char*) {},
#endif
};

}  // namespace

bool Outputs::Global(wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
    if (std::strcmp(iface, wl_output_interface.name) == 0) {
        auto o = std::make_unique<Output>();
        o->name = name;
#ifdef WL_OUTPUT_NAME_SINCE_VERSION
        const uint32_t v = std::min(version, 4u);
#else
        const uint32_t v = std::min(version, 3u);
#endif
        o->wl = static_cast<wl_output*>(wl_registry_bind(reg, name, &wl_output_interface, v));
        // The listener keeps this raw pointer. The Output is held by unique_ptr so that its
        // address stays the same when m_outputs grows.
        wl_output_add_listener(o->wl, &kOutputListener, o.get());
        AddXdg(*o);
        m_outputs.push_back(std::move(o));
        return true;
    }
    if (std::strcmp(iface, zxdg_output_manager_v1_interface.name) == 0) {
        m_manager = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(reg, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
        // Outputs named before the manager get their xdg-output here, later ones when they are
        // bound.
        for (auto& o : m_outputs) AddXdg(*o);
        return true;
    }
    return false;
}

void Outputs::Remove(uint32_t name) {
    for (auto it = m_outputs.begin(); it != m_outputs.end(); ++it) {
        if ((*it)->name != name) continue;
        if ((*it)->xdg) zxdg_output_v1_destroy((*it)->xdg);
        // The release request exists only from a certain wl_output version on; an older object can
        // only be dropped on the client's side.
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>((*it)->wl)) >= WL_OUTPUT_RELEASE_SINCE_VERSION) wl_output_release((*it)->wl);
        else wl_output_destroy((*it)->wl);
        // Both proxies are gone by now, so no listener can still reach the Output freed here. The
        // erase invalidates the iterator, hence the return.
        m_outputs.erase(it);
        return;
    }
}

void Outputs::Clear() {
    for (auto& o : m_outputs) {
        if (o->xdg) zxdg_output_v1_destroy(o->xdg);
        if (o->wl) wl_output_destroy(o->wl);
    }
    m_outputs.clear();
    if (m_manager) zxdg_output_manager_v1_destroy(m_manager);
    m_manager = nullptr;
}

void Outputs::AddXdg(Output& o) {
    if (!m_manager || o.xdg) return;
    o.xdg = zxdg_output_manager_v1_get_xdg_output(m_manager, o.wl);
    zxdg_output_v1_add_listener(o.xdg, &kXdgOutputListener, &o);
}

double Outputs::ScaleOf(const Output& o) {
    // A 2560x1440 mode turned by 90 degrees is 1440 wide; over a logical width of 1152 that gives
    // 1.25, which a whole-number scale could not tell.
    const int deviceW = (o.transform & 1) ? o.modeH : o.modeW;
    if (deviceW > 0 && o.logical.w > 0) return double(deviceW) / o.logical.w;
    return std::max(1, o.intScale);
}

std::vector<Monitor> Outputs::Monitors() const {
    std::vector<Monitor> out;
    for (auto& o : m_outputs) {
        if (!o->described || o->logical.w <= 0 || o->logical.h <= 0) continue;
        Monitor m;
        m.name = o->outputName;
        // Right and bottom are exclusive: an output at x 1920, 1280 wide, spans 1920 to 3200.
        m.area = {o->logical.x, o->logical.y, o->logical.x + o->logical.w, o->logical.y + o->logical.h};
        m.scale = ScaleOf(*o);
        out.push_back(std::move(m));
    }
    return out;
}

bool Outputs::StillStanding(const std::vector<Monitor>& listed, const std::vector<Monitor>& now, const LayoutBox& area) {
    for (const Monitor& was : listed) {
        const Rect& b = was.area;
        // Boxes that only touch do not overlap: an area from 0 to 1920 skips a monitor whose left
        // is 1920. A monitor that is only in the new list is not looked at.
        if (std::max(b.left, area.x) >= std::min(b.right, area.x + area.w) || std::max(b.top, area.y) >= std::min(b.bottom, area.y + area.h))
            continue;
        bool same = false;
        for (const Monitor& is : now)
            same = same || (is.name == was.name && is.area.left == b.left && is.area.top == b.top && is.area.right == b.right &&
                            is.area.bottom == b.bottom && std::fabs(is.scale - was.scale) < 1e-6);
        if (!same) return false;
    }
    return true;
}

}  // namespace vxplat::wayland
