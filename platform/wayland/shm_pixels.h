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

// A white 24-bit picture of width x height for the grabs to be pasted into; TooLarge when it
// cannot be held.
GrabStatus NewWhiteGrab(uint32_t width, uint32_t height, Grab& out);

// Pastes a buffer (`stride` bytes a row, top row first unless `yInvert`) at (dx, dy) of `out`,
// clipped to it. Alpha is ignored: the compositor's pixels are opaque on screen. False for an
// unknown format.
bool PasteShm(uint32_t format, const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride, bool yInvert,
              int dx, int dy, Grab& out);

}  // namespace vxplat::wayland
