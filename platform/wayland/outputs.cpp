#include "outputs.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace vxplat::wayland {

namespace {

const zxdg_output_v1_listener kXdgOutputListener = {
    .logical_position =
        [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
            static_cast<Outputs::Output*>(data)->logical.x = x;
            static_cast<Outputs::Output*>(data)->logical.y = y;
        },
    .logical_size =
        [](void* data, zxdg_output_v1*, int32_t w, int32_t h) {
            static_cast<Outputs::Output*>(data)->logical.w = w;
            static_cast<Outputs::Output*>(data)->logical.h = h;
        },
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void*, zxdg_output_v1*, const char*) {},
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

}  // namespace

bool Outputs::Global(wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
    if (std::strcmp(iface, wl_output_interface.name) == 0) {
        auto o = std::make_unique<Output>();
        o->name = name;
        o->wl = static_cast<wl_output*>(wl_registry_bind(reg, name, &wl_output_interface, 1));
        AddXdg(*o);
        m_outputs.push_back(std::move(o));
        return true;
    }
    if (std::strcmp(iface, zxdg_output_manager_v1_interface.name) == 0) {
        m_manager = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(reg, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
        for (auto& o : m_outputs) AddXdg(*o);
        return true;
    }
    return false;
}

void Outputs::Remove(uint32_t name) {
    for (auto it = m_outputs.begin(); it != m_outputs.end(); ++it) {
        if ((*it)->name != name) continue;
        if ((*it)->xdg) zxdg_output_v1_destroy((*it)->xdg);
        wl_output_destroy((*it)->wl);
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

}  // namespace vxplat::wayland
