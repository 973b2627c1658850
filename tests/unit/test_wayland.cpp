// The Wayland back ends' pure parts: compositor buffers into the kit's rows, sway's JSON and its
// window tree.
#include <gtest/gtest.h>

#include <string>

#include "platform/fake_system.h"
#include "platform/sway/json.h"
#include "platform/sway/tree.h"
#include "platform/wayland/shm_pixels.h"

using namespace vxplat;

TEST(ShmPixels, FormatsTable) {
    // One pixel whose channels all differ: blue 0x30, green 0x20, red 0x10 (and 0xAB where alpha or
    // padding lies), as each format stores it in memory.
    struct Case {
        uint32_t format;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {wayland::kXrgb8888, {0x30, 0x20, 0x10, 0xAB}}, {wayland::kArgb8888, {0x30, 0x20, 0x10, 0xAB}},
        {wayland::kXbgr8888, {0x10, 0x20, 0x30, 0xAB}}, {wayland::kAbgr8888, {0x10, 0x20, 0x30, 0xAB}},
        {wayland::kRgbx8888, {0xAB, 0x30, 0x20, 0x10}}, {wayland::kBgrx8888, {0xAB, 0x10, 0x20, 0x30}},
        {wayland::kRgb888, {0x30, 0x20, 0x10}},          {wayland::kBgr888, {0x10, 0x20, 0x30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Grab g;
        ASSERT_EQ(wayland::NewWhiteGrab(1, 1, g), GrabStatus::Ok);
        ASSERT_TRUE(wayland::PasteShm(c.format, c.bytes.data(), 1, 1, uint32_t(c.bytes.size()), false, 0, 0, g));
        EXPECT_EQ(g.bits[0], 0x30);
        EXPECT_EQ(g.bits[1], 0x20);
        EXPECT_EQ(g.bits[2], 0x10);
    }
    Grab g;
    ASSERT_EQ(wayland::NewWhiteGrab(1, 1, g), GrabStatus::Ok);
    const uint8_t px[4] = {};
    EXPECT_FALSE(wayland::KnownShmFormat(0x30335258));  // XRGB2101010: not taken
    EXPECT_FALSE(wayland::PasteShm(0x30335258, px, 1, 1, 4, false, 0, 0, g));
}

TEST(ShmPixels, AlphaKeptAndTakenBackFromPremultiplied) {
    // Two rows of one pixel: blue 0x30, green 0x20, red 0x10 at alpha 0x80 premultiplied (half
    // the colour stored) on top, then a transparent one; each alpha format's own byte order.
    struct Case {
        uint32_t format;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {wayland::kArgb8888, {0x18, 0x10, 0x08, 0x80, 0, 0, 0, 0}},
        {wayland::kAbgr8888, {0x08, 0x10, 0x18, 0x80, 0, 0, 0, 0}},
        {wayland::kRgba8888, {0x80, 0x18, 0x10, 0x08, 0, 0, 0, 0}},
        {wayland::kBgra8888, {0x80, 0x08, 0x10, 0x18, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_TRUE(wayland::ShmFormatHasAlpha(c.format));
        Grab g;
        ASSERT_EQ(wayland::ShmToGrabWithAlpha(c.format, c.bytes.data(), 1, 2, 4, true, g), GrabStatus::Ok);
        ASSERT_EQ(g.bpp, 32);
        // Rows bottom-up: the transparent pixel first.
        EXPECT_EQ(std::vector<uint8_t>(g.bits.begin(), g.bits.end()), (std::vector<uint8_t>{0, 0, 0, 0, 0x30, 0x20, 0x10, 0x80}));
        ASSERT_EQ(wayland::ShmToGrabWithAlpha(c.format, c.bytes.data(), 1, 1, 4, false, g), GrabStatus::Ok);
        EXPECT_EQ(std::vector<uint8_t>(g.bits.begin(), g.bits.end()), (std::vector<uint8_t>{0x18, 0x10, 0x08, 0x80}));
    }
    Grab g;
    const uint8_t px[4] = {};
    EXPECT_FALSE(wayland::ShmFormatHasAlpha(wayland::kXrgb8888));
    EXPECT_EQ(wayland::ShmToGrabWithAlpha(wayland::kXrgb8888, px, 1, 1, 4, true, g), GrabStatus::UnknownFormat);
}

TEST(ShmPixels, RowsOffsetsAndClipping) {
    // A 3 x 2 XRGB buffer: pixel (x, y) has blue x, green y, red 100. Pasted at (1, 1) into a 3 x 3
    // white picture: what falls outside is cut, the rest lands bottom-up, white around it.
    std::vector<uint8_t> buf(3 * 2 * 4 + 2 * 4);  // stride 16: a padded row
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = buf.data() + y * 16 + x * 4;
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 100;
        }
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert);
        Grab g;
        ASSERT_EQ(wayland::NewWhiteGrab(3, 3, g), GrabStatus::Ok);
        ASSERT_TRUE(wayland::PasteShm(wayland::kXrgb8888, buf.data(), 3, 2, 16, invert, 1, 1, g));
        auto at = [&](int x, int y) { return g.bits.data() + size_t(2 - y) * g.stride + size_t(x) * 3; };
        EXPECT_EQ(at(0, 0)[0], 255);  // untouched corner stays white
        EXPECT_EQ(at(0, 1)[2], 255);
        for (int y = 1; y < 3; ++y)
            for (int x = 1; x < 3; ++x) {
                const int sy = invert ? 1 - (y - 1) : y - 1;
                EXPECT_EQ(at(x, y)[0], x - 1);
                EXPECT_EQ(at(x, y)[1], sy);
                EXPECT_EQ(at(x, y)[2], 100);
            }
    }
    Grab huge;
    EXPECT_EQ(wayland::NewWhiteGrab(70000, 70000, huge), GrabStatus::TooLarge);
}

TEST(ShmPixels, ScreenComposedAtTheHighestScaleBlackElsewhere) {
    // Two outputs side by side in the layout: A (scale 1) holds (0, 0) to (2, 2), B (scale 2) holds
    // (2, 0) to (3, 1) as 2 x 2 device pixels. The area (0, 0) to (4, 2) is composed at scale 2:
    // 8 x 4 pixels, A enlarged (each of its pixels 2 x 2), B as it is, black where no output lies.
    // Pixel colours: A's (x, y) is blue 10 + x, green 20 + y, red 1; B's is blue 50 + x, green 60 + y, red 2.
    std::vector<uint8_t> a(2 * 2 * 4), b(2 * 2 * 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            uint8_t* p = a.data() + y * 8 + x * 4;
            p[0] = uint8_t(10 + x), p[1] = uint8_t(20 + y), p[2] = 1, p[3] = 0xAB;
            uint8_t* q = b.data() + (1 - y) * 6 + x * 3;  // bottom row first, as the kit keeps a grab
            q[0] = uint8_t(50 + x), q[1] = uint8_t(60 + y), q[2] = 2;
        }
    const wayland::ShmPiece pieces[] = {
        {0, 0, 2, 2, wayland::kXrgb8888, a.data(), 2, 2, 8, false},
        {2, 0, 1, 1, wayland::kRgb888, b.data(), 2, 2, 6, true},
    };
    EXPECT_EQ(wayland::ComposedScale(pieces, 2), 2.0);
    Grab g;
    ASSERT_EQ(wayland::ComposeScreen(0, 0, 4, 2, 2.0, pieces, 2, g), GrabStatus::Ok);
    ASSERT_EQ(g.width, 8u);
    ASSERT_EQ(g.height, 4u);
    auto at = [&](int x, int y) { return g.bits.data() + size_t(3 - y) * g.stride + size_t(x) * 3; };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const uint8_t* p = at(x, y);
            if (x < 4) {
                EXPECT_EQ(p[0], 10 + x / 2);
                EXPECT_EQ(p[1], 20 + y / 2);
                EXPECT_EQ(p[2], 1);
            } else if (x < 6 && y < 2) {
                EXPECT_EQ(p[0], 50 + (x - 4));
                EXPECT_EQ(p[1], 60 + y);
                EXPECT_EQ(p[2], 2);
            } else {
                EXPECT_EQ(p[0] | p[1] | p[2], 0);
            }
        }
    // An area that starts left of the outputs: the pieces move right, black before them.
    ASSERT_EQ(wayland::ComposeScreen(-1, 0, 2, 1, 1.0, pieces, 1, g), GrabStatus::Ok);
    ASSERT_EQ(g.width, 2u);
    EXPECT_EQ(g.bits[0] | g.bits[1] | g.bits[2], 0);
    EXPECT_EQ(g.bits[3], 10);
    // A piece in a format the kit cannot read.
    const wayland::ShmPiece odd[] = {{0, 0, 1, 1, 0x30335258, a.data(), 1, 1, 4, false}};
    EXPECT_EQ(wayland::ComposeScreen(0, 0, 1, 1, 1.0, odd, 1, g), GrabStatus::UnknownFormat);
}

TEST(ShmPixels, WindowWithAlphaPutInsideItsOpaqueFrame) {
    // The frame: layout box (10, 20) to (13, 22) at scale 2, 6 x 4 device pixels, every pixel
    // (1, 2, 3). The client: (11, 21) to (13, 22), 4 x 2 device pixels at (2, 2). The surface: 6 x 4
    // with a margin, the client's part at (1, 1); pixel (x, y) is blue x, green y, red 9, alpha 10 * (x + y).
    Grab frame, window, out;
    ASSERT_EQ(wayland::NewGrab(6, 4, 0, frame), GrabStatus::Ok);
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            uint8_t* p = frame.bits.data() + size_t(y) * frame.stride + x * 3;
            p[0] = 1, p[1] = 2, p[2] = 3;
        }
    window.width = 6, window.height = 4, window.bpp = 32, window.stride = 24;
    window.bits.resize(96);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            uint8_t* p = window.bits.data() + size_t(3 - y) * 24 + size_t(x) * 4;  // bottom row first
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 9, p[3] = uint8_t(10 * (x + y));
        }
    const Rect taken{10, 20, 13, 22}, client{11, 21, 13, 22};
    ASSERT_TRUE(wayland::PutWindowInFrame(frame, taken, client, window, 1, 1, out));
    ASSERT_EQ((std::vector<uint32_t>{out.width, out.height, out.bpp, out.stride}), (std::vector<uint32_t>{6, 4, 32, 24}));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const uint8_t* p = out.bits.data() + size_t(3 - y) * 24 + size_t(x) * 4;
            if (x >= 2 && y >= 2) {
                const int sx = x - 2 + 1, sy = y - 2 + 1;
                EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{sx, sy, 9, 10 * (sx + sy)}));
            } else {
                EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{1, 2, 3, 255}));
            }
        }
    // A surface that does not cover the client part at the offset, or an opaque one: refused.
    EXPECT_FALSE(wayland::PutWindowInFrame(frame, taken, client, window, 3, 3, out));
    EXPECT_FALSE(wayland::PutWindowInFrame(frame, taken, client, frame, 0, 0, out));
}

TEST(SwayJson, ValuesAndMalformedInput) {
    sway::Json j;
    ASSERT_TRUE(sway::ParseJson(R"({"a": [1, -2.5e1, true, null, "x\"\u00e9\ud83d\ude00"], "b": {}})", j));
    EXPECT_EQ(j["a"].items.size(), 5u);
    EXPECT_EQ(j["a"].items[1].number, -25);
    EXPECT_TRUE(j["a"].items[2].Truth());
    EXPECT_EQ(j["a"].items[4].Text(), "x\"\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(j["missing"]["deeper"].kind, sway::Json::Null);
    for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "\"\\q\"", "[1] 2", "tru", "\"a\nb\"", "01x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(sway::ParseJson(bad, j));
    }
    // A hostile depth is refused, not a stack overflow.
    EXPECT_FALSE(sway::ParseJson(std::string(100000, '[') + std::string(100000, ']'), j));
}

namespace {

// A trimmed tree as sway 1.7 sends it: one output with two workspaces (the focused one holds a
// tiled native window, a tiled XWayland window and a floating one), and a scratchpad window.
const char* const kTree = R"({
 "id": 1, "type": "root", "name": "root", "focus": [3, 2],
 "nodes": [
  {"id": 2, "type": "output", "name": "__i3", "rect": {"x":0,"y":0,"width":1280,"height":800}, "focus": [9],
   "nodes": [{"id": 9, "type": "workspace", "name": "__i3_scratch", "rect": {"x":0,"y":0,"width":1280,"height":800},
     "nodes": [], "focus": [20],
     "floating_nodes": [{"id": 20, "type": "floating_con", "name": "hidden", "pid": 44, "nodes": [], "floating_nodes": [],
       "rect": {"x":10,"y":37,"width":100,"height":50}, "deco_rect": {"x":0,"y":0,"width":100,"height":27},
       "window_rect": {"x":2,"y":0,"width":96,"height":48}, "visible": false}]}]},
  {"id": 3, "type": "output", "name": "HEADLESS-1", "rect": {"x":0,"y":0,"width":1280,"height":800}, "focus": [5, 4],
   "nodes": [
    {"id": 4, "type": "workspace", "name": "2", "rect": {"x":0,"y":0,"width":1280,"height":800}, "focus": [12],
     "nodes": [{"id": 12, "type": "con", "name": "other workspace", "pid": 40, "nodes": [], "floating_nodes": [],
       "rect": {"x":0,"y":27,"width":1280,"height":773}, "deco_rect": {"x":0,"y":0,"width":1280,"height":27},
       "window_rect": {"x":2,"y":0,"width":1276,"height":771}, "visible": false}], "floating_nodes": []},
    {"id": 5, "type": "workspace", "name": "1", "rect": {"x":0,"y":30,"width":1280,"height":770}, "focus": [11, 7, 6],
     "nodes": [
      {"id": 6, "type": "con", "name": "tiled", "pid": 41, "app_id": "t", "nodes": [], "floating_nodes": [],
       "rect": {"x":0,"y":57,"width":640,"height":743}, "deco_rect": {"x":0,"y":0,"width":640,"height":27},
       "window_rect": {"x":2,"y":0,"width":636,"height":741}, "visible": true, "focused": false},
      {"id": 7, "type": "con", "name": "x client", "pid": 42, "window": 2097158, "shell": "xwayland", "nodes": [],
       "floating_nodes": [], "rect": {"x":640,"y":57,"width":640,"height":743},
       "deco_rect": {"x":0,"y":0,"width":640,"height":27}, "window_rect": {"x":2,"y":0,"width":636,"height":741},
       "visible": true}],
     "floating_nodes": [
      {"id": 11, "type": "floating_con", "name": null, "pid": 43, "nodes": [], "floating_nodes": [],
       "rect": {"x":488,"y":300,"width":304,"height":202}, "deco_rect": {"x":488,"y":273,"width":304,"height":27},
       "window_rect": {"x":2,"y":0,"width":300,"height":200}, "visible": true, "focused": true}]}]}]})";

}  // namespace

TEST(SwayTree, OrderFramesAndClients) {
    std::vector<sway::Window> w;
    ASSERT_TRUE(sway::ParseTree(kTree, w));
    std::vector<int64_t> ids;
    for (const auto& x : w) ids.push_back(x.id);
    // Focused workspace first, floating above tiled, most recently focused first; another
    // workspace next; the scratchpad last.
    EXPECT_EQ(ids, (std::vector<int64_t>{11, 7, 6, 12, 20}));
    const sway::Window& floating = w[0];
    EXPECT_TRUE(floating.floating && floating.focused && floating.visible);
    EXPECT_EQ(floating.title, "");
    EXPECT_EQ(floating.pid, 43u);
    EXPECT_EQ(floating.frame, (sway::Box{488, 273, 304, 229}));  // title bar above the bordered content
    EXPECT_EQ(floating.client, (sway::Box{490, 300, 300, 200}));
    EXPECT_EQ(floating.area, (sway::Box{0, 30, 1280, 770}));   // the workspace less its bar
    EXPECT_EQ(floating.output, "HEADLESS-1");
    EXPECT_EQ(w[1].x11Window, 2097158u);
    EXPECT_EQ(w[1].frame, (sway::Box{640, 30, 640, 770}));
    EXPECT_TRUE(w[4].hidden);
    EXPECT_FALSE(w[0].hidden);
    for (const char* bad : {"[]", "{\"type\": \"output\"}", "{\"type\": \"root\", \"nodes\": [}"}) EXPECT_FALSE(sway::ParseTree(bad, w));
}

TEST(WindowIdText, UsualFormRoundTrips) {
    // X11's form, which a back end without its own keeps: 0x hexadecimal out, any number in.
    vxplat::FakeSystem system;
    EXPECT_EQ(system.WindowIdText(0x1a00007), "0x01a00007");
    EXPECT_EQ(system.ParseWindowId("0x01a00007"), 0x1a00007u);
    EXPECT_EQ(system.ParseWindowId("27262983"), 27262983u);
    for (const char* bad : {"", "-3", "+3", "0x", "12abc", "{61d04e25-7c7c-4aa4-807c-9882d95ce1f2}"}) EXPECT_EQ(system.ParseWindowId(bad), 0u) << bad;
}
