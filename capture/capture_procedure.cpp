// The capture procedure on the platform interface: two passes of the size rule, the move to the
// corner, the hidden main window, the grab, the crop of three columns and the stored file.
#include "capture_procedure.h"

#include <cstring>
#include <utility>

#include "capture/size_rule.h"

namespace {

void SetGrabPalette(const vxplat::Grab& g, CxImage& img) {
    std::vector<CxRGB> pal(256);
    for (size_t i = 0; i < 256 && i * 3 + 2 < g.paletteRGB.size(); ++i)
        pal[i] = {g.paletteRGB[i * 3], g.paletteRGB[i * 3 + 1], g.paletteRGB[i * 3 + 2]};
    img.SetPalette(pal);
}

}  // namespace

bool PictureFromGrab(const vxplat::Grab& g, CxImage& img, uint32_t skipLeft) {
    if (skipLeft >= g.width) skipLeft = 0;
    const uint32_t bytesPerPixel = g.bpp / 8;
    if ((g.bpp != 8 && g.bpp != 24 && g.bpp != 32) || g.bits.size() < size_t(g.stride) * g.height ||
        !img.Create(g.width - skipLeft, g.height, g.bpp, false))
        return false;
    // Row by row: the picture's rows are shorter when columns are left out. Each row is written
    // whole, its padding zeroed (the picture is made without clearing).
    const size_t rowBytes = size_t(img.GetWidth()) * bytesPerPixel, pad = img.GetStride() - rowBytes;
    for (uint32_t y = 0; y < g.height; ++y) {
        std::memcpy(img.GetRow(y), g.bits.data() + size_t(y) * g.stride + size_t(skipLeft) * bytesPerPixel, rowBytes);
        if (pad) std::memset(img.GetRow(y) + rowBytes, 0, pad);
    }
    if (g.bpp == 8) SetGrabPalette(g, img);
    return true;
}

bool PictureFromGrab(vxplat::Grab&& g, CxImage& img) {
    if ((g.bpp != 8 && g.bpp != 24 && g.bpp != 32) || g.stride != CxImage::RowBytes(g.width, g.bpp) ||
        g.bits.size() < size_t(g.stride) * g.height)
        return PictureFromGrab(static_cast<const vxplat::Grab&>(g), img);
    // Row padding zeroed, as a copy would have it.
    if (const size_t rowBytes = size_t(g.width) * (g.bpp / 8); rowBytes < g.stride)
        for (uint32_t y = 0; y < g.height; ++y) std::memset(g.bits.data() + size_t(y) * g.stride + rowBytes, 0, g.stride - rowBytes);
    if (img.Adopt(g.width, g.height, g.bpp, std::move(g.bits))) {
        if (g.bpp == 8) SetGrabPalette(g, img);
        return true;
    }
    return PictureFromGrab(static_cast<const vxplat::Grab&>(g), img);
}

CaptureResult CapturePicture(vxplat::IWindowSystem& system, vxplat::WindowId target, ICaptureHost& host,
                             CxImage& image) {
    CaptureResult result;
    // A stand-in for the desktop's chooser: the user picks the window now, and its picture is
    // taken as it stands (the desktop allows no raise or move); the steps below work on it.
    result.grab = system.ChooseWindow(target);
    if (result.grab != vxplat::GrabStatus::Ok) {
        result.outcome = result.grab == vxplat::GrabStatus::Cancelled   ? CaptureOutcome::Cancelled
                         : result.grab == vxplat::GrabStatus::WindowGone ? CaptureOutcome::WindowGone
                                                                         : CaptureOutcome::GrabFailed;
        return result;
    }
    int cxMax = 0, cyMax = 0;
    CaptureSize size{vxplat::kShowRestore, 0, 0};
    for (int pass = 0; pass < 2; ++pass) {
        vxplat::WindowPlacement placement;
        if (!system.GetWindowPlacement(target, placement)) {
            result.outcome = CaptureOutcome::WindowGone;
            return result;
        }
        // The maximised size is that of the monitor the window is on, asked on every pass: the
        // first pass may have brought it back on another one.
        system.MaximizedSize(target, cxMax, cyMax);
        system.ActivateWindow(target);
        const int W = placement.normalPosition.right - placement.normalPosition.left;
        const int H = placement.normalPosition.bottom - placement.normalPosition.top;
        size = CaptureSizeRule(placement.showCmd, W, H, cxMax, cyMax);
        system.ShowWindow(target, size.showCmd);
    }
    system.MoveToTopLeft(target);

    const vxplat::WindowId own = host.OwnWindow();
    host.HideOwnWindow();
    result.ownWindowHidden = true;
    // The settling time runs from the request to hide: our window has long gone when it ends,
    // which is checked (within a bound) before the grab.
    system.Sleep(500);
    system.WaitHidden(own, 500);

    vxplat::Grab grab;
    result.grab = system.GrabWindow(target, size.w, size.h, grab);
    // The picture leaves out the grab's first three columns (a grab of 3 columns or fewer keeps its size).
    if (result.grab == vxplat::GrabStatus::Ok && !PictureFromGrab(grab, image, 3)) result.grab = vxplat::GrabStatus::TooLarge;
    if (result.grab == vxplat::GrabStatus::Ok) {
        result.outcome = CaptureOutcome::Captured;
        result.width = image.GetWidth();
        result.height = image.GetHeight();
    } else {
        result.outcome = result.grab == vxplat::GrabStatus::WindowGone ? CaptureOutcome::WindowGone : CaptureOutcome::GrabFailed;
    }
    return result;
}

CaptureResult RunCapture(vxplat::IWindowSystem& system, vxplat::WindowId target, ICaptureHost& host,
                         const std::string& file) {
    CxImage image;
    CaptureResult result = CapturePicture(system, target, host, image);
    if (result.outcome == CaptureOutcome::Captured) {
        result.write = image.Save(file, CXIMAGE_FORMAT_BMP) ? CxStatus::Ok : image.GetLastStatus();
        if (result.write != CxStatus::Ok) result.outcome = CaptureOutcome::WriteFailed;
    }
    if (result.ownWindowHidden) host.ShowOwnWindow();
    return result;
}

std::string CaptureFailureText(const CaptureResult& r) {
    switch (r.outcome) {
    case CaptureOutcome::Captured:
    case CaptureOutcome::Cancelled: return {};
    case CaptureOutcome::WindowGone: return "The window closed before it could be captured. The previous picture is kept.";
    case CaptureOutcome::GrabFailed:
        return std::string("The window could not be captured (") + vxplat::toString(r.grab) + "). The previous picture is kept.";
    case CaptureOutcome::WriteFailed:
        return std::string("The picture could not be stored in the working file (") + toString(r.write) +
               "). The previous picture is kept.";
    }
    return {};
}
