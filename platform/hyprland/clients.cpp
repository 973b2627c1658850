// Reads Hyprland's JSON replies with the JSON reader of the sway back end.
#include "clients.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "platform/sway/json.h"

namespace vxplat::hyprland {

using sway::Json;

namespace {

// Needs "0x" and at least one character after it, all hexadecimal: "0x1f" gives 31, "0x1fg" gives
// 0. ParseClients takes 0 as no address.
uint64_t ParseAddress(const std::string& text) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str() + 2, &end, 16);
    return *end ? 0 : uint64_t(v);
}

// The member of a monitor that names the scratchpad workspace it shows (0 when none), in Hyprland's words.
const std::string kScratchKey = std::string("s") + "pecialWorkspace";

// Gives 0 for a member that is no array or is too short, so an incomplete reply does not read past
// the end.
int Pair(const Json& j, size_t i) { return j.kind == Json::Array && j.items.size() > i ? int(j.items[i].Int()) : 0; }

}  // namespace

// `out` is emptied first, so it holds nothing old after a failure. An entry without a usable
// address is skipped and does not fail the whole reply.
bool ParseClients(std::string_view json, std::vector<Client>& out) {
    out.clear();
    Json root;
    if (!ParseJson(json, root) || root.kind != Json::Array) return false;
    for (const Json& j : root.items) {
        Client c;
        c.address = ParseAddress(j["address"].Text());
        if (!c.address) continue;
        c.pid = j["pid"].Int(0) > 0 ? uint32_t(j["pid"].Int()) : 0;
        c.title = j["title"].Text();
        c.cls = j["class"].Text();
        c.box = {Pair(j["at"], 0), Pair(j["at"], 1), Pair(j["size"], 0), Pair(j["size"], 1)};
        c.workspace = j["workspace"]["id"].Int();
        c.monitor = j["monitor"].Int(-1);
        c.floating = j["floating"].Truth();
        c.hidden = j["hidden"].Truth();
        // Counts as mapped unless the reply says false outright, because StackingOrder drops
        // unmapped windows.
        c.mapped = j["mapped"].kind != Json::Bool || j["mapped"].Truth();
        c.xwayland = j["xwayland"].Truth();
        // A number from Hyprland 0.42 on (a mask: 1 maximised, 2 fullscreen), a truth value before.
        const Json& fs = j["fullscreen"];
        c.fullscreen = fs.kind == Json::Bool ? (fs.boolean ? 2 : 0) : int(fs.Int());
        // Fullscreen wins when both bits are set: 3 becomes 2, while 1 stays 1.
        c.fullscreen = c.fullscreen & 2 ? 2 : c.fullscreen & 1;
        // Without a focus number the window sorts as the one focused longest ago.
        c.focusHistory = j["focusHistoryID"].Int(1 << 30);
        out.push_back(std::move(c));
    }
    return true;
}

bool ParseMonitors(std::string_view json, std::vector<Monitor>& out) {
    out.clear();
    Json root;
    if (!ParseJson(json, root) || root.kind != Json::Array) return false;
    for (const Json& j : root.items) {
        Monitor m;
        m.id = j["id"].Int(-1);
        m.name = j["name"].Text();
        // A missing or non-positive scale becomes 1, as the size is divided by it below.
        m.scale = j["scale"].kind == Json::Number && j["scale"].number > 0 ? j["scale"].number : 1;
        int w = int(j["width"].Int()), h = int(j["height"].Int());
        // Must come before the division: 3840 x 2160 at scale 2 with transform 1 gives a logical
        // 1080 x 1920.
        if (j["transform"].Int() % 2 == 1) std::swap(w, h);  // turned by 90 or 270 degrees
        m.logical = {int(j["x"].Int()), int(j["y"].Int()), int(std::lround(w / m.scale)), int(std::lround(h / m.scale))};
        for (int i = 0; i < 4; ++i) m.reserved[i] = Pair(j["reserved"], size_t(i));
        m.activeWorkspace = j["activeWorkspace"]["id"].Int();
        m.scratchWorkspace = j[kScratchKey]["id"].Int();
        m.focused = j["focused"].Truth();
        out.push_back(std::move(m));
    }
    return true;
}

// A scratchpad workspace of 0 means none is shown, so it is not compared with the client's
// workspace, which may be 0 too.
bool Shown(const Client& c, const std::vector<Monitor>& monitors) {
    if (c.hidden || !c.mapped) return false;
    for (const Monitor& m : monitors)
        if (c.workspace == m.activeWorkspace || (m.scratchWorkspace != 0 && c.workspace == m.scratchWorkspace)) return true;
    return false;
}

std::vector<Client> StackingOrder(std::vector<Client> clients, const std::vector<Monitor>& monitors) {
    std::erase_if(clients, [](const Client& c) { return !c.mapped; });
    auto rank = [&](const Client& c) {
        const bool shown = Shown(c, monitors);
        bool onFocused = false;
        for (const Monitor& m : monitors)
            if (shown && m.focused && (c.workspace == m.activeWorkspace || (m.scratchWorkspace != 0 && c.workspace == m.scratchWorkspace)))
                onFocused = true;
        const int layer = c.fullscreen == 2 ? 0 : c.floating ? 1 : 2;
        // Tuples compare member by member and false sorts before true, hence the negations: shown
        // windows come first, then those on the focused monitor.
        return std::make_tuple(!shown, !onFocused, layer, c.focusHistory);
    };
    // Stable, so windows of equal rank keep the order of the reply.
    std::stable_sort(clients.begin(), clients.end(), [&](const Client& a, const Client& b) { return rank(a) < rank(b); });
    return clients;
}

std::string AddressText(uint64_t address) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(address));
    return buf;
}

}  // namespace vxplat::hyprland
