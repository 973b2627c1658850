// Hyprland's replies come from another process: its clients and monitors, read from any bytes, are
// ordered without a crash or a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/hyprland/clients.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t cut = all.find('\0');
    const std::string_view monitors = cut == std::string_view::npos ? std::string_view() : all.substr(0, cut);
    const std::string_view clients = cut == std::string_view::npos ? all : all.substr(cut + 1);
    std::vector<vxplat::hyprland::Monitor> m;
    std::vector<vxplat::hyprland::Client> c;
    vxplat::hyprland::ParseMonitors(monitors, m);
    if (vxplat::hyprland::ParseClients(clients, c)) {
        for (const auto& client : c) vxplat::hyprland::Shown(client, m);
        vxplat::hyprland::StackingOrder(c, m);
    }
    return 0;
}
