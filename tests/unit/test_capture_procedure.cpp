// The capture procedure on a staged window system: the picture it stores, and every way it can fail
// (the window gone at each step, a failed grab, a file that cannot be written), each keeping the
// previous picture and saying why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "capture/capture_procedure.h"
#include "platform/fake_system.h"

namespace {

class RecordingHost : public ICaptureHost {
public:
    vxplat::WindowId OwnWindow() const override { return 99; }
    void HideOwnWindow() override { events += "hide;"; }
    void ShowOwnWindow() override { events += "show;"; }
    std::string events;
};

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class CaptureProcedure : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantix-capture-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        file = dir + "/temp.bmp";
        std::ofstream(file) << "previous picture";
        sys.windows = {{42, 1000, true, "Target"}};
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }
    std::string dir, file;
    vxplat::FakeSystem sys;
    RecordingHost host;
};

TEST_F(CaptureProcedure, StoresTheGrabLessThreeColumnsAndBringsOurWindowBack) {
    const CaptureResult r = RunCapture(sys, 42, host, file);
    ASSERT_EQ(r.outcome, CaptureOutcome::Captured);
    EXPECT_EQ(host.events, "hide;show;");
    CxImage img;
    ASSERT_TRUE(img.Load(file, CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(img.GetWidth(), 97u);  // 100 - 3
    EXPECT_EQ(img.GetHeight(), 50u);
    // Column 0 of the picture is grab column 3; rows are bottom-up in both.
    EXPECT_EQ(img.GetPixelColor(0, 0), (CxRGB{7, 0, 3}));
    EXPECT_EQ(img.GetPixelColor(96, 49), (CxRGB{7, 49, 99}));
    // Two passes of the size rule, then the move, the hide, the wait (our window checked gone at
    // its end) and the grab.
    EXPECT_EQ(sys.steps, (std::vector<std::string>{"placement", "activate", "show", "placement", "activate", "show", "move",
                                                   "sleep", "hidden", "grab"}));
}

TEST_F(CaptureProcedure, MaximisedTargetIsGrabbedAtTheWorkAreaSize) {
    sys.placements[42] = {vxplat::kShowMaximized, {0, 0, 1280, 800}};
    const CaptureResult r = RunCapture(sys, 42, host, file);
    ASSERT_EQ(r.outcome, CaptureOutcome::Captured);
    EXPECT_EQ(r.width, 1277u);
    EXPECT_EQ(r.height, 800u);
}

TEST_F(CaptureProcedure, EveryFailureKeepsThePreviousPictureAndSaysWhy) {
    struct Case {
        const char* closeAt;           // step at which the target closes, or nullptr
        vxplat::GrabStatus grabFailure;
        bool unwritable;
        CaptureOutcome outcome;
        const char* textHas;
    };
    const Case cases[] = {
        {"placement", vxplat::GrabStatus::Ok, false, CaptureOutcome::WindowGone, "closed"},
        {"move", vxplat::GrabStatus::Ok, false, CaptureOutcome::WindowGone, "closed"},
        {"sleep", vxplat::GrabStatus::Ok, false, CaptureOutcome::WindowGone, "closed"},
        {"grab", vxplat::GrabStatus::Ok, false, CaptureOutcome::WindowGone, "closed"},
        {nullptr, vxplat::GrabStatus::ReadFailed, false, CaptureOutcome::GrabFailed, "did not hand out"},
        {nullptr, vxplat::GrabStatus::NoDisplay, false, CaptureOutcome::GrabFailed, "no display"},
        // A window manager that keeps the window on another virtual desktop: no picture of
        // whatever lies at its place.
        {nullptr, vxplat::GrabStatus::OtherDesktop, false, CaptureOutcome::GrabFailed, "another virtual desktop"},
        {nullptr, vxplat::GrabStatus::NotShown, false, CaptureOutcome::GrabFailed, "does not show the window"},
        // kwin_x11 had not drawn the window, whose own pixels lack its title bar: no picture without it.
        {nullptr, vxplat::GrabStatus::FrameNotShown, false, CaptureOutcome::GrabFailed, "grab it without the frame"},
        {nullptr, vxplat::GrabStatus::Ok, true, CaptureOutcome::WriteFailed, "could not be stored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.textHas + std::string(" ") + (c.closeAt ? c.closeAt : ""));
        vxplat::FakeSystem s;
        s.windows = {{42, 1000, true, "Target"}};
        s.grabFailure = c.grabFailure;
        if (c.closeAt) s.onStep = [&, at = std::string(c.closeAt)](const std::string& step) { if (step == at) s.Close(42); };
        RecordingHost h;
        std::string target = file;
        if (c.unwritable) {
            target = dir + "/folder.bmp";
            ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        }
        const CaptureResult r = RunCapture(s, 42, h, target);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_NE(CaptureFailureText(r).find(c.textHas), std::string::npos) << CaptureFailureText(r);
        EXPECT_EQ(ReadAll(file), "previous picture");
        // Our window is never left hidden.
        EXPECT_TRUE(h.events.empty() || h.events == "hide;show;") << h.events;
        if (c.unwritable) rmdir(target.c_str());
    }
}

TEST(PictureFromGrab, AMovedGrabIsTakenOverAndReadsAsACopy) {
    // Odd widths leave padding at each row's end: whatever the grab holds there, the picture has
    // zeros, as the copy has them; the pixels and the palette are the same either way.
    for (const uint16_t bpp : {uint16_t(24), uint16_t(8)}) {
        SCOPED_TRACE(bpp);
        vxplat::Grab g;
        g.width = 3;
        g.height = 2;
        g.bpp = bpp;
        g.stride = bpp == 24 ? 12 : 4;
        for (uint32_t i = 0; i < g.stride * 2; ++i) g.bits.push_back(uint8_t(i + 1));
        if (bpp == 8) g.paletteRGB.assign(256 * 3, 0x40);
        CxImage copied, moved;
        ASSERT_TRUE(PictureFromGrab(g, copied));
        const uint8_t* rows = g.bits.data();
        ASSERT_TRUE(PictureFromGrab(std::move(g), moved));
        EXPECT_EQ(moved.GetBits(), rows);
        ASSERT_EQ(moved.GetSize(), copied.GetSize());
        EXPECT_EQ(std::memcmp(moved.GetBits(), copied.GetBits(), copied.GetSize()), 0);
        EXPECT_EQ(moved.GetRow(0)[g.stride - 1], 0);
        EXPECT_EQ(moved.GetRow(1)[0], g.stride + 1);
        EXPECT_EQ(moved.GetPalette(), copied.GetPalette());
        if (bpp == 8) {
            EXPECT_EQ(moved.GetPalette().at(7).g, 0x40);
        }
    }
}

}  // namespace
