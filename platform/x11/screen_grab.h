// Reads pixels of the root window (what is on screen), or of one top-level window, into a Grab:
// MIT-SHM into one shared segment owned by this object, plain XGetImage where shared memory is not
// to be had.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <utility>

#include "desktop.h"
#include "platform/platform.h"

namespace vxplat::x11 {

// Where the pixels come from: a drawable, its place on screen and its depth and visual.
struct PixelSource {
    Drawable drawable = 0;
    Box box;                   // the drawable's rectangle on screen
    int depth = 0;
    Visual* visual = nullptr;
};

class ScreenGrabber {
public:
    explicit ScreenGrabber(Display* display) : m_dpy(display) {}
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // The width x height pixels whose top-left corner is at (x, y) on screen: the part on `screen`
    // is read, the rest is white. 24 bits, or 8-bit indices with the installed colormap at depth 8.
    GrabStatus Grab(int x, int y, int width, int height, const Box& screen, vxplat::Grab& out);
    // The same from `source` alone (a top-level window that holds its own contents, as each one
    // does under a rootless XWayland): white outside it too. 24 bits; with `alpha` 32 bits, the
    // window's own alpha where its depth is 32 (opaque otherwise), colours no longer premultiplied,
    // transparent outside it.
    GrabStatus Grab(int x, int y, int width, int height, const Box& screen, const PixelSource& source, vxplat::Grab& out,
                    bool alpha = false);

    // The root as the source.
    PixelSource Root();

    // Sets up the shared segment and has the server fill it once, so that the first real grab
    // costs what later ones do (called while the capture waits anyway).
    void Prepare();

private:
    XImage* Read(const PixelSource& source, int x, int y, int w, int h);  // a rectangle inside the source
    // The rectangle into `out` at (dx, dy): in one read where the segment holds it, else in strips.
    bool ReadInto(const PixelSource& source, int x, int y, int w, int h, int dx, int dy, vxplat::Grab& out);
    void AttachSegment(int width, int height);
    void DetachSegment();
    void ReadPalette(std::vector<uint8_t>& rgb);
    void CopyRows(XImage* img, int w, int h, int dx, int dy, vxplat::Grab& out);
    void CopyRowsWithAlpha(XImage* img, int w, int h, int dx, int dy, vxplat::Grab& out);
    GrabStatus Allocate(int width, int height, int bpp, vxplat::Grab& out);

    Display* m_dpy;
    bool m_tried = false;
    XImage* m_shm = nullptr;
    XImage m_read{};                        // the last shared read: m_shm's segment at the read's size and depth
    std::pair<int, int> m_bppOfDepth{0, 0};  // a depth other than the screen's and its pixel size
    XShmSegmentInfo m_info{};
    int m_segmentW = 0, m_segmentH = 0;  // the largest image the segment holds
};

}  // namespace vxplat::x11
