// The compositor's outputs and their places in the layout (xdg-output), kept by a client that
// binds them from its registry: the screen copy (sway and the other wlroots compositors) and the
// window list (KWin). Each output's name, its logical box, its mode and scale, as the compositor
// last described them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

struct wl_output;
struct wl_registry;
struct zxdg_output_v1;
struct zxdg_output_manager_v1;

namespace vxplat::wayland {

struct LayoutBox {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const LayoutBox&) const = default;
};

class Outputs {
public:
    struct Output {
        wl_output* wl = nullptr;
        zxdg_output_v1* xdg = nullptr;
        LayoutBox logical;
        uint32_t name = 0;       // the registry's name, to notice its removal
        std::string outputName;  // the compositor's name of it ("HEADLESS-1", "DP-2"): xdg-output's, else wl_output's
        int32_t modeW = 0, modeH = 0;  // the current mode in device pixels (0 until told)
        int32_t intScale = 1;          // wl_output's whole-number scale
        int32_t transform = 0;         // wl_output's transform (odd ones turn the mode by 90 degrees)
        bool described = false;        // xdg-output (or wl_output without it) has told its place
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

    // The outputs as monitors of the platform interface: name, logical box and the device pixels
    // per layout pixel (the mode's width over the logical width, so that a fractional scale of
    // sway's counts; wl_output's whole-number scale where the mode is unknown). Outputs not yet
    // described, or of no size, are left out.
    std::vector<Monitor> Monitors() const;
    static double ScaleOf(const Output& o);
    // Whether every monitor of `listed` that lies (partly) in `area` is in `now` as it was: the same
    // name, box and scale. A screen grab of an area chosen from a list fails (ScreenGone) otherwise.
    static bool StillStanding(const std::vector<Monitor>& listed, const std::vector<Monitor>& now, const LayoutBox& area);

private:
    void AddXdg(Output& o);

    zxdg_output_manager_v1* m_manager = nullptr;
    std::vector<std::unique_ptr<Output>> m_outputs;
};

}  // namespace vxplat::wayland
