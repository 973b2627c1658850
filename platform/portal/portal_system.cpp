// The portal back end. A stand-in is chosen through ChooseWindow, which runs the whole portal
// conversation and keeps the picture; the capture's other steps then work on that picture: the
// window's place is its own size at the origin, and the actions the portal does not allow (raise,
// restore, move) do nothing.
#include "portal_system.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/held_picture.h"
#include "platform/portal/display_config.h"
#include "platform/portal/pipewire_frame.h"
#include "platform/portal/restore_token.h"
#include "platform/portal/screencast.h"
#include "platform/portal/screenshot.h"
#include "platform/wayland/outputs.h"
#include "platform/wayland/shm_pixels.h"

namespace vxplat::portal {

namespace {

constexpr uint32_t kChooserTimeoutMs = 10 * 60 * 1000;  // the user's time to decide
constexpr uint32_t kFrameTimeoutMs = 5000;

GrabStatus FromCast(CastStatus s) {
    switch (s) {
    case CastStatus::Ok: return GrabStatus::Ok;
    case CastStatus::Cancelled: return GrabStatus::Cancelled;
    case CastStatus::NoBus: return GrabStatus::NoSessionBus;
    case CastStatus::NoPortal: return GrabStatus::NoPortal;
    case CastStatus::NoWindowSource: return GrabStatus::NoWindowSource;
    case CastStatus::Refused:
    case CastStatus::NoAnswer: return GrabStatus::PortalRefused;
    }
    return GrabStatus::PortalRefused;
}

GrabStatus FromFrame(FrameStatus s) {
    switch (s) {
    case FrameStatus::Ok: return GrabStatus::Ok;
    case FrameStatus::NoPipeWire: return GrabStatus::NoPipeWire;
    case FrameStatus::NoFrame: return GrabStatus::NoFrame;
    case FrameStatus::StreamGone: return GrabStatus::WindowGone;
    case FrameStatus::UnknownFormat: return GrabStatus::UnknownFormat;
    case FrameStatus::TooLarge: return GrabStatus::TooLarge;
    }
    return GrabStatus::NoFrame;
}

class PortalWindowSystem final : public IWindowSystem {
public:
    explicit PortalWindowSystem(std::unique_ptr<IWindowSystem> x) : m_own(std::move(x)), m_x(*m_own) {}

    bool EnumProcesses(uint32_t* ids, uint32_t bytes, uint32_t* got) override { return m_x.EnumProcesses(ids, bytes, got); }
    ProcessHandle OpenProcess(ProcessId pid) override { return m_x.OpenProcess(pid); }
    bool EnumProcessModules(ProcessHandle p, ModuleHandle* m, uint32_t bytes, uint32_t* needed) override {
        return m_x.EnumProcessModules(p, m, bytes, needed);
    }
    void CloseHandle(ProcessHandle p) override { m_x.CloseHandle(p); }
    void EnumWindows(const std::function<bool(WindowId)>& callback) override { m_x.EnumWindows(callback); }
    void ForgetSnapshot() override { m_x.ForgetSnapshot(); }
    uint32_t GetWindowStyle(WindowId w) override { return StandIn(w) ? kStyleVisible : m_x.GetWindowStyle(w); }
    ProcessId GetWindowProcessId(WindowId w) override { return StandIn(w) ? 0 : m_x.GetWindowProcessId(w); }
    std::string GetWindowText(WindowId w) override {
        if (w == kChooserStandIn) return "Choose a window on the desktop\xe2\x80\xa6";
        if (w == kLastSharedStandIn) return "The window shared last time";
        if (w == kPickedStandIn) return kPickedStandInText;
        return m_x.GetWindowText(w);
    }
    bool IsWindow(WindowId w) override { return StandIn(w) || m_x.IsWindow(w); }

    bool GetWindowPlacement(WindowId w, WindowPlacement& p) override {
        return StandIn(w) ? m_held.Placement(p) : m_x.GetWindowPlacement(w, p);
    }
    void ActivateWindow(WindowId w) override {
        if (!StandIn(w)) m_x.ActivateWindow(w);
    }
    void ShowWindow(WindowId w, int command) override {
        if (!StandIn(w)) m_x.ShowWindow(w, command);
    }
    void MoveToTopLeft(WindowId w) override {
        if (!StandIn(w)) m_x.MoveToTopLeft(w);
    }
    void MaximizedSize(WindowId w, int& cx, int& cy) override {
        if (!StandIn(w)) return m_x.MaximizedSize(w, cx, cy);
        m_held.MaximizedSize(cx, cy);
    }
    void WaitHidden(WindowId w, uint32_t ms) override { m_x.WaitHidden(w, ms); }
    GrabStatus GrabWindow(WindowId w, int width, int height, Grab& out) override {
        return StandIn(w) ? m_held.Part({0, 0, width, height}, out) : m_x.GrabWindow(w, width, height, out);
    }
    bool Connected() override { return m_x.Connected(); }
    // The desktop as the session names it, GNOME Shell with its version.
    std::string DesktopName() override {
        const char* d = std::getenv("XDG_CURRENT_DESKTOP");
        std::string name = d ? d : "";
        if (name.find("GNOME") != std::string::npos)
            if (const std::string v = ShellVersion(); !v.empty()) name = "GNOME Shell " + v;
        return name;
    }
    WindowId GetActiveWindow() override { return m_x.GetActiveWindow(); }
    bool GetWindowRects(WindowId w, Rect& visible, Rect& client) override {
        return StandIn(w) ? m_held.Rects(visible, client) : m_x.GetWindowRects(w, visible, client);
    }
    GrabStatus GrabArea(WindowId w, const Rect& area, Grab& out) override {
        return StandIn(w) ? m_held.Part(area, out) : m_x.GrabArea(w, area, out);
    }
    std::string GetProcessName(ProcessId pid) override { return m_x.GetProcessName(pid); }
    bool OnCurrentDesktop(WindowId w) override { return StandIn(w) || m_x.OnCurrentDesktop(w); }

    WindowId ChooserWindow() override { return kChooserStandIn; }
    WindowId LastSharedWindow() override { return LoadRestoreToken().empty() ? 0 : kLastSharedStandIn; }

    GrabStatus ChooseWindow(WindowId w) override {
        if (!StandIn(w)) return GrabStatus::Ok;
        // The window picked in the screenshot UI is held already.
        if (w == kPickedStandIn) return m_held.Held() ? GrabStatus::Ok : GrabStatus::WindowGone;
        m_held.Drop();
        // The chooser row always asks; the other row offers the portal the earlier choice.
        std::string token = w == kLastSharedStandIn ? LoadRestoreToken() : std::string();
        FrameResult frame;
        for (int attempt = 0;; ++attempt) {
            ScreenCastSession session;
            // Asked first: without PipeWire GNOME's portal never answers the request to start a stream.
            if (const CastStatus portal = session.Probe(); portal != CastStatus::Ok) return FromCast(portal);
            if (!PipeWireRunning()) return GrabStatus::NoPipeWire;
            CastResult cast = session.PickWindow(token, kChooserTimeoutMs);
            // A token is good for one session: whatever the portal hands back replaces it (and a
            // token the portal no longer knows is dropped, so the row goes away).
            if (cast.status == CastStatus::Ok || !token.empty()) SaveRestoreToken(cast.restoreToken);
            if (cast.status != CastStatus::Ok) return FromCast(cast.status);
            frame = ReadOneFrame(cast.pipewireFd, cast.node, kFrameTimeoutMs);
            // Now and then a stream of a window that does not change starts without a picture: a
            // second session on the new token (no chooser) is asked once more.
            if (frame.status == FrameStatus::NoFrame && attempt == 0 && !cast.restoreToken.empty()) {
                token = cast.restoreToken;
                continue;
            }
            break;
        }
        if (frame.status != FrameStatus::Ok) return FromFrame(frame.status);
        m_held.Hold(std::move(frame.grab));
        return GrabStatus::Ok;
    }

    // The desktop's own screenshot UI (GNOME's: the user chooses an area, a window or the screen
    // there; what Vantix asks for cannot narrow that choice): the picture it hands over, whose
    // kind and place it does not tell.
    GrabStatus PickOnScreen(const PickRequest& /*request*/, Picked& out) override {
        Grab picture;
        std::string detail, kept;
        const GrabStatus st = InteractiveScreenshot(kChooserTimeoutMs, picture, detail, kept);
        static const bool trace = std::getenv("VANTIX_TRACE_WAITS") != nullptr;
        if (trace && !detail.empty()) std::fprintf(stderr, "vantix: the screenshot portal: %s\n", detail.c_str());
        if (trace && !kept.empty()) std::fprintf(stderr, "vantix: the desktop keeps its own copy of the screenshot\n");
        if (st != GrabStatus::Ok) return st;
        out.kind = Picked::Kind::Region;
        out.window = 0;
        out.area = {0, 0, int32_t(picture.width), int32_t(picture.height)};
        out.placeUnknown = true;
        out.ownPixels = false;
        out.picture = std::move(picture);
        return GrabStatus::Ok;
    }
    // Capture Window's row: the same screenshot UI; the picture, held by a stand-in, is captured
    // as a window would be.
    // The portal is asked once it offers the screenshot UI; until then at most once a minute (the
    // list is refreshed more often, and a portal that starts later is found).
    WindowId PickerWindow() override {
        const auto now = std::chrono::steady_clock::now();
        if (!m_picker && (!m_pickerAsked || now - m_pickerAskedAt >= std::chrono::minutes(1))) {
            m_picker = ProbeInteractiveScreenshot() == GrabStatus::Ok;
            m_pickerAsked = true;
            m_pickerAskedAt = now;
        }
        return m_picker ? kPickerStandIn : 0;
    }
    GrabStatus PickWindow(WindowId& picked) override {
        picked = 0;
        Picked p;
        const GrabStatus st = PickOnScreen({PickMode::Window, true, true}, p);
        if (st != GrabStatus::Ok) return st;
        m_held.Hold(std::move(p.picture));
        picked = kPickedStandIn;
        return GrabStatus::Ok;
    }

    // GNOME's monitors from mutter's display configuration; where that does not answer, from the
    // portal's monitor streams (shared now, and kept for the grab that follows).
    std::vector<Monitor> Monitors() override {
        m_listed = DisplayConfigMonitors();
        m_listedFromMutter = !m_listed.empty();
        if (m_listed.empty()) {
            m_castStatus = CastMonitors(true);
            if (m_castStatus == GrabStatus::Ok)
                for (size_t i = 0; i < m_cast.size(); ++i) {
                    const CastPiece& p = m_cast[i];
                    Monitor mon;
                    mon.name = "portal-" + std::to_string(i + 1);
                    mon.area = {p.x, p.y, p.x + p.w, p.y + p.h};
                    mon.scale = p.w > 0 ? double(p.frame.width) / p.w : 1;
                    m_listed.push_back(mon);
                }
        }
        return m_listed;
    }

    // The monitors the area covers, shared through the portal's monitor source (the chooser the
    // first time, then the stored token), one frame of each, composed by their places.
    GrabStatus GrabScreen(const Rect& area, Grab& out) override {
        if (area.right <= area.left || area.bottom <= area.top) return GrabStatus::TooLarge;
        const wayland::LayoutBox box{area.left, area.top, area.right - area.left, area.bottom - area.top};
        // The portal's answer when Monitors() shared the monitors and that failed (cancelled, say).
        if (const GrabStatus was = m_castStatus; was != GrabStatus::Ok) {
            m_castStatus = GrabStatus::Ok;
            return was;
        }
        std::vector<Monitor> now;
        if (!m_haveCast) {
            now = DisplayConfigMonitors();
            if (m_listedFromMutter && !now.empty() && !wayland::Outputs::StillStanding(m_listed, now, box)) return GrabStatus::ScreenGone;
            size_t covered = 0;
            for (const Monitor& m : now)
                covered += std::max(m.area.left, area.left) < std::min(m.area.right, area.right) &&
                           std::max(m.area.top, area.top) < std::min(m.area.bottom, area.bottom);
            // Several monitors are asked for only where the area needs them (and where mutter does
            // not tell, in case it does).
            const GrabStatus st = CastMonitors(now.empty() || covered > 1, &now, &box);
            if (st != GrabStatus::Ok) return st;
        }
        m_haveCast = false;  // a cast serves one grab
        std::vector<wayland::ShmPiece> pieces;
        for (const CastPiece& p : m_cast) {
            if (std::max(p.x, box.x) >= std::min(p.x + p.w, box.x + box.w) || std::max(p.y, box.y) >= std::min(p.y + p.h, box.y + box.h))
                continue;
            pieces.push_back({p.x, p.y, p.w, p.h, wayland::kRgb888, p.frame.bits.data(), p.frame.width, p.frame.height, p.frame.stride,
                              true});
        }
        const GrabStatus st = wayland::ComposeScreen(box.x, box.y, box.w, box.h, wayland::ComposedScale(pieces.data(), pieces.size()),
                                                     pieces.data(), pieces.size(), out);
        m_cast.clear();
        return st;
    }

    void Sleep(uint32_t ms) override { m_x.Sleep(ms); }
    std::string WindowIdText(WindowId w) override { return StandIn(w) ? (w == kChooserStandIn ? "pick" : w == kPickedStandIn ? "picked" : "pick-again") : m_x.WindowIdText(w); }
    WindowId ParseWindowId(const std::string& text) override { return m_x.ParseWindowId(text); }
    WindowId FromToolkitWindow(uint64_t x11Window) override { return m_x.FromToolkitWindow(x11Window); }

private:
    static bool StandIn(WindowId w) { return w == kChooserStandIn || w == kLastSharedStandIn || w == kPickedStandIn; }

    // One monitor's frame and its place in the layout.
    struct CastPiece {
        int x = 0, y = 0, w = 0, h = 0;
        Grab frame;
    };

    // Shares monitors through the portal (several where `multiple`) and reads a frame of each into
    // m_cast. The stored monitor token skips the chooser; a token that the portal refuses is
    // dropped. Where `needed` (mutter's monitors) are given and the restored monitors leave one
    // of them within `area` out, the chooser is asked once more.
    GrabStatus CastMonitors(bool multiple, const std::vector<Monitor>* needed = nullptr, const wayland::LayoutBox* area = nullptr) {
        m_cast.clear();
        m_haveCast = false;
        const std::string path = MonitorRestoreTokenPath();
        std::string token = LoadRestoreToken(path);
        std::vector<FrameResult> frames;
        CastResult cast;
        for (int attempt = 0;; ++attempt) {
            ScreenCastSession session;
            if (const CastStatus portal = session.Probe(kSourceMonitor); portal != CastStatus::Ok)
                return portal == CastStatus::NoWindowSource ? GrabStatus::NoScreenGrab : FromCast(portal);
            if (!PipeWireRunning()) return GrabStatus::NoPipeWire;
            cast = session.Pick(kSourceMonitor, multiple, token, kChooserTimeoutMs);
            const bool usedToken = !token.empty();
            if (cast.status == CastStatus::Ok || usedToken) SaveRestoreToken(cast.restoreToken, path);
            // A token the portal turns down (it no longer knows it) is dropped, and the chooser asked.
            if (cast.status == CastStatus::Refused && usedToken && attempt == 0) {
                token.clear();
                continue;
            }
            if (cast.status != CastStatus::Ok) return FromCast(cast.status);
            std::vector<uint32_t> nodes;
            for (const CastStream& cs : cast.streams) nodes.push_back(cs.node);
            frames = ReadFrames(cast.pipewireFd, nodes, kFrameTimeoutMs, false);
            bool allFrames = true;
            for (const FrameResult& f : frames) allFrames = allFrames && f.status == FrameStatus::Ok;
            // A stream that started without a picture: once more on the new token.
            if (!allFrames && attempt == 0 && !cast.restoreToken.empty()) {
                token = cast.restoreToken;
                continue;
            }
            if (allFrames && usedToken && attempt == 0 && needed && area && !Covers(cast.streams, frames, *needed, *area)) {
                token.clear();  // the monitors shared last time are not those the area needs
                continue;
            }
            break;
        }
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].status != FrameStatus::Ok) {
                m_cast.clear();
                return FromFrame(frames[i].status) == GrabStatus::WindowGone ? GrabStatus::ScreenGone : FromFrame(frames[i].status);
            }
            const CastStream& cs = cast.streams[i];
            CastPiece p;
            p.x = cs.hasPosition ? cs.x : 0;
            p.y = cs.hasPosition ? cs.y : 0;
            p.w = cs.hasSize && cs.width > 0 ? cs.width : int(frames[i].grab.width);
            p.h = cs.hasSize && cs.height > 0 ? cs.height : int(frames[i].grab.height);
            p.frame = std::move(frames[i].grab);
            m_cast.push_back(std::move(p));
        }
        m_haveCast = true;
        return GrabStatus::Ok;
    }

    // Whether the streams hold every monitor of `needed` that lies in `area`.
    static bool Covers(const std::vector<CastStream>& streams, const std::vector<FrameResult>& frames, const std::vector<Monitor>& needed,
                       const wayland::LayoutBox& area) {
        for (const Monitor& m : needed) {
            const Rect& r = m.area;
            if (std::max(r.left, area.x) >= std::min(r.right, area.x + area.w) || std::max(r.top, area.y) >= std::min(r.bottom, area.y + area.h))
                continue;
            bool found = false;
            for (size_t i = 0; i < streams.size(); ++i) {
                const CastStream& s = streams[i];
                const int w = s.hasSize ? s.width : int(frames[i].grab.width), h = s.hasSize ? s.height : int(frames[i].grab.height);
                found = found || (s.hasPosition && s.x == r.left && s.y == r.top && w == r.right - r.left && h == r.bottom - r.top);
            }
            if (!found) return false;
        }
        return true;
    }

    std::unique_ptr<IWindowSystem> m_own;
    IWindowSystem& m_x;
    HeldPicture m_held;  // the stand-ins' picture: the window shared or picked last
    bool m_picker = false;  // the portal offers its screenshot UI
    bool m_pickerAsked = false;
    std::chrono::steady_clock::time_point m_pickerAskedAt;
    std::vector<Monitor> m_listed;  // as Monitors() last told them
    bool m_listedFromMutter = false;
    std::vector<CastPiece> m_cast;  // monitors shared by Monitors() for the grab that follows
    bool m_haveCast = false;
    GrabStatus m_castStatus = GrabStatus::Ok;
};

}  // namespace

std::unique_ptr<IWindowSystem> MakePortalWindowSystem(std::unique_ptr<IWindowSystem> xwayland) {
    return std::make_unique<PortalWindowSystem>(std::move(xwayland));
}

}  // namespace vxplat::portal
