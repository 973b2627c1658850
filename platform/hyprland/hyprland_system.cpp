// Hyprland's desktop behind the platform interface. Hyprland tells each window's surface rectangle
// (`at`, `size`) and draws its border outside it, general:border_size wide: the window as seen is
// that rectangle grown by the border. It has no minimised state; its maximised state is fullscreen
// mode 1, reported as maximised and left as it is. It places tiled windows itself (only a floating
// one moves to the corner). Dispatchers are sent in the form the running Hyprland takes: the
// hyprlang form ("focuswindow address:0x...") and, where Hyprland runs a Lua configuration (0.55
// on), the Lua form ("hl.dsp.focus({ window = ... })").
#include "hyprland_system.h"

#include <cstdio>

#include "clients.h"
#include "ipc.h"
#include "platform/sway/json.h"
#include "platform/wayland/screencopy_system.h"

namespace vxplat::hyprland {

namespace {

// The clients and monitors of one reading.
struct Desk {
    std::vector<Client> clients;  // topmost first
    std::vector<Monitor> monitors;
};

class HyprlandSystem final : public wayland::ScreenCopySystem {
public:
    explicit HyprlandSystem(std::string path) : ScreenCopySystem("Hyprland", Walk::Afresh), m_ipc(std::move(path)) {}

    bool Open() {
        std::string reply;
        if (!m_ipc.Request("j/version", reply) || reply.empty()) return false;
        ReadBorder();
        return true;
    }

    void ActivateWindow(WindowId w) override {
        // Focusing a window on another workspace switches to that workspace (a scratchpad one is shown).
        if (!Dispatch("focuswindow " + Selector(w), "hl.dsp.focus({ window = \"" + Selector(w) + "\" })")) return;
        WaitFor([&] {
            WindowRecord r;
            return !Find(w, r, false) || (r.shown && ActiveAddress() == w);
        }, 500);
    }

    // Restore and maximise are left alone: Hyprland has no minimised state, and its maximised one
    // (fullscreen mode 1) is grabbed as it stands.
    void ShowWindow(WindowId, int) override {}

    void MoveToTopLeft(WindowId w) override {
        Client c;
        if (!Native(w, c)) return;
        if (c.floating && c.fullscreen == 0) {
            const Box area = WorkAreaOf(c);
            // The surface goes inside the border: the frame's corner is the work area's.
            const int x = area.x + m_border, y = area.y + m_border;
            if (!(c.box.x == x && c.box.y == y)) {
                const Box before = c.box;
                const std::string xy = std::to_string(x) + " " + std::to_string(y);
                if (Dispatch("movewindowpixel exact " + xy + "," + Selector(w),
                             "hl.dsp.window.move({ x = " + std::to_string(x) + ", y = " + std::to_string(y) + ", window = \"" +
                                 Selector(w) + "\" })"))
                    WaitFor([&] { return !Native(w, c) || !(c.box == before); }, 500);
            }
        }
        ActivateWindow(w);  // raises a floating window above the others
    }

    void MaximizedSize(WindowId w, int& cx, int& cy) override {
        Client c;
        cx = cy = 0;
        if (!Native(w, c)) return;
        const Box area = WorkAreaOf(c);
        cx = area.w + 4;
        cy = area.h + 4;
    }

    bool Connected() override { return !m_ipc.Gone(); }

    WindowId GetActiveWindow() override { return ActiveAddress(); }

    // The screen copy composes an area over several outputs (their names are Hyprland's monitor names).
    GrabStatus GrabScreen(const Rect& area, Grab& out) override {
        if (m_ipc.Gone()) return GrabStatus::Disconnected;
        if (area.right <= area.left || area.bottom <= area.top) return GrabStatus::TooLarge;
        const GrabStatus st = m_copier.GrabScreen({area.left, area.top, area.right - area.left, area.bottom - area.top}, out);
        Drop();
        return st;
    }

    // Windows come from the screen copy, which is opaque; Hyprland's shadow lies on the screen
    // under the window.
    std::string WhyNoAlpha() override { return "Vantix takes Hyprland's windows from its screen copy, which holds no transparency"; }
    std::string WhyNoShadow() override { return "Hyprland's shadow is painted onto the screen under the window, not handed out apart"; }

    // Hyprland's own form, as hyprctl prints it; ParseWindowId's 0x... reads it back.
    std::string WindowIdText(WindowId w) override { return AddressText(w); }

    // Our own windows are XWayland windows; Hyprland does not tell their X ids, so they are known
    // by process and title instead: the one window of this process that is shown and focused last.
    WindowId FromToolkitWindow(uint64_t) override { return OwnWindow(); }

private:
    static Rect ToRect(const Box& b) { return {b.x, b.y, b.right(), b.bottom()}; }
    static std::string Selector(WindowId w) { return "address:" + AddressText(w); }

    Box Frame(const Client& c) const {
        return {c.box.x - m_border, c.box.y - m_border, c.box.w + 2 * m_border, c.box.h + 2 * m_border};
    }

    void ReadBorder() {
        std::string reply;
        sway::Json j;
        if (m_ipc.Request("j/getoption general:border_size", reply) && sway::ParseJson(reply, j)) {
            for (const char* key : {"int", "value", "float"})
                if (j[key].kind == sway::Json::Number) {
                    m_border = int(j[key].Int());
                    return;
                }
        }
        // Not told (an older or newer reply): Hyprland's own default.
        m_border = 1;
    }

    Box WorkAreaOf(const Client& c) {
        Now();
        for (const Monitor& m : m_desk.monitors)
            if (m.id == c.monitor) return m.WorkArea();
        return m_desk.monitors.empty() ? Box{} : m_desk.monitors.front().WorkArea();
    }

    WindowId ActiveAddress() {
        std::string reply;
        sway::Json j;
        if (!m_ipc.Request("j/activewindow", reply) || !sway::ParseJson(reply, j)) return 0;
        const std::string& a = j["address"].Text();
        return a.size() > 2 ? IWindowSystem::ParseWindowId(a) : 0;
    }

    // The clients as records; the clients and monitors are kept for Hyprland's own actions. The
    // window as seen is the surface grown by the border; fullscreen mode 1 is maximised; a window
    // on a workspace no monitor shows, or a group's hidden tab, is not on the screen.
    bool Read(std::vector<WindowRecord>& out) override {
        std::string clients, monitors;
        out.clear();
        m_desk = {};
        if (!m_ipc.Request("j/monitors", monitors) || !ParseMonitors(monitors, m_desk.monitors) ||
            !m_ipc.Request("j/clients", clients) || !ParseClients(clients, m_desk.clients)) {
            m_desk = {};
            return false;
        }
        m_desk.clients = StackingOrder(std::move(m_desk.clients), m_desk.monitors);
        for (const Client& c : m_desk.clients)
            out.push_back({WindowId(c.address), c.pid, c.title, ToRect(Frame(c)), ToRect(c.box),
                           c.fullscreen == 1 ? kShowMaximized : kShowNormal, Shown(c, m_desk.monitors), false});
        return true;
    }

    // The window `w` as Hyprland has it now, with what only Hyprland tells.
    bool Native(WindowId w, Client& c) {
        Now();
        return FindIn(m_desk.clients, c, [&](const Client& x) { return WindowId(x.address) == w; });
    }

    // Sends a dispatcher in the form this Hyprland took last (the hyprlang form first); true when
    // Hyprland answers "ok".
    bool Dispatch(const std::string& legacy, const std::string& lua) {
        Drop();
        std::string reply;
        const std::string* forms[2] = {&legacy, &lua};
        if (m_luaFirst) std::swap(forms[0], forms[1]);
        for (int i = 0; i < 2; ++i) {
            if (!m_ipc.Request("dispatch " + *forms[i], reply)) return false;
            if (reply == "ok" || reply == "ok\n") {
                m_luaFirst = forms[i] == &lua;
                return true;
            }
        }
        return false;
    }

    Ipc m_ipc;
    int m_border = 1;
    bool m_luaFirst = false;
    Desk m_desk;  // Hyprland's own clients and monitors of the last reading
};

}  // namespace

std::unique_ptr<IWindowSystem> MakeHyprlandSystem() {
    const std::string path = SocketPath();
    if (path.empty()) return nullptr;
    auto s = std::make_unique<HyprlandSystem>(path);
    if (!s->Open()) return nullptr;
    return s;
}

}  // namespace vxplat::hyprland
