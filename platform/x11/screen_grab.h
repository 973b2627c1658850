// Reads pixels of the root window (what is on screen) into a Grab: MIT-SHM into one shared segment
// owned by this object, plain XGetImage where shared memory is not to be had.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include "desktop.h"
#include "platform/platform.h"

namespace vxplat::x11 {

class ScreenGrabber {
public:
    explicit ScreenGrabber(Display* display) : m_dpy(display) {}
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // The width x height pixels whose top-left corner is at (x, y) on screen: the part on `screen`
    // is read, the rest is white. 24 bits, or 8-bit indices with the installed colormap at depth 8.
    GrabStatus Grab(int x, int y, int width, int height, const Box& screen, vxplat::Grab& out);

    // Sets up the shared segment and has the server fill it once, so that the first real grab
    // costs what later ones do (called while the capture waits anyway).
    void Prepare();

private:
    XImage* ReadRoot(int x, int y, int w, int h);  // a rectangle inside the screen
    void AttachSegment(int width, int height);
    void DetachSegment();
    void ReadPalette(std::vector<uint8_t>& rgb);
    void CopyRows(XImage* img, int w, int h, int dx, int dy, vxplat::Grab& out);

    Display* m_dpy;
    bool m_tried = false;
    XImage* m_shm = nullptr;
    XShmSegmentInfo m_info{};
    int m_segmentW = 0, m_segmentH = 0;  // the largest image the segment holds
};

}  // namespace vxplat::x11
