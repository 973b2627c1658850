// Toolbar 135 and icon 128: pixel art of the program's pictures, as data.
#pragma once

#include <cstdint>

namespace vantix_res {

// A 16 x 16 picture as 16 rows of 16 characters; see toolbar_art.cpp for the colour letters.
struct Art16 {
    const char* rows[16];
};

// The six working buttons of toolbar 135, in button order (capture, save, resize, help, about, exit).
extern const Art16 kToolbarArt[6];

// Colour of a letter of the standard 16 colours; false for the transparent button face '.'.
bool ArtColour(char letter, uint8_t& r, uint8_t& g, uint8_t& b);

// The application icon at `size` x `size` pixels as RGBA (32-bit with alpha), top row first.
void RenderIcon(int size, uint8_t* rgba);

}  // namespace vantix_res
