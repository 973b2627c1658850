// Pointing on the screen: the selection's rules, the overlay's pixels, the cut of the frozen
// screen, the Wayland overlay's keys, sizes and coordinates, and the whole pick through a scripted
// overlay over the fake desktop.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/fake_system.h"
#include "platform/select/overlay_picture.h"
#include "platform/select/pick.h"
#include "platform/select/selection.h"
#include "platform/wayland/overlay_input.h"

using namespace vxplat;
using namespace vxplat::select;

namespace {

// Two monitors side by side, the second lower; two windows, A over B where they overlap.
const std::vector<Monitor> kMonitors = {{"M1", {0, 0, 1000, 800}, 1.0}, {"M2", {1000, 0, 1800, 600}, 1.0}};
const std::vector<Candidate> kWindows = {{1, {100, 100, 400, 300}}, {2, {300, 200, 700, 500}}};

bool Is(const Rect& r, int l, int t, int w, int h) { return r.left == l && r.top == t && r.right == l + w && r.bottom == t + h; }

}  // namespace

TEST(Selection, ClicksDragsAndTheDesktop) {
    using K = Selection::Result::Kind;
    struct Row {
        const char* what;
        Mode mode;
        std::vector<std::vector<int>> events;  // {kind, x, y}: 0 move, 1 press, 2 release
        bool done;
        K kind;
        WindowId window;
        Rect area;
    };
    const Row rows[] = {
        {"the topmost window under the pointer", Mode::Any, {{0, 350, 250}, {1, 350, 250}, {2, 350, 250}}, true, K::Window, 1, {100, 100, 400, 300}},
        {"the window below where the top one ends", Mode::Any, {{1, 500, 400}, {2, 500, 400}}, true, K::Window, 2, {300, 200, 700, 500}},
        {"a shake smaller than a drag is a click", Mode::Any, {{1, 350, 250}, {0, 352, 251}, {2, 352, 251}}, true, K::Window, 1, {100, 100, 400, 300}},
        {"the desktop: its monitor", Mode::Any, {{1, 1500, 100}, {2, 1500, 100}}, true, K::Monitor, 0, {1000, 0, 1800, 600}},
        {"the desktop, windows only: nothing", Mode::Window, {{1, 1500, 100}, {2, 1500, 100}}, false, K::Region, 0, {}},
        {"a click, rectangles only: nothing", Mode::Region, {{1, 350, 250}, {2, 350, 250}}, false, K::Region, 0, {}},
        {"a drag up and left", Mode::Any, {{1, 600, 500}, {0, 550, 450}, {0, 450, 420}, {2, 450, 420}}, true, K::Region, 0, {450, 420, 600, 500}},
        {"a drag across the monitors, cut to them", Mode::Region, {{1, 900, 500}, {0, 1900, 900}, {2, 1900, 900}}, true, K::Region, 0, {900, 500, 1800, 800}},
        {"a drag back to its start: nothing", Mode::Any, {{1, 900, 500}, {0, 950, 550}, {0, 900, 500}, {2, 900, 500}}, false, K::Region, 0, {}},
        {"a drag, windows only: the window where it ends", Mode::Window, {{1, 50, 50}, {0, 200, 200}, {2, 200, 200}}, true, K::Window, 1, {100, 100, 400, 300}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Selection s(r.mode, kMonitors, kWindows);
        for (const auto& e : r.events) {
            if (e[0] == 0) s.Move(e[1], e[2]);
            if (e[0] == 1) s.Press(e[1], e[2]);
            if (e[0] == 2) s.Release(e[1], e[2]);
        }
        EXPECT_EQ(s.Done(), r.done);
        EXPECT_FALSE(s.Cancelled());
        if (!r.done) continue;
        EXPECT_EQ(s.Taken().kind, r.kind);
        EXPECT_EQ(s.Taken().window, r.window);
        EXPECT_TRUE(Is(s.Taken().area, r.area.left, r.area.top, r.area.right - r.area.left, r.area.bottom - r.area.top));
    }
}

TEST(Selection, WhatIsLitAndItsSize) {
    Selection s(Mode::Any, kMonitors, kWindows);
    s.Move(350, 250);
    EXPECT_TRUE(Is(s.Highlight(), 100, 100, 300, 200));
    EXPECT_EQ(s.SizeText(), "300 x 200");
    const uint64_t v = s.Version();
    s.Move(360, 260);  // the same window: nothing to paint anew
    EXPECT_EQ(s.Version(), v);
    s.Move(1500, 100);
    EXPECT_TRUE(Is(s.Highlight(), 1000, 0, 800, 600));
    EXPECT_NE(s.Version(), v);
    s.Press(10, 10);
    s.Move(30, 25);
    EXPECT_TRUE(Is(s.Highlight(), 10, 10, 20, 15));
    EXPECT_EQ(s.SizeText(), "20 x 15");
    Selection regions(Mode::Region, kMonitors, kWindows);
    regions.Move(350, 250);
    EXPECT_EQ(regions.SizeText(), "");  // no window is lit where only rectangles are taken
}

TEST(Selection, KeysMoveGrowTakeAndCancel) {
    Selection s(Mode::Any, kMonitors, kWindows);
    s.Move(99, 150);  // one pixel left of window 1
    s.OnKey(Key::Right, false);
    EXPECT_TRUE(s.TakePointerWarp());
    EXPECT_FALSE(s.TakePointerWarp());
    EXPECT_EQ(s.PointerX(), 100);
    s.OnKey(Key::Return, false);
    ASSERT_TRUE(s.Done());
    EXPECT_EQ(s.Taken().window, 1u);

    Selection grow(Mode::Any, kMonitors, kWindows);
    grow.Move(20, 30);
    for (int i = 0; i < 5; ++i) grow.OnKey(Key::Right, true);
    for (int i = 0; i < 3; ++i) grow.OnKey(Key::Down, true);
    EXPECT_EQ(grow.SizeText(), "5 x 3");
    grow.OnKey(Key::Return, false);
    ASSERT_TRUE(grow.Done());
    EXPECT_TRUE(Is(grow.Taken().area, 20, 30, 5, 3));

    Selection edge(Mode::Any, kMonitors, kWindows);
    edge.Move(0, 5);
    edge.OnKey(Key::Left, false);  // the pointer stays on the monitors
    EXPECT_EQ(edge.PointerX(), 0);
    edge.OnKey(Key::Escape, false);
    EXPECT_TRUE(edge.Cancelled());
    EXPECT_FALSE(edge.Done());

    Selection right(Mode::Any, kMonitors, kWindows);
    right.OtherButton();
    EXPECT_TRUE(right.Cancelled());
}

TEST(OverlayPicture, FrozenScreenDimmedLitOutlinedAndLabelled) {
    // A frozen screen at scale 2 (the second monitor's), shown on a monitor of scale 1 and one of 2.
    FakeSystem fake;
    fake.monitors = {{"A", {0, 0, 100, 50}, 1.0}, {"B", {100, 0, 150, 50}, 2.0}};
    Grab frozen;
    ASSERT_EQ(fake.GrabScreen({0, 0, 150, 50}, frozen), GrabStatus::Ok);
    MonitorPicture a(frozen, {0, 0, 150, 50}, 2.0, fake.monitors[0]);
    MonitorPicture b(frozen, {0, 0, 150, 50}, 2.0, fake.monitors[1]);
    EXPECT_EQ(std::make_pair(a.Width(), a.Height()), std::make_pair(100, 50));
    EXPECT_EQ(std::make_pair(b.Width(), b.Height()), std::make_pair(100, 100));
    std::vector<uint8_t> pa(100 * 50 * 4), pb(100 * 100 * 4);
    // The label stands on the second monitor.
    a.Paint({10, 10, 60, 40}, "5", 110, 12, pa.data(), 400);
    b.Paint({10, 10, 60, 40}, "5", 110, 12, pb.data(), 400);
    auto at = [](const std::vector<uint8_t>& p, int x, int y) {
        const uint8_t* q = p.data() + (size_t(y) * 100 + x) * 4;
        return std::vector<int>{q[0], q[1], q[2], q[3]};
    };
    // Lit: the frozen pixel under the middle of each device pixel (layout 30,20 is frozen 61,41).
    EXPECT_EQ(at(pa, 30, 20), (std::vector<int>{61, 41, 200, 255}));
    // Dimmed outside it, as much on each channel.
    EXPECT_EQ(at(pa, 80, 5), (std::vector<int>{int(161 * 0.55), int(11 * 0.55), int(200 * 0.55), 255}));
    // Outlined inside its edge.
    EXPECT_EQ(at(pa, 10, 25), (std::vector<int>{0xE9, 0xAE, 0x3D, 255}));
    // The second monitor, at its own scale, is the frozen screen pixel for pixel (nothing of it lit).
    EXPECT_EQ(at(pb, 7, 9), (std::vector<int>{int(207 * 0.55), int(9 * 0.55), int(200 * 0.55), 255}));
    EXPECT_EQ(at(pb, 8, 9), (std::vector<int>{int(208 * 0.55), int(9 * 0.55), int(200 * 0.55), 255}));
    // The size in white digits on black where it was asked (layout 110, 12 is device 20, 24 there):
    // the box's corner black, the first glyph ("5": its top row full, its second only its left)
    // white, four device pixels a font pixel at scale 2.
    EXPECT_EQ(at(pb, 20, 24), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(at(pb, 28, 32), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(at(pb, 44, 32), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(at(pb, 28, 36), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(at(pb, 32, 36), (std::vector<int>{0, 0, 0, 255}));
}

TEST(OverlayPicture, GlyphsAreTheDigitsAndTimes) {
    for (char c = '0'; c <= '9'; ++c)
        for (char d = char(c + 1); d <= '9'; ++d)
            EXPECT_NE(std::string(reinterpret_cast<const char*>(Glyph(c)), kGlyphH),
                      std::string(reinterpret_cast<const char*>(Glyph(d)), kGlyphH)) << c << d;
    EXPECT_EQ(Glyph('1')[6], 0x0E);
    EXPECT_NE(Glyph('x')[2], 0);
    EXPECT_EQ(Glyph('?')[3], 0);
}

TEST(CutGrab, DevicePixelsOfALayoutRectangle) {
    FakeSystem fake;
    fake.monitors = {{"A", {0, 0, 100, 50}, 2.0}};
    Grab frozen, cut;
    ASSERT_EQ(fake.GrabScreen({0, 0, 100, 50}, frozen), GrabStatus::Ok);
    ASSERT_TRUE(CutGrab(frozen, {0, 0, 100, 50}, 2.0, {10, 5, 13, 7}, cut));
    EXPECT_EQ(std::make_pair(cut.width, cut.height), std::make_pair(6u, 4u));
    // Its top-left pixel (the last row, bottom-up) is frozen (20, 10).
    const uint8_t* top = cut.bits.data() + size_t(cut.height - 1) * cut.stride;
    EXPECT_EQ(std::vector<int>(top, top + 3), (std::vector<int>{20, 10, 200}));
    EXPECT_FALSE(CutGrab(frozen, {0, 0, 100, 50}, 2.0, {200, 0, 210, 10}, cut));  // off the grab
}

namespace {

// A grab of w x h whose pixel (x, y) is blue x, green y, red `red` (rows bottom-up).
Grab Numbered(uint32_t w, uint32_t h, uint8_t red) {
    Grab g;
    g.width = w, g.height = h, g.bpp = 24, g.stride = (w * 3 + 3) & ~3u;
    g.bits.assign(size_t(g.stride) * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = g.bits.data() + size_t(h - 1 - y) * g.stride + x * 3;
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = red;
        }
    return g;
}

std::vector<int> PixelOf(const Grab& g, uint32_t x, uint32_t y) {
    const uint8_t* p = g.bits.data() + size_t(g.height - 1 - y) * g.stride + x * 3;
    return {p[0], p[1], p[2]};
}

}  // namespace

TEST(ComposeFrozen, AsAScreenGrabOfTheArea) {
    // A: 40 x 20 at scale 1; B on its right: 20 x 20 of the layout at scale 2.
    const std::vector<Frozen> frozen = {{{0, 0, 40, 20}, Numbered(40, 20, 1), 1.0}, {{40, 0, 60, 20}, Numbered(40, 40, 2), 2.0}};
    Grab g;
    // On A alone: at A's scale.
    ASSERT_TRUE(ComposeFrozen(frozen, {5, 3, 15, 8}, g));
    EXPECT_EQ(std::make_pair(g.width, g.height), std::make_pair(10u, 5u));
    EXPECT_EQ(PixelOf(g, 0, 0), (std::vector<int>{5, 3, 1}));
    // Over both: at B's scale, A enlarged twice by nearest neighbour, B as it is.
    ASSERT_TRUE(ComposeFrozen(frozen, {38, 2, 42, 4}, g));
    EXPECT_EQ(std::make_pair(g.width, g.height), std::make_pair(8u, 4u));
    EXPECT_EQ(PixelOf(g, 0, 0), (std::vector<int>{38, 2, 1}));
    EXPECT_EQ(PixelOf(g, 1, 1), (std::vector<int>{38, 2, 1}));
    EXPECT_EQ(PixelOf(g, 3, 3), (std::vector<int>{39, 3, 1}));
    EXPECT_EQ(PixelOf(g, 4, 0), (std::vector<int>{0, 4, 2}));
    EXPECT_EQ(PixelOf(g, 7, 3), (std::vector<int>{3, 7, 2}));
    // Below B (no monitor there): black.
    ASSERT_TRUE(ComposeFrozen({frozen[0], {{40, 0, 60, 10}, Numbered(40, 20, 2), 2.0}}, {45, 5, 50, 15}, g));
    EXPECT_EQ(PixelOf(g, 0, 0), (std::vector<int>{10, 10, 2}));
    EXPECT_EQ(PixelOf(g, 0, 19), (std::vector<int>{0, 0, 0}));
    EXPECT_FALSE(ComposeFrozen(frozen, {100, 0, 110, 10}, g));  // on no monitor
}

TEST(LayerOverlayInput, KeysSizesAndCoordinates) {
    using wayland::SurfacePlan;
    // Keys by keysym (the keymap's) and by evdev code (no keymap).
    const std::pair<uint32_t, Key> syms[] = {{0xff51, Key::Left},  {0xff96, Key::Left},   {0xff53, Key::Right}, {0xff52, Key::Up},
                                             {0xff54, Key::Down},  {0xff0d, Key::Return}, {0xff8d, Key::Return}, {0xff1b, Key::Escape}};
    for (auto [sym, want] : syms) {
        Key k = Key::Escape;
        EXPECT_TRUE(wayland::SelectionKeysym(sym, k)) << sym;
        EXPECT_EQ(k, want) << sym;
    }
    Key k;
    EXPECT_FALSE(wayland::SelectionKeysym(0x61, k));  // 'a'
    const std::pair<uint32_t, Key> codes[] = {{105, Key::Left}, {106, Key::Right}, {103, Key::Up},     {108, Key::Down},
                                              {28, Key::Return}, {96, Key::Return}, {1, Key::Escape}};
    for (auto [code, want] : codes) {
        EXPECT_TRUE(wayland::SelectionKey(code, k)) << code;
        EXPECT_EQ(k, want) << code;
    }
    EXPECT_FALSE(wayland::SelectionKey(42, k));  // Shift is a modifier, not a key of the selection
    EXPECT_TRUE(wayland::ShiftKey(42) && wayland::ShiftKey(54));

    // The surface at its output's scale: whole numbers by buffer scale, others by the viewporter,
    // and without it the picture reduced to one buffer pixel a layout pixel.
    struct Plan {
        int lw, lh, dw, dh;
        bool viewporter;
        SurfacePlan::Way way;
        int bw, bh, scale;
    };
    const Plan plans[] = {
        {1280, 800, 1280, 800, true, SurfacePlan::Way::BufferScale, 1280, 800, 1},
        {640, 400, 1280, 800, true, SurfacePlan::Way::BufferScale, 1280, 800, 2},
        {853, 533, 1280, 800, true, SurfacePlan::Way::Viewport, 1280, 800, 1},  // scale 1.5
        {853, 533, 1280, 800, false, SurfacePlan::Way::Reduced, 853, 533, 1},
        {1024, 640, 1280, 800, true, SurfacePlan::Way::Viewport, 1280, 800, 1},  // scale 1.25
    };
    for (const Plan& p : plans) {
        SCOPED_TRACE(std::to_string(p.lw) + " x " + std::to_string(p.lh));
        const SurfacePlan got = wayland::PlanSurface(p.lw, p.lh, p.dw, p.dh, p.viewporter);
        EXPECT_EQ(got.way, p.way);
        EXPECT_EQ(std::make_tuple(got.bufferW, got.bufferH, got.bufferScale), std::make_tuple(p.bw, p.bh, p.scale));
    }

    // Surface-local points in the layout: the monitor's corner added, and off the surface during a drag.
    int x = 0, y = 0;
    wayland::SurfaceToLayout({1280, 0, 1920, 400}, 640, 400, 10.75, 20.25, x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(1290, 20));
    wayland::SurfaceToLayout({0, 0, 1280, 800}, 1280, 800, 1400.5, -3.5, x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(1400, -4));
    // A hair short of the pixel's edge (sway 1.10 gives 199.996 for 200) is the pixel.
    wayland::SurfaceToLayout({0, 0, 1280, 800}, 1280, 800, 199.99609375, 149.99609375, x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(200, 150));
}

TEST(LayerOverlayInput, ReducedPictureAndKeyCross) {
    // 4 x 2 reduced to 2 x 1: each takes the pixel under its middle.
    std::vector<uint8_t> src(4 * 2 * 4), dst(2 * 1 * 4);
    for (size_t i = 0; i < src.size() / 4; ++i) src[i * 4] = uint8_t(i);
    wayland::ReducePixels(src.data(), 16, 4, 2, dst.data(), 8, 2, 1);
    EXPECT_EQ(std::make_pair(int(dst[0]), int(dst[4])), std::make_pair(5, 7));
    // The cross: black at its middle, white beside its arms, the far corner untouched, clipped
    // at the picture's edge.
    std::vector<uint8_t> px(40 * 40 * 4, 100);
    wayland::DrawCross(px.data(), 160, 40, 40, 20, 20, 1);
    auto at = [&](int cx, int cy) { return int(px[size_t(cy) * 160 + size_t(cx) * 4]); };
    EXPECT_EQ(at(20, 20), 0);
    EXPECT_EQ(at(28, 20), 0);
    EXPECT_EQ(at(24, 18), 255);
    EXPECT_EQ(at(2, 2), 100);
    wayland::DrawCross(px.data(), 160, 40, 40, 0, 39, 2);  // at the corner: nothing written outside
    EXPECT_EQ(at(0, 39), 0);
}

namespace {

// An overlay that plays a list of events and records what it was asked.
class ScriptedOverlay : public IOverlay {
public:
    std::deque<OverlayEvent> events;
    GrabStatus openStatus = GrabStatus::Ok, shownStatus = GrabStatus::Ok;
    std::vector<std::vector<uint8_t>> surfaces;
    int presents = 0, closes = 0;
    GrabStatus Open(const std::vector<const MonitorPicture*>& pictures) override {
        for (const MonitorPicture* p : pictures) surfaces.emplace_back(size_t(p->Width()) * p->Height() * 4);
        widths.clear();
        for (const MonitorPicture* p : pictures) widths.push_back(p->Width());
        return openStatus;
    }
    uint8_t* Pixels(size_t i, size_t& stride) override {
        stride = size_t(widths[i]) * 4;
        return surfaces[i].data();
    }
    void Present(size_t) override { ++presents; }
    GrabStatus Shown() override { return shownStatus; }
    OverlayEvent Next(int) override {
        if (events.empty()) return {OverlayEvent::Type::Lost};
        OverlayEvent e = events.front();
        events.pop_front();
        return e;
    }
    bool PointerAt(int& x, int& y) override {
        x = y = 1;
        return true;
    }
    void WarpPointer(int, int) override {}
    void Close() override { ++closes; }
    std::vector<int> widths;
};

OverlayEvent At(OverlayEvent::Type t, int x, int y) {
    OverlayEvent e;
    e.type = t, e.x = x, e.y = y;
    return e;
}

}  // namespace

TEST(PickWithOverlay, FrozenScreenOwnPixelsAndCancel) {
    using T = OverlayEvent::Type;
    FakeSystem fake;
    fake.monitors = {{"M", {0, 0, 800, 600}, 1.0}};
    fake.windows = {{7, 100, true, "Over"}, {8, 100, true, "Under"}};
    fake.placements[7] = {kShowNormal, {300, 300, 500, 400}};
    fake.placements[8] = {kShowNormal, {50, 50, 350, 350}};
    struct Row {
        const char* what;
        std::vector<OverlayEvent> events;
        GrabStatus status;
        Picked::Kind kind;
        bool own;
        int width, height, red;  // the picture: the frozen screen's red is 200, a window's own 7
    };
    const Row rows[] = {
        {"an uncovered window: the frozen screen", {At(T::Press, 400, 350), At(T::Release, 400, 350)}, GrabStatus::Ok,
         Picked::Kind::Window, false, 200, 100, 200},
        {"a covered window: its own pixels", {At(T::Press, 60, 60), At(T::Release, 60, 60)}, GrabStatus::Ok,
         Picked::Kind::Window, true, 300, 300, 7},
        {"a rectangle", {At(T::Press, 600, 10), At(T::Motion, 700, 60), At(T::Release, 700, 60)}, GrabStatus::Ok,
         Picked::Kind::Region, false, 100, 50, 200},
        {"Escape", {[] { OverlayEvent e; e.type = OverlayEvent::Type::Key; e.key = Key::Escape; return e; }()},
         GrabStatus::Cancelled, Picked::Kind::Region, false, 0, 0, 0},
        {"the overlay gone", {}, GrabStatus::Cancelled, Picked::Kind::Region, false, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedOverlay overlay;
        overlay.events.assign(r.events.begin(), r.events.end());
        Picked p;
        EXPECT_EQ(PickWithOverlay(fake, overlay, {PickMode::Any, true, true}, p), r.status);
        EXPECT_GE(overlay.closes, 1);
        EXPECT_GE(overlay.presents, 1);
        if (r.status != GrabStatus::Ok) continue;
        EXPECT_EQ(p.kind, r.kind);
        EXPECT_EQ(p.ownPixels, r.own);
        EXPECT_EQ(std::make_pair(int(p.picture.width), int(p.picture.height)), std::make_pair(r.width, r.height));
        EXPECT_EQ(p.picture.bits[2], r.red);
    }
    // A desktop that tells no window's place: a pick of windows only is refused before anything
    // shows, and a click takes the monitor. One that reads windows only as the screen shows them:
    // a covered window from the frozen screen.
    {
        Picked p;
        ScriptedOverlay overlay;
        EXPECT_EQ(PickWithOverlay(fake, overlay, {PickMode::Window, true, true}, p, WindowPlaces::Unknown), GrabStatus::NoWindowPick);
        EXPECT_EQ(overlay.presents, 0);
        overlay.events = {At(T::Press, 400, 350), At(T::Release, 400, 350)};
        ASSERT_EQ(PickWithOverlay(fake, overlay, {PickMode::Any, true, true}, p, WindowPlaces::Unknown), GrabStatus::Ok);
        EXPECT_EQ(p.kind, Picked::Kind::Monitor);
        EXPECT_EQ(std::make_pair(int(p.picture.width), int(p.picture.height)), std::make_pair(800, 600));
        ScriptedOverlay covered;
        covered.events = {At(T::Press, 60, 60), At(T::Release, 60, 60)};
        ASSERT_EQ(PickWithOverlay(fake, covered, {PickMode::Any, true, true}, p, WindowPlaces::Listed, false), GrabStatus::Ok);
        EXPECT_EQ(std::make_tuple(p.kind, p.window, p.ownPixels), std::make_tuple(Picked::Kind::Window, WindowId(8), false));
        EXPECT_EQ(p.picture.bits[2], 200);  // the frozen screen's red
    }
    // The overlay refused (another program holds the pointer): said, and closed.
    ScriptedOverlay refused;
    refused.shownStatus = GrabStatus::OverlayRefused;
    Picked p;
    EXPECT_EQ(PickWithOverlay(fake, refused, {}, p), GrabStatus::OverlayRefused);
    EXPECT_GE(refused.closes, 1);
}

TEST(DrawPointer, HotSpotWhereThePointerIsAtTheGrabsScale) {
    // A 3 x 3 pointer, its hot spot in the middle, opaque red but a half-transparent centre.
    PointerPicture p;
    p.width = p.height = 3;
    p.hotX = p.hotY = 1;
    p.x = 15, p.y = 12;
    p.rgba.assign(9 * 4, 0);
    for (int i = 0; i < 9; ++i) p.rgba[i * 4] = 255, p.rgba[i * 4 + 3] = 255;
    p.rgba[4 * 4 + 3] = 128;
    // A grab of layout area (10,10)-(20,20) at scale 2: 20 x 20 device pixels, 24 bits, grey 100.
    Grab g;
    g.width = g.height = 20, g.bpp = 24, g.stride = 60;
    g.bits.assign(60 * 20, 100);
    DrawPointer(g.bits.data(), g.width, g.height, g.stride, g.bpp, {10, 10, 20, 20}, 2.0, p);
    auto at = [&](int x, int y) {
        const uint8_t* q = g.bits.data() + size_t(19 - y) * 60 + size_t(x) * 3;
        return std::vector<int>{q[2], q[1], q[0]};
    };
    // The hot spot (layout 15, 12) is device (10, 4): the pointer's picture covers (8, 2) to (14, 8).
    EXPECT_EQ(at(8, 2), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(13, 7), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(7, 2), (std::vector<int>{100, 100, 100}));
    EXPECT_EQ(at(14, 8), (std::vector<int>{100, 100, 100}));
    EXPECT_EQ(at(10, 4), (std::vector<int>{178, 50, 50}));  // half over grey
    // Over a transparent 32-bit grab the pointer brings its own alpha.
    Grab t;
    t.width = t.height = 4, t.bpp = 32, t.stride = 16;
    t.bits.assign(64, 0);
    p.x = 1, p.y = 1;
    DrawPointer(t.bits.data(), 4, 4, 16, 32, {0, 0, 4, 4}, 1.0, p);
    const uint8_t* centre = t.bits.data() + size_t(3 - 1) * 16 + 4;
    EXPECT_EQ((std::vector<int>{centre[2], centre[3]}), (std::vector<int>{255, 128}));
    // A pointer off the area changes nothing.
    Grab off = g;
    p.x = 100;
    DrawPointer(off.bits.data(), off.width, off.height, off.stride, off.bpp, {10, 10, 20, 20}, 2.0, p);
    EXPECT_TRUE(off.bits == g.bits);
}
