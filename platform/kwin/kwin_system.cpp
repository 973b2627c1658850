// KWin's desktop behind the platform interface. Window ids are KWin's uuids, held as 64-bit hashes;
// the frame KWin reports (decoration included, shadow excluded) is the window as seen. KWin keeps
// the normal geometry of a maximised window to itself, and tells no client-area rectangle: the
// client area is taken as the frame.
#include "kwin_system.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <source_location>
#include <thread>
#include <unordered_map>

#include "kwin_dbus.h"
#include "platform/held_picture.h"
#include "platform/compositor_windows.h"
#include "plasma_windows.h"
#include "platform/select/pick.h"
#include "platform/wayland/layer_overlay.h"
#include "platform/wayland/outputs.h"
#include "platform/wayland/shm_pixels.h"

namespace vxplat::kwin {

namespace {

// FNV-1a: a uuid's stable 64-bit id, never 0.
WindowId HashUuid(const std::string& uuid) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : uuid) h = (h ^ c) * 1099511628211ull;
    return h ? h : 1;
}

Rect ToRect(const Box& b) { return {b.x, b.y, b.x + b.w, b.y + b.h}; }

// KWin 5.27 draws a window's shadow into CaptureWindow's picture whatever include-shadow says (it
// has no such option): where the picture is larger than the window, it is cut to the box of its
// opaque pixels, which the shadow (translucent everywhere) leaves out. A format without alpha is
// left as it is.
void CutShadow(RawShot& shot, uint32_t width, uint32_t height) {
    if (!wayland::ShmFormatHasAlpha(shot.format) || (shot.width <= width && shot.height <= height)) return;
    const int a = shot.format == wayland::kArgb8888 || shot.format == wayland::kAbgr8888 ? 3 : 0;
    uint32_t x0 = shot.width, y0 = shot.height, x1 = 0, y1 = 0;
    for (uint32_t y = 0; y < shot.height; ++y) {
        const uint8_t* row = shot.data.data() + size_t(y) * shot.stride;
        for (uint32_t x = 0; x < shot.width; ++x)
            if (row[size_t(x) * 4 + size_t(a)] == 255) {
                x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
                y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
            }
    }
    if (x1 <= x0 || y1 <= y0) return;
    std::vector<uint8_t> cut(size_t(x1 - x0) * 4 * (y1 - y0));
    for (uint32_t y = y0; y < y1; ++y)
        std::copy_n(shot.data.data() + size_t(y) * shot.stride + size_t(x0) * 4, size_t(x1 - x0) * 4,
                    cut.data() + size_t(y - y0) * (x1 - x0) * 4);
    shot.data = std::move(cut);
    shot.width = x1 - x0;
    shot.height = y1 - y0;
    shot.stride = shot.width * 4;
}

class KWinSystem final : public RecordSystem {
public:
    explicit KWinSystem(std::unique_ptr<PlasmaWindows> windows) : RecordSystem("kwin", Walk::Afresh), m_windows(std::move(windows)) {}
    ~KWinSystem() override {
        if (m_warmUp.joinable()) m_warmUp.join();
        FlushBus();  // the script's unload has left before the process ends
    }

    // The walk lists the windows of task bars and switchers, and hands out their ids.
    void EnumWindows(const std::function<bool(WindowId)>& callback) override {
        if (!SnapshotTaken()) {
            m_windows->Current();
            std::vector<WindowRecord> listed;
            for (const PlasmaWindow& w : m_windows->Windows()) {
                // Panels, the desktop and other helper surfaces are kept out of task bars and switchers.
                if ((w.state & kSkipTaskbar) && (w.state & kSkipSwitcher)) continue;
                m_ids[HashUuid(w.uuid)] = w.uuid;
                listed.push_back(Record(w));
            }
            TakeSnapshot(std::move(listed));
        }
        RecordSystem::EnumWindows(callback);
    }

    // The picked stand-in answers for the picture KWin's picker handed over.
    uint32_t GetWindowStyle(WindowId w) override {
        if (w == kPickedStandIn) return m_picked.Held() ? kStyleVisible : 0;
        return RecordSystem::GetWindowStyle(w);
    }
    std::string GetWindowText(WindowId w) override {
        if (w == kPickedStandIn) return kPickedStandInText;
        return RecordSystem::GetWindowText(w);
    }
    bool IsWindow(WindowId w) override {
        if (w == kPickedStandIn) return m_picked.Held();
        return RecordSystem::IsWindow(w);
    }
    bool GetWindowPlacement(WindowId w, WindowPlacement& p) override {
        if (w == kPickedStandIn) return m_picked.Placement(p);
        return RecordSystem::GetWindowPlacement(w, p);
    }

    void ActivateWindow(WindowId w) override {
        OpenBusSoon();  // a move or a grab follows
        PlasmaWindow info;
        if (!Native(w, info)) return;
        // Activation brings a minimised window back too.
        m_windows->SetState(info.uuid, kActive | kMinimized, kActive);
        WaitFor([&] { return !Peek(w, info) || ((info.state & kActive) && !(info.state & kMinimized)); }, 1000);
    }

    void ShowWindow(WindowId w, int command) override {
        OpenBusSoon();
        PlasmaWindow info;
        if (!Native(w, info)) return;
        if (command == kShowMaximized) {
            if ((info.state & (kMaximized | kMinimized)) == kMaximized) return;
            m_windows->SetState(info.uuid, kMaximized | kMinimized, kMaximized);
            WaitFor([&] { return !Peek(w, info) || ((info.state & kMaximized) && !(info.state & kMinimized)); }, 1000);
            WaitStill(w, 500);
        } else if (command == kShowRestore || command == kShowNormal) {
            if (info.state & kMinimized) {
                // Back as it was (a maximised window stays maximised), and active: after an
                // unminimise KWin leaves it inactive.
                m_windows->SetState(info.uuid, kMinimized | kActive, kActive);
                WaitFor([&] { return !Peek(w, info) || !(info.state & kMinimized); }, 1000);
            } else if (info.state & kMaximized) {
                m_windows->SetState(info.uuid, kMaximized, 0);
                WaitFor([&] { return !Peek(w, info) || !(info.state & kMaximized); }, 1000);
            } else {
                return;
            }
            WaitStill(w, 500);
        } else if (command == kShowMinimized) {
            m_windows->SetState(info.uuid, kMinimized, kMinimized);
        }
    }

    void MoveToTopLeft(WindowId w) override {
        PlasmaWindow info;
        if (!Native(w, info)) return;
        if (!(info.state & kMaximized)) {  // a maximised window stays where KWin put it
            const Box area = m_windows->OutputOf(info.frame);
            if (!(info.frame.x == area.x && info.frame.y == area.y) && StartMoveToCorner(info.uuid)) {
                const Box before = info.frame;
                // Until it moved (to the output's corner, or below a panel there): the script sets
                // the frame in one step.
                WaitFor([&] { return !Peek(w, info) || !(info.frame == before); }, 1000);
                EndMoveToCorner();
            }
        }
        m_windows->SetState(info.uuid, kActive, kActive);  // on top
    }

    void MaximizedSize(WindowId w, int& cx, int& cy) override {
        cx = cy = 0;
        if (w == kPickedStandIn) return m_picked.MaximizedSize(cx, cy);
        PlasmaWindow info;
        if (!Native(w, info)) return;
        // The output's size: KWin does not tell outside programs where its panels are.
        const Box area = m_windows->OutputOf(info.frame);
        cx = area.w + 4;
        cy = area.h + 4;
    }

    void WaitHidden(WindowId w, uint32_t timeoutMs) override {
        if (!w) return;
        WaitFor([&] {
            PlasmaWindow info;
            return !Peek(w, info) || (info.state & kMinimized);
        }, timeoutMs);
    }

    GrabStatus GrabWindow(WindowId w, int width, int height, Grab& out) override {
        if (width <= 0 || height <= 0) return GrabStatus::TooLarge;
        if (w == kPickedStandIn) return m_picked.Part({0, 0, width, height}, out);
        PlasmaWindow info;
        if (!Native(w, info)) return m_windows->Connected() ? GrabStatus::WindowGone : GrabStatus::Disconnected;
        return Capture(w, {info.frame.x, info.frame.y, info.frame.x + width, info.frame.y + height}, out);
    }

    bool Connected() override { return m_windows->Connected(); }

    WindowId GetActiveWindow() override {
        OpenBusSoon();  // asked before a grab in place
        m_windows->Current();
        for (const PlasmaWindow& w : m_windows->Windows())
            if (w.state & kActive) {
                m_ids[HashUuid(w.uuid)] = w.uuid;
                return HashUuid(w.uuid);
            }
        return 0;
    }

    bool GetWindowRects(WindowId w, Rect& visible, Rect& client) override {
        if (w == kPickedStandIn) return m_picked.Rects(visible, client);
        return RecordSystem::GetWindowRects(w, visible, client);
    }

    GrabStatus GrabArea(WindowId w, const Rect& area, Grab& out) override {
        if (area.right <= area.left || area.bottom <= area.top) return GrabStatus::TooLarge;
        if (w == kPickedStandIn) return m_picked.Part(area, out);
        if (!IsWindow(w)) return m_windows->Connected() ? GrabStatus::WindowGone : GrabStatus::Disconnected;
        return Capture(w, area, out);
    }

    // The outputs KWin announces to every client (wl_output and xdg-output), as of now.
    std::vector<Monitor> Monitors() override {
        OpenBusSoon();  // a screen grab follows
        m_windows->Stale();
        m_windows->Current();
        m_listed = m_windows->Monitors();
        m_listedValid = true;
        return m_listed;
    }

    // Each output's part of the area by its own screenshot at its device pixels (a whole output
    // by its name), composed at the highest scale among them: KWin's CaptureArea over outputs of
    // different scales would enlarge the lower ones its own way.
    GrabStatus GrabScreen(const Rect& area, Grab& out) override {
        if (area.right <= area.left || area.bottom <= area.top) return GrabStatus::TooLarge;
        if (m_warmUp.joinable()) m_warmUp.join();
        m_windows->Stale();
        if (!m_windows->Current()) return GrabStatus::Disconnected;
        const wayland::LayoutBox box{area.left, area.top, area.right - area.left, area.bottom - area.top};
        const std::vector<Monitor> now = m_windows->Monitors();
        if (m_listedValid && !wayland::Outputs::StillStanding(m_listed, now, box)) return GrabStatus::ScreenGone;
        std::vector<RawShot> shots;
        std::vector<wayland::ShmPiece> pieces;
        shots.reserve(now.size());
        for (const Monitor& mon : now) {
            const Rect& r = mon.area;
            const int x0 = std::max(r.left, area.left), y0 = std::max(r.top, area.top);
            const int x1 = std::min(r.right, area.right), y1 = std::min(r.bottom, area.bottom);
            if (x1 <= x0 || y1 <= y0) continue;
            shots.emplace_back();
            const bool whole = x0 == r.left && y0 == r.top && x1 == r.right && y1 == r.bottom && !mon.name.empty();
            GrabStatus st = whole ? CaptureScreenRaw(mon.name, shots.back()) : CaptureAreaRaw(x0, y0, x1 - x0, y1 - y0, shots.back());
            if (st != GrabStatus::Ok) {
                // An output that went away meanwhile.
                if (st == GrabStatus::ReadFailed || st == GrabStatus::ScreenGone) {
                    m_windows->Stale();
                    m_windows->Current();
                    bool present = false;
                    for (const Monitor& is : m_windows->Monitors()) present = present || (is.name == mon.name && is.area.left == r.left && is.area.top == r.top);
                    if (!present) st = GrabStatus::ScreenGone;
                    else if (st == GrabStatus::ScreenGone) st = GrabStatus::ReadFailed;
                }
                return st;
            }
            const RawShot& s = shots.back();
            pieces.push_back({x0, y0, x1 - x0, y1 - y0, s.format, s.data.data(), s.width, s.height, s.stride, false});
        }
        m_windows->Stale();
        return wayland::ComposeScreen(box.x, box.y, box.w, box.h, wayland::ComposedScale(pieces.data(), pieces.size()), pieces.data(),
                                      pieces.size(), out);
    }

    // A window by KWin's own picker (ScreenShot2.CaptureInteractive: the picture KWin draws of
    // the window clicked, alone, as --no-raise takes it); a rectangle or anything (a click takes a
    // window, a drag a rectangle) through a layer-shell overlay over KWin's screenshots of each
    // output, the windows' places from KWin's window list.
    GrabStatus PickOnScreen(const PickRequest& request, Picked& out) override {
        if (m_warmUp.joinable()) m_warmUp.join();
        if (request.mode != PickMode::Window) {
            const std::unique_ptr<select::IOverlay> overlay = wayland::MakeLayerOverlay();
            const GrabStatus st = select::PickWithOverlay(*this, *overlay, request, out);
            m_windows->Stale();
            return st;
        }
        // KWin that draws without OpenGL hands out no screenshots; KWin 6.7 would still open its
        // picker, wait for a click and then cancel.
        if (!DrawsForScreenshots()) return GrabStatus::NoScreenshotsNoOpenGL;
        Grab picture;
        std::string uuid;
        static const bool trace = std::getenv("VANTIX_TRACE_WAITS") != nullptr;
        if (trace) std::fprintf(stderr, "vantix: KWin's window picker asked for\n");
        const GrabStatus st = CaptureInteractiveWindow(request.withFrame, picture, uuid);
        m_windows->Stale();
        if (st != GrabStatus::Ok) return st;
        out.kind = Picked::Kind::Window;
        out.ownPixels = false;
        PlasmaWindow info;
        if (!uuid.empty() && m_windows->Current() && m_windows->Find(uuid, info)) {
            out.window = HashUuid(uuid);
            m_ids[out.window] = uuid;
            out.area = ToRect(info.frame);
        } else {
            // KWin did not say which window (before version 4 of the interface), or it has gone.
            m_picked.Hold(picture);
            out.window = kPickedStandIn;
            out.area = {0, 0, int32_t(picture.width), int32_t(picture.height)};
        }
        if (request.picture) out.picture = std::move(picture);
        return GrabStatus::Ok;
    }
    // The row where KWin's picker can hand over a picture: not where KWin takes no screenshots.
    WindowId PickerWindow() override { return DrawsForScreenshots() ? kPickerStandIn : 0; }

    // KWin draws the window alone: whole, where it is covered too, without moving or raising it.
    GrabStatus GrabAsItStands(WindowId w, bool withFrame, Grab& out) override {
        if (w == kPickedStandIn) return GrabArea(w, {0, 0, int32_t(m_picked.Picture().width), int32_t(m_picked.Picture().height)}, out);
        if (m_warmUp.joinable()) m_warmUp.join();
        PlasmaWindow info;
        if (!Native(w, info)) return m_windows->Connected() ? GrabStatus::WindowGone : GrabStatus::Disconnected;
        // KWin draws no minimised window (and --no-raise does not restore it).
        if (info.state & kMinimized) return GrabStatus::NotShown;
        RawShot shot;
        const GrabStatus st = CaptureWindowRaw(info.uuid, withFrame, false, shot);
        m_windows->Stale();
        if (st != GrabStatus::Ok && st != GrabStatus::WindowGone) return st;
        if (!IsWindow(w)) return m_windows->Connected() ? GrabStatus::WindowGone : GrabStatus::Disconnected;
        if (st != GrabStatus::Ok) return GrabStatus::ReadFailed;
        const double scale = ScaleAt(info.frame);
        CutShadow(shot, uint32_t(info.frame.w * scale), uint32_t(info.frame.h * scale));
        return ToGrab(shot, out);
    }

    // KWin draws the window alone into a picture with alpha (CaptureWindow): its transparency, and
    // with include-shadow the shadow KWin draws around it as a margin.
    GrabStatus GrabAsDrawn(WindowId w, bool withFrame, const GrabLook& look, Grab& out, Rect& taken,
                           std::vector<std::string>& unmet) override {
        if (w == kPickedStandIn) return IWindowSystem::GrabAsDrawn(w, withFrame, look, out, taken, unmet);
        if (m_warmUp.joinable()) m_warmUp.join();
        PlasmaWindow info;
        if (!Native(w, info)) return m_windows->Connected() ? GrabStatus::WindowGone : GrabStatus::Disconnected;
        if (info.state & kMinimized) return GrabStatus::NotShown;
        RawShot shot;
        GrabStatus st = CaptureWindowRaw(info.uuid, withFrame, look.shadow, shot);
        m_windows->Stale();
        if (st == GrabStatus::WindowGone || (st == GrabStatus::Ok && !IsWindow(w)))
            return m_windows->Connected() ? GrabStatus::WindowGone : GrabStatus::Disconnected;
        if (st != GrabStatus::Ok) return st;
        const bool alpha = wayland::ShmFormatHasAlpha(shot.format);
        if (!alpha) unmet.push_back("--alpha: KWin handed out this window without an alpha channel; the picture is opaque");
        // The picture is the frame at the output's scale, grown by the shadow's margin where KWin drew one.
        taken = ToRect(info.frame);
        const double scale = ScaleAt(info.frame);
        if (!look.shadow) CutShadow(shot, uint32_t(info.frame.w * scale), uint32_t(info.frame.h * scale));
        const int dw = int(shot.width / scale) - info.frame.w, dh = int(shot.height / scale) - info.frame.h;
        if (look.shadow && dw <= 0 && dh <= 0)
            unmet.push_back("--shadow: KWin draws no shadow around this window (its decoration gives none); the picture is without it");
        else if (withFrame && (dw > 0 || dh > 0))
            taken = {taken.left - dw / 2, taken.top - dh / 2, taken.right + dw - dw / 2, taken.bottom + dh - dh / 2};  // KWin does not tell the margin's sides
        return ToGrab(shot, out, alpha);
    }
    std::string WhyNoAlpha() override {
        return WhyNoScreenshots();
    }
    std::string WhyNoShadow() override { return WhyNoAlpha(); }

    // KWin paints the pointer into its screenshots where asked (include-cursor).
    bool PaintsPointer() override { return DrawsForScreenshots(); }
    void PaintPointer(bool on) override { IncludeCursor(on); }

    std::string DesktopName() override { return kwin::DesktopName(); }

    void Sleep(uint32_t ms) override {
        // A sleep comes before a grab. KWin readies its screenshot service on the first screenshot
        // it takes (about 50 ms more): one of a pixel, thrown away, has it ready meanwhile (once
        // for this process: KWin may have been started just before it).
        if (ms >= 100 && !m_warmedUp) {
            m_warmedUp = true;
            m_warmUp = std::thread([] {
                Grab ignored;
                CaptureArea(0, 0, 1, 1, ignored, 1000);
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        m_windows->Stale();
    }

    std::string WindowIdText(WindowId w) override {
        if (w == kPickedStandIn) return "picked";
        auto it = m_ids.find(w);
        return it != m_ids.end() ? it->second : IWindowSystem::WindowIdText(w);
    }
    WindowId ParseWindowId(const std::string& text) override {
        std::string uuid;
        for (char c : text) uuid += char(std::tolower(static_cast<unsigned char>(c)));
        if (uuid.size() == 36) uuid = "{" + uuid + "}";
        if (uuid.size() == 38 && uuid.front() == '{') {
            m_ids[HashUuid(uuid)] = uuid;
            return HashUuid(uuid);
        }
        return IWindowSystem::ParseWindowId(text);
    }
    // Our own windows come through XWayland, whose ids KWin does not tell: the main window is our
    // process's largest.
    WindowId FromToolkitWindow(uint64_t x11Window) override {
        if (!x11Window) return 0;
        m_windows->Current();
        const PlasmaWindow* best = nullptr;
        const std::vector<PlasmaWindow> all = m_windows->Windows();
        for (const PlasmaWindow& w : all)
            if (w.pid == uint32_t(::getpid()) && (!best || long(w.frame.w) * w.frame.h > long(best->frame.w) * best->frame.h)) best = &w;
        if (!best) return 0;
        m_ids[HashUuid(best->uuid)] = best->uuid;
        return HashUuid(best->uuid);
    }

private:
    // A window as a record: KWin tells no client area apart from the frame; a minimised window is
    // the hidden one.
    static WindowRecord Record(const PlasmaWindow& w) {
        const int state = (w.state & kMinimized) ? kShowMinimized : (w.state & kMaximized) ? kShowMaximized : kShowNormal;
        return {HashUuid(w.uuid), w.pid, w.title, ToRect(w.frame), ToRect(w.frame), state, !(w.state & kMinimized), (w.state & kActive) != 0};
    }

    // KWin's list is kept current by its own events (PlasmaWindows::Current), so every look reads
    // it, without a moment of ours.
    bool Read(std::vector<WindowRecord>& out) override {
        out.clear();
        const bool current = m_windows->Current();
        for (const PlasmaWindow& w : m_windows->Windows()) out.push_back(Record(w));
        return current;
    }
    const std::vector<WindowRecord>& Now() override {
        Read(m_records);
        return m_records;
    }

    // Only the ids handed out (by the walk, the active window, a uuid read back, a pick) name a window.
    bool Find(WindowId w, WindowRecord& r, bool fromSnapshot) override {
        return m_ids.count(w) && RecordSystem::Find(w, r, fromSnapshot);
    }

    // The window `w` as KWin has it now, with its uuid and states.
    bool Native(WindowId w, PlasmaWindow& info) {
        auto id = m_ids.find(w);
        if (id == m_ids.end()) return false;
        m_windows->Current();
        return m_windows->Find(id->second, info);
    }
    // The window as last heard of, without asking KWin (for the conditions of a wait).
    bool Peek(WindowId w, PlasmaWindow& info) const {
        auto id = m_ids.find(w);
        return id != m_ids.end() && m_windows->Find(id->second, info);
    }

    // Until `done` holds: checked as KWin's events arrive (a state change of ours is an event), so
    // the wait ends as soon as KWin has done it. VANTIX_TRACE_WAITS=1 prints each outcome.
    bool WaitFor(const std::function<bool()>& done, double timeoutMs, std::source_location at = std::source_location::current()) {
        const double start = NowMs();
        const bool ok = m_windows->WaitUntil(done, timeoutMs);
        Trace(at, ok, start);
        return ok;
    }
    static void Trace(std::source_location at, bool ok, double start) {
        static const bool trace = std::getenv("VANTIX_TRACE_WAITS") != nullptr;
        if (trace)
            std::fprintf(stderr, "vantix: kwin wait at line %u: %s after %.0f ms\n", unsigned(at.line()), ok ? "done" : "timed out",
                         NowMs() - start);
    }

    // Until the frame has kept the same place and size for 50 ms: each change starts the 50 ms again.
    void WaitStill(WindowId w, double timeoutMs, std::source_location at = std::source_location::current()) {
        PlasmaWindow info;
        if (!Native(w, info)) return;
        const double start = NowMs();
        bool still = false;
        for (;;) {
            const Box last = info.frame;
            const double left = std::min(50.0, start + timeoutMs - NowMs());
            if (left <= 0) break;
            if (!m_windows->WaitUntil([&] { return !Peek(w, info) || !(info.frame == last); }, left)) {
                still = left >= 50;
                break;
            }
            if (!Peek(w, info)) break;
        }
        Trace(at, still, start);
    }

    // The device pixels per layout pixel of the output that holds the box's top-left corner.
    double ScaleAt(const Box& b) {
        for (const Monitor& m : m_windows->Monitors())
            if (b.x >= m.area.left && b.x < m.area.right && b.y >= m.area.top && b.y < m.area.bottom) return m.scale;
        return 1;
    }

    GrabStatus Capture(WindowId w, const Rect& area, Grab& out) {
        if (m_warmUp.joinable()) m_warmUp.join();  // over long before, as a rule
        const GrabStatus st = CaptureArea(area.left, area.top, area.right - area.left, area.bottom - area.top, out);
        m_windows->Stale();
        if (st != GrabStatus::Ok) return st;
        if (IsWindow(w)) return GrabStatus::Ok;  // the screenshot succeeds even when the window has gone
        return m_windows->Connected() ? GrabStatus::WindowGone : GrabStatus::Disconnected;
    }

    std::unique_ptr<PlasmaWindows> m_windows;
    std::unordered_map<WindowId, std::string> m_ids;  // hash to uuid, for every uuid handed out
    std::vector<WindowRecord> m_records;  // the last look's records
    std::vector<Monitor> m_listed;  // as Monitors() last told them, for GrabScreen
    bool m_listedValid = false;
    std::thread m_warmUp;  // the first screenshot, thrown away
    bool m_warmedUp = false;
    HeldPicture m_picked;  // kPickedStandIn's picture
};

}  // namespace

std::string DesktopName() {
    const std::string version = Version();
    return version.empty() ? "KWin" : "KWin " + version;
}

std::string WhyNoScreenshots() {
    return DrawsForScreenshots() ? std::string() : "KWin takes no screenshots in this session: it draws the screen without OpenGL";
}

std::unique_ptr<IWindowSystem> MakeKWinSystem(Trust& trust) {
    trust = Trust::NotKWin;
    auto windows = std::make_unique<PlasmaWindows>();
    if (!windows->Connect()) return nullptr;
    if (windows->Trusted()) {
        trust = Trust::Trusted;
        return std::make_unique<KWinSystem>(std::move(windows));
    }
    if (KWinOnBus()) trust = Trust::Untrusted;
    return nullptr;
}

}  // namespace vxplat::kwin
