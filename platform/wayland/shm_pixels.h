// Shared-memory buffers of Wayland compositors (wl_shm formats) into the kit's rows. No Wayland type
// appears here, so the conversion is tested from a table of formats.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vxplat::wayland {

// wl_shm format codes (DRM fourcc, except the first two).
enum ShmFormat : uint32_t {
    kArgb8888 = 0,
    kXrgb8888 = 1,
    kAbgr8888 = 0x34324241,  // 'AB24'
    kXbgr8888 = 0x34324258,  // 'XB24'
    kRgba8888 = 0x34324152,  // 'RA24'
    kRgbx8888 = 0x34325852,  // 'RX24'
    kBgra8888 = 0x34324142,  // 'BA24'
    kBgrx8888 = 0x34325842,  // 'BX24'
    kRgb888 = 0x34324752,    // 'RG24'
    kBgr888 = 0x34324742,    // 'BG24'
};

// True for the formats ShmToGrab can read.
bool KnownShmFormat(uint32_t format);

// A 24-bit picture of width x height, every byte `fill` (0xFF white, 0 black), for the grabs to be
// pasted into; TooLarge when it cannot be held.
GrabStatus NewGrab(uint32_t width, uint32_t height, uint8_t fill, Grab& out);
inline GrabStatus NewWhiteGrab(uint32_t width, uint32_t height, Grab& out) { return NewGrab(width, height, 0xFF, out); }

// Pastes a buffer (`stride` bytes a row, top row first unless `yInvert`) at (dx, dy) of `out`,
// clipped to it. Alpha is ignored: the compositor's pixels are opaque on screen. False for an
// unknown format.
bool PasteShm(uint32_t format, const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride, bool yInvert,
              int dx, int dy, Grab& out);

// Whether the format has an alpha channel (ARGB8888 and its kin; not the X formats).
bool ShmFormatHasAlpha(uint32_t format);
// A buffer of a format with alpha (`stride` bytes a row, top row first) as a 32-bit grab of the
// kit (blue, green, red, alpha, bottom row first), the colours taken back from their premultiplied
// form where `premultiplied` (Wayland's buffers always are). UnknownFormat for a format without
// alpha, TooLarge when the picture cannot be held.
GrabStatus ShmToGrabWithAlpha(uint32_t format, const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                              bool premultiplied, Grab& out);

// The same buffer resized to dw x dh by nearest neighbour (each picture pixel takes the buffer pixel
// under its middle) and pasted at (dx, dy), clipped to `out`. Where dw x dh is the buffer's own
// size this is PasteShm.
bool PasteShmScaled(uint32_t format, const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride, bool yInvert,
                    int dx, int dy, int dw, int dh, Grab& out);

// One output's part of a screen grab: the pixels it shows of the layout box `on`, in its own
// device pixels (width / on.w is its scale), in a wl_shm format. A Grab of the kit is such a buffer
// too: kRgb888 (blue, green, red in memory), bottom row first (yInvert), its own stride.
struct ShmPiece {
    int x = 0, y = 0, w = 0, h = 0;  // `on`, in layout coordinates
    uint32_t format = 0;
    const uint8_t* data = nullptr;
    uint32_t width = 0, height = 0, stride = 0;
    bool yInvert = false;
};

// The device pixels per layout pixel of a picture of the pieces: the highest of theirs (1 without
// pieces).
double ComposedScale(const ShmPiece* pieces, size_t count);
// The picture of the layout box (ax, ay, aw, ah) at `scale` device pixels per layout pixel, black
// where no piece lies; each piece placed at its layout box times the scale, enlarged (or reduced)
// by nearest neighbour where its own scale differs. TooLarge when the picture cannot be held,
// UnknownFormat for a piece of a format the kit cannot read.
GrabStatus ComposeScreen(int ax, int ay, int aw, int ah, double scale, const ShmPiece* pieces, size_t count, Grab& out);

// A 32-bit picture of `frame` (24 bits, the window as the screen shows it over the layout box
// `taken`) with the layout box `client` replaced by `window` (32 bits, the program's surface with
// its alpha, captured alone) read from (ox, oy) of `window`, in device pixels; the frame's pixels
// opaque. False where the surface does not cover the client part at that offset, or the picture
// cannot be held.
bool PutWindowInFrame(const Grab& frame, const Rect& taken, const Rect& client, const Grab& window, int ox, int oy, Grab& out);

}  // namespace vxplat::wayland
