// The compositor's outputs and their places in the layout (xdg-output), kept by a client that
// binds them from its registry: the screen copy (sway) and the window list (KWin).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct wl_output;
struct wl_registry;
struct zxdg_output_v1;
struct zxdg_output_manager_v1;

namespace vxplat::wayland {

struct LayoutBox {
    int x = 0, y = 0, w = 0, h = 0;
};

class Outputs {
public:
    struct Output {
        wl_output* wl = nullptr;
        zxdg_output_v1* xdg = nullptr;
        LayoutBox logical;
        uint32_t name = 0;  // the registry's name, to notice its removal
    };

    Outputs() = default;
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;
    ~Outputs() { Clear(); }

    // Binds a registry global if it is an output or the xdg-output manager; false for any other.
    bool Global(wl_registry* reg, uint32_t name, const char* iface, uint32_t version);
    // An output the registry removed.
    void Remove(uint32_t name);
    // Destroys every output and the manager (before the connection goes).
    void Clear();
    const std::vector<std::unique_ptr<Output>>& All() const { return m_outputs; }

private:
    void AddXdg(Output& o);

    zxdg_output_manager_v1* m_manager = nullptr;
    std::vector<std::unique_ptr<Output>> m_outputs;
};

}  // namespace vxplat::wayland
