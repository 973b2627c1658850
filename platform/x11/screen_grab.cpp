// Root reads through MIT-SHM, converted into the kit's bottom-up rows.
#include "screen_grab.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "error_trap.h"
#include "pixel_format.h"
#include "platform/prefault.h"

namespace vxplat::x11 {

namespace {

// The pixel size the server uses for a depth (32 for both 24 and 32 on the usual servers).
int BitsPerPixel(Display* dpy, int depth) {
    int n = 0, bpp = 0;
    if (XPixmapFormatValues* f = XListPixmapFormats(dpy, &n)) {
        for (int i = 0; i < n; ++i)
            if (f[i].depth == depth) bpp = f[i].bits_per_pixel;
        XFree(f);
    }
    return bpp;
}

}  // namespace

ScreenGrabber::~ScreenGrabber() { DetachSegment(); }

void ScreenGrabber::AttachSegment(int sw, int sh) {
    m_tried = true;
    if (!XShmQueryExtension(m_dpy)) return;
    const int screen = DefaultScreen(m_dpy);
    m_shm = XShmCreateImage(m_dpy, DefaultVisual(m_dpy, screen), unsigned(DefaultDepth(m_dpy, screen)), ZPixmap, nullptr,
                            &m_info, unsigned(sw), unsigned(sh));
    if (!m_shm) return;
    m_segmentW = sw;
    m_segmentH = sh;
    char* const failed = reinterpret_cast<char*>(-1);
    m_info.shmid = shmget(IPC_PRIVATE, size_t(m_shm->bytes_per_line) * sh, IPC_CREAT | 0600);
    m_info.shmaddr = m_shm->data = m_info.shmid >= 0 ? static_cast<char*>(shmat(m_info.shmid, nullptr, 0)) : failed;
    m_info.readOnly = False;
    bool ok = m_info.shmaddr != failed;
    if (ok) Prefault(m_info.shmaddr, size_t(m_shm->bytes_per_line) * sh);
    if (ok) {
        ErrorTrap trap(m_dpy);
        XShmAttach(m_dpy, &m_info);
        ok = !trap.Failed();
    }
    if (m_info.shmid >= 0) shmctl(m_info.shmid, IPC_RMID, nullptr);  // freed when both sides detach
    if (!ok) {
        if (m_info.shmaddr != failed) shmdt(m_info.shmaddr);
        m_shm->data = nullptr;
        XDestroyImage(m_shm);
        m_shm = nullptr;
    }
}

void ScreenGrabber::Prepare() {
    if (m_tried) return;
    const int screen = DefaultScreen(m_dpy);
    AttachSegment(DisplayWidth(m_dpy, screen), DisplayHeight(m_dpy, screen));
    if (!m_shm) return;  // no shared memory: nothing to set up for XGetImage
    Read(Root(), 0, 0, DisplayWidth(m_dpy, screen), DisplayHeight(m_dpy, screen));
}

void ScreenGrabber::DetachSegment() {
    if (!m_shm) return;
    XShmDetach(m_dpy, &m_info);
    XSync(m_dpy, False);
    shmdt(m_info.shmaddr);
    m_shm->data = nullptr;
    XDestroyImage(m_shm);
    m_shm = nullptr;
}

PixelSource ScreenGrabber::Root() {
    const int screen = DefaultScreen(m_dpy);
    return {DefaultRootWindow(m_dpy), {0, 0, DisplayWidth(m_dpy, screen), DisplayHeight(m_dpy, screen)},
            DefaultDepth(m_dpy, screen), DefaultVisual(m_dpy, screen)};
}

XImage* ScreenGrabber::Read(const PixelSource& source, int x, int y, int w, int h) {
    // A segment as large as the first request (the whole screen when prepared ahead), made anew
    // for a larger one.
    if (m_shm && (w > m_segmentW || h > m_segmentH)) {
        DetachSegment();
        m_tried = false;
    }
    if (!m_tried) AttachSegment(w, h);
    // The segment serves any depth whose pixels have the size of the default depth's (a window of
    // depth 32 beside a screen of depth 24).
    if (m_shm && source.depth != m_shm->depth && m_bppOfDepth.first != source.depth)
        m_bppOfDepth = {source.depth, BitsPerPixel(m_dpy, source.depth)};
    if (m_shm && (source.depth == m_shm->depth || m_bppOfDepth.second == m_shm->bits_per_pixel)) {
        // Read into the top-left of the shared image; rows come at the requested width's stride.
        XImage sub = *m_shm;
        sub.width = w;
        sub.height = h;
        sub.depth = source.depth;
        sub.red_mask = source.visual->red_mask;
        sub.green_mask = source.visual->green_mask;
        sub.blue_mask = source.visual->blue_mask;
        sub.bytes_per_line = ((w * sub.bits_per_pixel + sub.bitmap_pad - 1) / sub.bitmap_pad) * (sub.bitmap_pad / 8);
        ErrorTrap trap(m_dpy);
        const Bool ok = XShmGetImage(m_dpy, source.drawable, &sub, x, y, AllPlanes);
        if (!trap.Failed() && ok) {
            m_read = sub;
            return &m_read;
        }
    }
    ErrorTrap trap(m_dpy);
    XImage* img = XGetImage(m_dpy, source.drawable, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (trap.Failed() && img) {
        XDestroyImage(img);
        img = nullptr;
    }
    return img;
}

void ScreenGrabber::ReadPalette(std::vector<uint8_t>& rgb) {
    const int screen = DefaultScreen(m_dpy);
    Colormap cmap = DefaultColormap(m_dpy, screen);
    int n = 0;
    if (Colormap* installed = XListInstalledColormaps(m_dpy, DefaultRootWindow(m_dpy), &n)) {
        if (n > 0) cmap = installed[0];
        XFree(installed);
    }
    XColor colours[256];
    for (int i = 0; i < 256; ++i) colours[i].pixel = unsigned(i);
    const int entries = std::min(256, DefaultVisual(m_dpy, screen)->map_entries);
    {
        ErrorTrap trap(m_dpy);
        XQueryColors(m_dpy, cmap, colours, entries);
    }
    rgb.assign(256 * 3, 0);
    for (int i = 0; i < entries; ++i) {
        rgb[i * 3] = uint8_t(colours[i].red >> 8);
        rgb[i * 3 + 1] = uint8_t(colours[i].green >> 8);
        rgb[i * 3 + 2] = uint8_t(colours[i].blue >> 8);
    }
}

bool ScreenGrabber::ReadInto(const PixelSource& source, int x, int y, int w, int h, int dx, int dy, vxplat::Grab& out) {
    // Without a segment that holds the whole rectangle (the screen's, when prepared ahead), a
    // segment of about 1 MB serves it strip by strip: fresh shared memory costs a page fault per
    // page on both sides (much on virtual machines), a strip's pages are used again. The server is
    // held for the strips so that they show one moment, as one read would.
    if (!m_tried || (m_shm && w > m_segmentW)) {
        DetachSegment();
        AttachSegment(w, std::clamp(int((size_t(1) << 20) / (size_t(w) * 4)), 1, h));
    }
    const int strip = m_shm ? std::min(h, m_segmentH) : h;  // XGetImage reads it whole
    const bool held = strip < h;
    if (held) XGrabServer(m_dpy);
    bool ok = true;
    for (int done = 0; done < h; done += strip) {
        const int n = std::min(strip, h - done);
        XImage* img = Read(source, x, y + done, w, n);
        if (!(ok = img != nullptr)) break;
        if (out.bpp == 32) CopyRowsWithAlpha(img, w, n, dx, dy + done, out);
        else CopyRows(img, w, n, dx, dy + done, out);
        if (img != &m_read) XDestroyImage(img);
    }
    if (held) {
        XUngrabServer(m_dpy);
        XFlush(m_dpy);
    }
    return ok;
}

void ScreenGrabber::CopyRows(XImage* img, int w, int h, int dx, int dy, vxplat::Grab& out) {
    const PixelFormat format{img->bits_per_pixel, uint32_t(img->red_mask), uint32_t(img->green_mask),
                             uint32_t(img->blue_mask), img->byte_order == MSBFirst};
    const int n = std::min(w, int(out.width) - dx);
    if (n <= 0) return;
    for (int y = 0; y < h; ++y) {
        const int oy = dy + y;
        if (oy < 0 || uint32_t(oy) >= out.height) continue;
        uint8_t* dst = out.bits.data() + size_t(out.height - 1 - uint32_t(oy)) * out.stride;
        const uint8_t* src = reinterpret_cast<const uint8_t*>(img->data) + size_t(y) * img->bytes_per_line;
        if (out.bpp == 8 && img->bits_per_pixel == 8) {
            std::memcpy(dst + dx, src, size_t(n));
        } else if (img->bits_per_pixel == 16 || img->bits_per_pixel == 24 || img->bits_per_pixel == 32) {
            ToBgr(format, src, n, dst + size_t(dx) * 3);
        } else {
            for (int x = 0; x < n; ++x) {  // rare layouts: one pixel at a time through Xlib
                const uint32_t px = uint32_t(XGetPixel(img, x, y));
                uint8_t bytes[4] = {uint8_t(px), uint8_t(px >> 8), uint8_t(px >> 16), uint8_t(px >> 24)};
                ToBgr({32, format.red, format.green, format.blue, false}, bytes, 1, dst + size_t(dx + x) * 3);
            }
        }
    }
}

// Pixels with their alpha, the colours taken back from the premultiplied form X's ARGB visuals use
// (a pixel of depth 24 is opaque).
void ScreenGrabber::CopyRowsWithAlpha(XImage* img, int w, int h, int dx, int dy, vxplat::Grab& out) {
    const uint32_t colour = uint32_t(img->red_mask | img->green_mask | img->blue_mask);
    const uint32_t alphaMask = img->depth == 32 ? ~colour : 0;
    const int n = std::min(w, int(out.width) - dx);
    for (int y = 0; y < h; ++y) {
        const int oy = dy + y;
        if (n <= 0 || oy < 0 || uint32_t(oy) >= out.height) continue;
        uint8_t* dst = out.bits.data() + size_t(out.height - 1 - uint32_t(oy)) * out.stride + size_t(dx) * 4;
        std::vector<uint8_t> bgr(size_t(n) * 3);
        const uint8_t* row = reinterpret_cast<const uint8_t*>(img->data) + size_t(y) * img->bytes_per_line;
        const PixelFormat format{img->bits_per_pixel, uint32_t(img->red_mask), uint32_t(img->green_mask),
                                 uint32_t(img->blue_mask), img->byte_order == MSBFirst};
        ToBgr(format, row, n, bgr.data());
        for (int x = 0; x < n; ++x, dst += 4) {
            uint8_t a = 255;
            if (alphaMask && img->bits_per_pixel == 32) {
                uint32_t px;
                std::memcpy(&px, row + size_t(x) * 4, 4);
                a = uint8_t((px & alphaMask) >> __builtin_ctz(alphaMask));
            }
            for (int c = 0; c < 3; ++c) {
                const unsigned v = bgr[size_t(x) * 3 + unsigned(c)];
                dst[c] = a == 255 ? uint8_t(v) : a == 0 ? 0 : uint8_t(std::min(255u, (v * 255 + a / 2) / a));
            }
            dst[3] = a;
        }
    }
}

GrabStatus ScreenGrabber::Allocate(int width, int height, int bpp, vxplat::Grab& out) {
    out.width = uint32_t(width);
    out.height = uint32_t(height);
    out.bpp = uint16_t(bpp);
    out.stride = uint32_t(((uint64_t(width) * out.bpp + 31) / 32) * 4);
    const uint64_t bytes = uint64_t(out.stride) * uint32_t(height);
    if (bytes > (uint64_t(1) << 30)) return GrabStatus::TooLarge;
    try {
        AssignPrefaulted(out.bits, size_t(bytes), 0xFF);  // white where nothing is grabbed
    } catch (const std::bad_alloc&) {
        return GrabStatus::TooLarge;
    }
    out.paletteRGB.clear();
    return GrabStatus::Ok;
}

GrabStatus ScreenGrabber::Grab(int x, int y, int width, int height, const Box& screen, vxplat::Grab& out) {
    const int depth = DefaultDepth(m_dpy, DefaultScreen(m_dpy));
    if (const GrabStatus st = Allocate(width, height, depth <= 8 ? 8 : 24, out); st != GrabStatus::Ok) return st;
    if (out.bpp == 8) {
        ReadPalette(out.paletteRGB);
        std::fill(out.bits.begin(), out.bits.end(), uint8_t(WhitePixel(m_dpy, DefaultScreen(m_dpy))));
    }
    const Box on = Intersect({x, y, width, height}, screen);
    if (on.w > 0 && on.h > 0) {
        if (!ReadInto(Root(), on.x, on.y, on.w, on.h, on.x - x, on.y - y, out)) return GrabStatus::ReadFailed;
    }
    return GrabStatus::Ok;
}

GrabStatus ScreenGrabber::Grab(int x, int y, int width, int height, const Box& screen, const PixelSource& source,
                               vxplat::Grab& out, bool alpha) {
    if (source.depth <= 8 || !source.visual) return GrabStatus::UnknownFormat;
    if (const GrabStatus st = Allocate(width, height, alpha ? 32 : 24, out); st != GrabStatus::Ok) return st;
    if (alpha) std::fill(out.bits.begin(), out.bits.end(), uint8_t(0));  // transparent where the window is not
    const Box on = Intersect(Intersect({x, y, width, height}, screen), source.box);
    if (on.w > 0 && on.h > 0) {
        if (!ReadInto(source, on.x - source.box.x, on.y - source.box.y, on.w, on.h, on.x - x, on.y - y, out))
            return GrabStatus::WindowUnreadable;
    }
    return GrabStatus::Ok;
}

}  // namespace vxplat::x11
