// The portal back end apart from a desktop: the frame conversion (crop, channel orders, the
// shadow trimmed, short buffers), the stored restore token, and the capture
// of a stand-in when the portal cannot be reached or the chooser is closed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "capture/capture_procedure.h"
#include "platform/fake_system.h"
#include "platform/held_picture.h"
#include "platform/portal/frame_convert.h"
#include "platform/portal/portal_system.h"
#include "platform/portal/restore_token.h"

using namespace vxplat;
using namespace vxplat::portal;

namespace {

// A w x h frame of 4-byte pixels whose bytes are (x, y, 100 + x, alpha), rows `stride` apart.
std::vector<uint8_t> Frame(uint32_t w, uint32_t h, uint32_t stride, uint8_t alpha = 0xff) {
    std::vector<uint8_t> f(size_t(stride) * h, 0xee);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &f[size_t(y) * stride + x * 4];
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(100 + x), p[3] = alpha;
        }
    return f;
}

// The picture's pixel (x, y counted from the top) as blue, green, red.
std::array<uint8_t, 3> At(const Grab& g, uint32_t x, uint32_t y) {
    const uint8_t* p = &g.bits[size_t(g.stride) * (g.height - 1 - y) + x * 3];
    return {p[0], p[1], p[2]};
}

}  // namespace

TEST(PortalFrame, ChannelOrdersCropAndRowsBottomUp) {
    const auto bytes = Frame(8, 6, 40);
    struct Case {
        PixelLayout layout;
        std::array<uint8_t, 3> atOrigin;  // blue, green, red of buffer pixel (2, 1)
    };
    const Case cases[] = {
        {PixelLayout::BGRx, {2, 1, 102}},
        {PixelLayout::RGBx, {102, 1, 2}},
        {PixelLayout::xRGB, {0xff, 102, 1}},
        {PixelLayout::xBGR, {1, 102, 0xff}},
    };
    for (const Case& c : cases) {
        FrameView v{bytes.data(), bytes.size(), 8, 6, 40, c.layout, false};
        Grab g;
        ASSERT_EQ(ConvertFrame(v, {2, 1, 7, 4}, g), ConvertStatus::Ok);
        EXPECT_EQ(g.width, 5u);
        EXPECT_EQ(g.height, 3u);
        EXPECT_EQ(g.bpp, 24);
        EXPECT_EQ(g.stride, 16u);  // 15 padded to 4
        EXPECT_EQ(At(g, 0, 0), c.atOrigin) << int(c.layout);
    }
}

TEST(PortalFrame, NoCropMeansTheWholeBufferAndACropIsClippedToIt) {
    const auto bytes = Frame(8, 6, 32);
    FrameView v{bytes.data(), bytes.size(), 8, 6, 32, PixelLayout::BGRx, false};
    Grab g;
    ASSERT_EQ(ConvertFrame(v, {}, g), ConvertStatus::Ok);
    EXPECT_EQ(g.width, 8u);
    EXPECT_EQ(g.height, 6u);
    ASSERT_EQ(ConvertFrame(v, {5, 4, 100, 100}, g), ConvertStatus::Ok);
    EXPECT_EQ(g.width, 3u);
    EXPECT_EQ(g.height, 2u);
    EXPECT_EQ(At(g, 2, 1), (std::array<uint8_t, 3>{7, 5, 107}));
    EXPECT_EQ(ConvertFrame(v, {8, 0, 20, 6}, g), ConvertStatus::BadFrame);  // wholly outside
}

TEST(PortalFrame, TranslucentMarginsAreTrimmed) {
    // A shadow of 2 pixels around an opaque 4 x 3 window; the window's top corners translucent.
    auto bytes = Frame(8, 7, 32, 0x00);
    for (uint32_t y = 2; y < 5; ++y)
        for (uint32_t x = 2; x < 6; ++x) bytes[y * 32 + x * 4 + 3] = 0xff;
    bytes[2 * 32 + 2 * 4 + 3] = 0x80;
    bytes[1 * 32 + 3 * 4 + 3] = 0x40;  // shadow, not window
    FrameView v{bytes.data(), bytes.size(), 8, 7, 32, PixelLayout::BGRx, true};
    Grab g;
    ASSERT_EQ(ConvertFrame(v, {}, g), ConvertStatus::Ok);
    EXPECT_EQ(g.width, 4u);
    EXPECT_EQ(g.height, 3u);
    EXPECT_EQ(At(g, 0, 0), (std::array<uint8_t, 3>{2, 2, 102}));
    // Nothing opaque at all (padding that is 0 throughout): nothing is trimmed.
    auto clear = Frame(8, 7, 32, 0x00);
    v.data = clear.data();
    ASSERT_EQ(ConvertFrame(v, {}, g), ConvertStatus::Ok);
    EXPECT_EQ(g.width, 8u);
    EXPECT_EQ(g.height, 7u);
}

TEST(PortalFrame, ShortBuffersAndUnknownLayoutsAreRefused) {
    const auto bytes = Frame(8, 6, 32);
    Grab g;
    FrameView v{bytes.data(), bytes.size() - 1, 8, 6, 32, PixelLayout::BGRx, false};
    EXPECT_EQ(ConvertFrame(v, {}, g), ConvertStatus::BadFrame);
    v = {bytes.data(), bytes.size(), 8, 6, 28, PixelLayout::BGRx, false};  // stride shorter than a row
    EXPECT_EQ(ConvertFrame(v, {}, g), ConvertStatus::BadFrame);
    v = {nullptr, 0, 8, 6, 32, PixelLayout::BGRx, false};
    EXPECT_EQ(ConvertFrame(v, {}, g), ConvertStatus::BadFrame);
    v = {bytes.data(), bytes.size(), 8, 6, 32, PixelLayout::Unknown, false};
    EXPECT_EQ(ConvertFrame(v, {}, g), ConvertStatus::UnknownFormat);
}

class PortalFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantix-portal-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }
    std::string dir;
};

TEST_F(PortalFiles, RestoreTokenRoundTripPrivateAndRemovable) {
    const std::string path = dir + "/config/Vantix/screencast-token";
    EXPECT_EQ(LoadRestoreToken(path), "");
    ASSERT_TRUE(SaveRestoreToken("e2189261-720c-4ad8-b985-a4203f3c4f56", path));
    EXPECT_EQ(LoadRestoreToken(path), "e2189261-720c-4ad8-b985-a4203f3c4f56");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // What a token cannot be is not written; what a damaged file holds is not used.
    EXPECT_FALSE(SaveRestoreToken("two\nlines", path));
    EXPECT_EQ(LoadRestoreToken(path), "e2189261-720c-4ad8-b985-a4203f3c4f56");
    std::ofstream(path) << "bad token\x01\n";
    EXPECT_EQ(LoadRestoreToken(path), "");
    ASSERT_TRUE(SaveRestoreToken("", path));
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

namespace {

class NoHost : public ICaptureHost {
public:
    WindowId OwnWindow() const override { return 0; }
    void HideOwnWindow() override { hidden = true; }
    void ShowOwnWindow() override {}
    bool hidden = false;
};

// A desktop whose chooser answers as told.
class ChooserFake : public FakeSystem {
public:
    GrabStatus answer = GrabStatus::Cancelled;
    WindowId ChooserWindow() override { return 7; }
    GrabStatus ChooseWindow(WindowId w) override { return w == 7 ? answer : GrabStatus::Ok; }
};

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST_F(PortalFiles, ClosedChooserAndPortalFaultsKeepThePicture) {
    const std::string file = dir + "/temp.bmp";
    struct Case {
        GrabStatus answer;
        CaptureOutcome outcome;
        bool said;  // a message for the user
    };
    const Case cases[] = {
        {GrabStatus::Cancelled, CaptureOutcome::Cancelled, false},
        {GrabStatus::NoSessionBus, CaptureOutcome::GrabFailed, true},
        {GrabStatus::NoPortal, CaptureOutcome::GrabFailed, true},
        {GrabStatus::NoWindowSource, CaptureOutcome::GrabFailed, true},
        {GrabStatus::NoPipeWire, CaptureOutcome::GrabFailed, true},
        {GrabStatus::NoFrame, CaptureOutcome::GrabFailed, true},
        {GrabStatus::UnknownFormat, CaptureOutcome::GrabFailed, true},
        {GrabStatus::WindowGone, CaptureOutcome::WindowGone, true},
    };
    for (const Case& c : cases) {
        std::ofstream(file) << "previous picture";
        ChooserFake sys;
        sys.answer = c.answer;
        NoHost host;
        const CaptureResult r = RunCapture(sys, 7, host, file);
        EXPECT_EQ(r.outcome, c.outcome) << toString(c.answer);
        EXPECT_EQ(!CaptureFailureText(r).empty(), c.said) << toString(c.answer);
        EXPECT_FALSE(host.hidden);
        EXPECT_EQ(ReadAll(file), "previous picture");
    }
}

TEST_F(PortalFiles, StandInWithoutASessionBusSaysSo) {
    // A session bus address where nothing listens: the real back end says that the bus, not the
    // portal, is missing (a gui_portal session whose bus had been stopped was told "no portal").
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string keep = old ? old : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/no-bus").c_str(), 1);
    auto portal = MakePortalWindowSystem(std::make_unique<FakeSystem>());
    EXPECT_EQ(portal->GetWindowText(portal->ChooserWindow()), "Choose a window on the desktop\xe2\x80\xa6");
    EXPECT_TRUE(portal->IsWindow(portal->ChooserWindow()));
    EXPECT_EQ(portal->ChooseWindow(portal->ChooserWindow()), GrabStatus::NoSessionBus);
    WindowPlacement p;
    EXPECT_FALSE(portal->GetWindowPlacement(portal->ChooserWindow(), p));
    EXPECT_EQ(portal->ChooseWindow(42), GrabStatus::Ok);  // any other window: nothing to choose
    // The screenshot UI's pick: no row where the portal cannot be asked, and the bus named.
    EXPECT_EQ(portal->PickerWindow(), 0u);
    Picked picked;
    EXPECT_EQ(portal->PickOnScreen({}, picked), GrabStatus::NoSessionBus);
    WindowId window = 1;
    EXPECT_EQ(portal->PickWindow(window), GrabStatus::NoSessionBus);
    EXPECT_EQ(window, 0u);
    EXPECT_EQ(portal->ChooseWindow(kPickedStandIn), GrabStatus::WindowGone);  // it holds no picture
    if (old) ::setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(HeldPicture, PartsAreCutFromThePictureWhiteOutside) {
    HeldPicture held;
    Grab g;
    EXPECT_EQ(held.Part({0, 0, 2, 2}, g), GrabStatus::WindowGone);
    WindowPlacement p;
    EXPECT_FALSE(held.Placement(p));
    // 3 x 2, each pixel (x, y, 7) as blue, green, red; rows bottom-up, padded to 4 bytes.
    Grab picture;
    picture.width = 3, picture.height = 2, picture.bpp = 24, picture.stride = 12;
    picture.bits.assign(24, 0);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) {
            uint8_t* px = &picture.bits[size_t(picture.stride) * (1 - y) + x * 3];
            px[0] = uint8_t(x), px[1] = uint8_t(y), px[2] = 7;
        }
    held.Hold(picture);
    ASSERT_TRUE(held.Placement(p));
    EXPECT_EQ(p.normalPosition.right, 3);
    EXPECT_EQ(p.normalPosition.bottom, 2);
    ASSERT_EQ(held.Part({1, 1, 4, 3}, g), GrabStatus::Ok);
    ASSERT_EQ(g.width, 3u);
    ASSERT_EQ(g.height, 2u);
    EXPECT_EQ(At(g, 0, 0), (std::array<uint8_t, 3>{1, 1, 7}));
    EXPECT_EQ(At(g, 1, 0), (std::array<uint8_t, 3>{2, 1, 7}));
    EXPECT_EQ(At(g, 2, 0), (std::array<uint8_t, 3>{0xff, 0xff, 0xff}));  // right of the picture
    EXPECT_EQ(At(g, 0, 1), (std::array<uint8_t, 3>{0xff, 0xff, 0xff}));  // below it
    int cx = 0, cy = 0;
    held.MaximizedSize(cx, cy);
    EXPECT_EQ(cx, 7);
    EXPECT_EQ(cy, 6);
}
