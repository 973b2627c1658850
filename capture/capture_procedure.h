// The capture procedure, apart from any toolkit: bring the chosen window to the top-left corner,
// hide our own window, grab the window with its frame and caption, store it as a BMP file, come back.
#pragma once

#include <string>

#include "imagekit/cximage.h"
#include "platform/platform.h"

// What the program's own window does around a capture. The procedure hides it so that it does not
// cover the target, and asks for it back when the picture is stored (or the capture failed).
class ICaptureHost {
public:
    virtual ~ICaptureHost() = default;
    virtual vxplat::WindowId OwnWindow() const = 0;  // 0 when there is none
    virtual void HideOwnWindow() = 0;                 // its hide request reaches the display
    virtual void ShowOwnWindow() = 0;                 // back on screen, maximised
};

// A host with no window of its own (the command-line grabber).
class CNoCaptureHost final : public ICaptureHost {
public:
    vxplat::WindowId OwnWindow() const override { return 0; }
    void HideOwnWindow() override {}
    void ShowOwnWindow() override {}
};

enum class CaptureOutcome {
    Captured,     // the picture is in the file
    WindowGone,   // the target closed before its pixels were read
    GrabFailed,   // the display gave no pixels (see grab)
    WriteFailed,  // the picture could not be stored (see write); the old file is untouched
    Cancelled,    // the user closed the desktop's chooser without sharing a window: nothing to report
};

struct CaptureResult {
    CaptureOutcome outcome = CaptureOutcome::GrabFailed;
    vxplat::GrabStatus grab = vxplat::GrabStatus::Ok;
    CxStatus write = CxStatus::Ok;
    uint32_t width = 0, height = 0;  // the stored picture
    bool ownWindowHidden = false;    // the host was asked to hide its window (and must show it again)
};

// The capture of `target` up to the picture: the size rule, the move to the corner, our window
// hidden, the grab less its first three columns. The caller stores the picture and shows its window
// again. On success `result.outcome` is Captured and `picture` holds the grab.
CaptureResult CapturePicture(vxplat::IWindowSystem& system, vxplat::WindowId target, ICaptureHost& host,
                             CxImage& picture);

// Runs the capture of `target` and writes the picture to `file` (BMP). The file is replaced only by
// a complete picture: on every failure it stays as it was.
CaptureResult RunCapture(vxplat::IWindowSystem& system, vxplat::WindowId target, ICaptureHost& host,
                         const std::string& file);

// The text that tells the user what happened, for every outcome but Captured.
std::string CaptureFailureText(const CaptureResult& result);

// The grab as a picture of the kit (the rows are already in its layout), less its first
// `skipLeft` columns when it has more than that.
bool PictureFromGrab(const vxplat::Grab& grab, CxImage& image, uint32_t skipLeft = 0);
// The whole grab as the picture, its rows taken over without a copy where they can be.
bool PictureFromGrab(vxplat::Grab&& grab, CxImage& image);
