// Hyprland's desktop behind the platform interface. Hyprland tells each window's surface rectangle
// (`at`, `size`) and draws its border outside it, general:border_size wide: the window as seen is
// that rectangle grown by the border. It has no minimised state; its maximised state is fullscreen
// mode 1, reported as maximised and left as it is. It places tiled windows itself (only a floating
// one moves to the corner). Dispatchers are sent in the form the running Hyprland takes: the
// hyprlang form ("focuswindow address:0x...") and, where Hyprland runs a Lua configuration (0.55
// on), the Lua form ("hl.dsp.focus({ window = ... })").
#include "hyprland_system.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <source_location>
#include <thread>

#include "clients.h"
#include "ipc.h"
#include "platform/poll_wait.h"
#include "platform/procfs.h"
#include "platform/procfs_system.h"
#include "platform/sway/json.h"
#include "platform/wayland/layer_overlay.h"
#include "platform/wayland/screencopy.h"

namespace vxplat::hyprland {

namespace {

// A reading of clients and monitors serves the calls of one moment (as on sway).

struct Desk {
    std::vector<Client> clients;  // topmost first
    std::vector<Monitor> monitors;
};

class HyprlandSystem final : public ProcfsSystem {
public:
    explicit HyprlandSystem(std::string path) : m_ipc(std::move(path)) {}

    bool Open() {
        std::string reply;
        if (!m_ipc.Request("j/version", reply) || reply.empty()) return false;
        ReadBorder();
        return true;
    }

    void EnumWindows(const std::function<bool(WindowId)>& callback) override {
        if (!m_snapshotTaken) {
            if (!Read(m_snapshot)) m_snapshot = {};
            m_snapshotTaken = true;
        }
        const std::vector<Client> order = m_snapshot.clients;
        for (const Client& c : order)
            if (!callback(WindowId(c.address))) break;
    }
    void ForgetSnapshot() override { m_snapshotTaken = false; }

    uint32_t GetWindowStyle(WindowId w) override {
        Client c;
        return Find(w, c, true) ? kStyleVisible : 0;
    }
    ProcessId GetWindowProcessId(WindowId w) override {
        Client c;
        return Find(w, c, true) ? c.pid : 0;
    }
    std::string GetWindowText(WindowId w) override {
        Client c;
        if (!Find(w, c, true)) return {};
        return ListTitle(c.title);
    }
    bool IsWindow(WindowId w) override {
        Client c;
        return Find(w, c, false);
    }

    bool GetWindowPlacement(WindowId w, WindowPlacement& p) override {
        Client c;
        if (!Find(w, c, false)) return false;
        p.showCmd = c.fullscreen == 1 ? kShowMaximized : kShowNormal;
        p.normalPosition = ToRect(Frame(c));
        return true;
    }

    void ActivateWindow(WindowId w) override {
        // Focusing a window on another workspace switches to that workspace (a scratchpad one is shown).
        if (!Dispatch("focuswindow " + Selector(w), "hl.dsp.focus({ window = \"" + Selector(w) + "\" })")) return;
        WaitFor([&] {
            Client c;
            return !Find(w, c, false) || (Now().clients.size() && Shown(c, Now().monitors) && ActiveAddress() == w);
        }, 500);
    }

    // Restore and maximise are left alone: Hyprland has no minimised state, and its maximised one
    // (fullscreen mode 1) is grabbed as it stands.
    void ShowWindow(WindowId, int) override {}

    void MoveToTopLeft(WindowId w) override {
        Client c;
        if (!Find(w, c, false)) return;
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
                    WaitFor([&] { return !Find(w, c, false) || !(c.box == before); }, 500);
            }
        }
        ActivateWindow(w);  // raises a floating window above the others
    }

    void MaximizedSize(WindowId w, int& cx, int& cy) override {
        Client c;
        cx = cy = 0;
        if (!Find(w, c, false)) return;
        const Box area = WorkAreaOf(c);
        cx = area.w + 4;
        cy = area.h + 4;
    }

    void WaitHidden(WindowId w, uint32_t timeoutMs) override {
        if (!w) return;
        WaitFor([&] {
            Client c;
            return !Find(w, c, false) || !Shown(c, Now().monitors);
        }, timeoutMs);
    }

    GrabStatus GrabWindow(WindowId w, int width, int height, Grab& out) override {
        if (m_ipc.Gone()) return GrabStatus::Disconnected;
        if (width <= 0 || height <= 0) return GrabStatus::TooLarge;
        Client c;
        if (!Find(w, c, false)) return Missing();
        const Box f = Frame(c);
        return Copy(w, {f.x, f.y, width, height}, out);
    }

    bool Connected() override { return !m_ipc.Gone(); }

    WindowId GetActiveWindow() override { return ActiveAddress(); }

    bool GetWindowRects(WindowId w, Rect& visible, Rect& client) override {
        Client c;
        if (!Find(w, c, false)) return false;
        visible = ToRect(Frame(c));
        client = ToRect(c.box);
        return true;
    }

    GrabStatus GrabArea(WindowId w, const Rect& area, Grab& out) override {
        if (m_ipc.Gone()) return GrabStatus::Disconnected;
        if (area.right <= area.left || area.bottom <= area.top) return GrabStatus::TooLarge;
        if (!IsWindow(w)) return Missing();
        return Copy(w, {area.left, area.top, area.right - area.left, area.bottom - area.top}, out);
    }

    // The outputs as every client sees them (their names are Hyprland's monitor names); the screen
    // copy composes an area over several of them.
    std::vector<vxplat::Monitor> Monitors() override { return m_copier.Monitors(); }

    GrabStatus GrabScreen(const Rect& area, Grab& out) override {
        if (m_ipc.Gone()) return GrabStatus::Disconnected;
        if (area.right <= area.left || area.bottom <= area.top) return GrabStatus::TooLarge;
        const GrabStatus st = m_copier.GrabScreen({area.left, area.top, area.right - area.left, area.bottom - area.top}, out);
        m_now.Drop();
        return st;
    }

    // Pointing through a layer-shell overlay over the screen copy, the windows from the client list.
    GrabStatus PickOnScreen(const PickRequest& request, Picked& out) override {
        const GrabStatus st = wayland::PickThroughLayerShell(*this, m_copier, request, out);
        m_now.Drop();
        return st;
    }
    WindowId PickerWindow() override { return wayland::LayerShellPicker(m_copier); }

    // Windows come from the screen copy, which is opaque; Hyprland's shadow lies on the screen
    // under the window. The copy paints the pointer where asked (overlay_cursor).
    std::string WhyNoAlpha() override { return "Vantix takes Hyprland's windows from its screen copy, which holds no transparency"; }
    std::string WhyNoShadow() override { return "Hyprland's shadow is painted onto the screen under the window, not handed out apart"; }
    bool PaintsPointer() override { return m_copier.Offers("zwlr_screencopy_manager_v1"); }
    void PaintPointer(bool on) override { m_copier.PaintPointer(on); }
    // A window on a workspace no monitor shows, or a group's hidden tab, is not on the screen.
    bool OnCurrentDesktop(WindowId w) override {
        Client c;
        if (!Find(w, c, true)) return true;
        return Shown(c, m_snapshotTaken ? m_snapshot.monitors : Now().monitors);
    }

    std::string GetProcessName(ProcessId pid) override { return procfs::ProcessName(pid); }
    void Sleep(uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        m_now.Drop();
    }

    // Hyprland's own form, as hyprctl prints it; ParseWindowId's 0x... reads it back.
    std::string WindowIdText(WindowId w) override { return AddressText(w); }

    // Our own windows are XWayland windows; Hyprland does not tell their X ids, so they are known
    // by process and title instead: the one window of this process that is shown and focused last.
    WindowId FromToolkitWindow(uint64_t) override {
        for (const Client& c : Now().clients)
            if (c.pid == uint32_t(::getpid())) return WindowId(c.address);
        return 0;
    }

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
        const Desk& d = Now();
        for (const Monitor& m : d.monitors)
            if (m.id == c.monitor) return m.WorkArea();
        return d.monitors.empty() ? Box{} : d.monitors.front().WorkArea();
    }

    WindowId ActiveAddress() {
        std::string reply;
        sway::Json j;
        if (!m_ipc.Request("j/activewindow", reply) || !sway::ParseJson(reply, j)) return 0;
        const std::string& a = j["address"].Text();
        return a.size() > 2 ? IWindowSystem::ParseWindowId(a) : 0;
    }

    bool Read(Desk& d) {
        std::string clients, monitors;
        if (!m_ipc.Request("j/monitors", monitors) || !ParseMonitors(monitors, d.monitors)) return false;
        if (!m_ipc.Request("j/clients", clients) || !ParseClients(clients, d.clients)) return false;
        d.clients = StackingOrder(std::move(d.clients), d.monitors);
        return true;
    }

    const Desk& Now() {
        return m_now.Get([&](Desk& v) { return Read(v); });
    }

    template <class Done>
    bool WaitFor(Done done, double timeoutMs, std::source_location at = std::source_location::current()) {
        return PollAfresh("Hyprland", m_now, done, timeoutMs, at);
    }

    bool Find(WindowId w, Client& c, bool fromSnapshot) {
        return FindIn(fromSnapshot && m_snapshotTaken ? m_snapshot.clients : Now().clients, c, [&](const Client& x) { return WindowId(x.address) == w; });
    }

    // Sends a dispatcher in the form this Hyprland took last (the hyprlang form first); true when
    // Hyprland answers "ok".
    bool Dispatch(const std::string& legacy, const std::string& lua) {
        m_now.Drop();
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

    GrabStatus Missing() { return m_ipc.Gone() ? GrabStatus::Disconnected : GrabStatus::WindowGone; }

    GrabStatus Copy(WindowId w, const wayland::LayoutBox& box, Grab& out) {
        const GrabStatus st = m_copier.Grab(box, out);
        m_now.Drop();
        if (st != GrabStatus::Ok) return st;
        // The copy succeeds even when the window has gone meanwhile.
        if (IsWindow(w)) return GrabStatus::Ok;
        return Missing();
    }

    Ipc m_ipc;
    int m_border = 1;
    bool m_luaFirst = false;
    wayland::ScreenCopy m_copier;
    Desk m_snapshot;
    bool m_snapshotTaken = false;
    Moment<Desk> m_now;  // what the compositor told last (see Moment)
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
