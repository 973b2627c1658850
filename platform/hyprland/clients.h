// Hyprland's replies to j/clients and j/monitors as plain lists, and the order that stands for
// stacking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxplat::hyprland {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    bool operator==(const Box&) const = default;
};

struct Client {
    uint64_t address = 0;     // the window's address, Hyprland's id for it in every dispatcher
    uint32_t pid = 0;
    std::string title;
    std::string cls;
    Box box;                  // `at` and `size`: the program's surface, the border drawn around it
    int64_t workspace = 0;    // negative ids are scratchpad workspaces
    int64_t monitor = -1;
    bool floating = false;
    bool hidden = false;      // a group's tab that is not shown
    bool mapped = true;
    bool xwayland = false;
    int fullscreen = 0;       // 0 none, 1 maximised, 2 fullscreen (Hyprland's own numbers)
    int64_t focusHistory = 0; // 0 is the window focused last
};

struct Monitor {
    int64_t id = -1;
    std::string name;
    Box logical;              // its place in the layout (device pixels divided by the scale)
    double scale = 1;
    int reserved[4] = {};     // left, top, right, bottom: bars and panels
    int64_t activeWorkspace = 0, scratchWorkspace = 0;  // the scratchpad shown over it, 0 when none
    bool focused = false;
    Box WorkArea() const {
        return {logical.x + reserved[0], logical.y + reserved[1], logical.w - reserved[0] - reserved[2],
                logical.h - reserved[1] - reserved[3]};
    }
};

// False when `json` is not such a reply of Hyprland's.
bool ParseClients(std::string_view json, std::vector<Client>& out);
bool ParseMonitors(std::string_view json, std::vector<Monitor>& out);

// Whether the window is on a workspace a monitor shows and not a hidden tab of a group.
bool Shown(const Client& c, const std::vector<Monitor>& monitors);

// The windows topmost first as far as Hyprland tells: the shown ones first (the focused monitor's
// before the others'), fullscreen above floating above tiled, and within each the most recently
// focused first; unmapped windows are left out.
std::vector<Client> StackingOrder(std::vector<Client> clients, const std::vector<Monitor>& monitors);

// An address as Hyprland writes it ("0x" and lower-case hexadecimal, no leading zeros).
std::string AddressText(uint64_t address);

}  // namespace vxplat::hyprland
