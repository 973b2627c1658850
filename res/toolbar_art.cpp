// Pixel art of toolbar 135 (standard 16 colours, button face transparent) and of icon 128.
#include "toolbar_art.h"

#include <cmath>

namespace vantix_res {

// Letters: '.' button face, k black, w white, g grey, G light grey, b dark blue, B blue,
// r red, R dark red, c cyan, y yellow.
const Art16 kToolbarArt[6] = {
    {{"................",  // capture: dark-blue window frame around five red lines
      ".bbbbbbbbbbbbbb.",
      ".bbbbbbbbbbbbbb.",
      ".bwwwwwwwwwwwwb.",
      ".bwrrrrrrrrrrwb.",
      ".bwwwwwwwwwwwwb.",
      ".bwrrrrrrrrrrwb.",
      ".bwwwwwwwwwwwwb.",
      ".bwrrrrrrrrrrwb.",
      ".bwwwwwwwwwwwwb.",
      ".bwrrrrrrrrrrwb.",
      ".bwwwwwwwwwwwwb.",
      ".bwrrrrrrrrrrwb.",
      ".bwwwwwwwwwwwwb.",
      ".bbbbbbbbbbbbbb.",
      "................"}},
    {{"................",  // save: floppy disk
      ".bbbbbbbbbbbbbb.",
      ".bbGGGGGGGGGGbb.",
      ".bbGGGGGGGGGGbb.",
      ".bbGGGGGGGGGGbb.",
      ".bbGGGGGGGGGGbb.",
      ".bbbbbbbbbbbbbb.",
      ".bbbbbbbbbbbbbb.",
      ".bbbbbbbbbbbbbb.",
      ".bbbrrrrrrrrbbb.",
      ".bbbrrrrrggrbbb.",
      ".bbbrrrrrggrbbb.",
      ".bbbrrrrrggrbbb.",
      ".bbbrrrrrrrrbbb.",
      "..bbbbbbbbbbbbb.",
      "................"}},
    {{"................",  // resize: magnifier with a red plus and a blue minus
      "....kkkkk.......",
      "...kcccccK......",
      "..kccrcccck.....",
      "..kcrrrcccck....",
      "..kccrcccck.....",
      "..kccccBBBck....",
      "...kccccccck....",
      "....kkkkkkkb....",
      "..........bbb...",
      "...........bbb..",
      "............bbb.",
      ".............bb.",
      "................",
      "................",
      "................"}},
    {{"................",  // help: red pointed shape on a dark-blue block
      ".......rr.......",
      "......rrrr......",
      "......rrrr......",
      ".....rrrrrr.....",
      ".....rrrrrr.....",
      ".....rrrrrr.....",
      ".....rrrrrr.....",
      "....rrrrrrrr....",
      "...rrrrrrrrrr...",
      "...rr.rrrr.rr...",
      "................",
      "..bbbbbbbbbbbb..",
      "..bbbbbbbbbbbb..",
      "..bbbbbbbbbbbb..",
      "................"}},
    {{"................",  // about: blue-and-red question mark
      ".....BBBBBB.....",
      "....BBBBBBBB....",
      "...BBB....BBB...",
      "...BBB....BBB...",
      "..........BBB...",
      ".........BBB....",
      "........BBB.....",
      ".......rrr......",
      ".......rrr......",
      ".......rrr......",
      "................",
      ".......rrr......",
      ".......rrr......",
      "................",
      "................"}},
    {{"................",  // exit: X of one red and one dark-blue stroke
      ".rr..........bb.",
      ".rrr........bbb.",
      "..rrr......bbb..",
      "...rrr....bbb...",
      "....rrr..bbb....",
      ".....rrrbbb.....",
      "......rrbb......",
      "......bbrr......",
      ".....bbbrrr.....",
      "....bbb..rrr....",
      "...bbb....rrr...",
      "..bbb......rrr..",
      ".bbb........rrr.",
      ".bb..........rr.",
      "................"}},
};

bool ArtColour(char c, uint8_t& r, uint8_t& g, uint8_t& b) {
    struct Entry { char c; uint8_t r, g, b; };
    static const Entry table[] = {
        {'k', 0, 0, 0},       {'w', 255, 255, 255}, {'g', 128, 128, 128}, {'G', 192, 192, 192},
        {'b', 0, 0, 128},     {'B', 0, 0, 255},     {'r', 255, 0, 0},     {'R', 128, 0, 0},
        {'c', 0, 255, 255},   {'y', 255, 255, 0},   {'K', 0, 0, 0},
    };
    for (const Entry& e : table)
        if (e.c == c) { r = e.r; g = e.g; b = e.b; return true; }
    return false;
}

void RenderIcon(int size, uint8_t* rgba) {
    // A dark-blue rounded window with a caption bar and a red capture mark, drawn by rule so that
    // every size is sharp.
    const double s = size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            uint8_t* p = rgba + (size_t(y) * size + x) * 4;
            double fx = (x + 0.5) / s, fy = (y + 0.5) / s;
            double dx = std::fmax(std::fabs(fx - 0.5) - 0.38, 0.0), dy = std::fmax(std::fabs(fy - 0.5) - 0.38, 0.0);
            double outside = std::sqrt(dx * dx + dy * dy) - 0.08;
            uint8_t a = outside > 0 ? 0 : 255;
            uint8_t r = 0, g = 0, b = 128;
            if (fy > 0.24 && fx > 0.12 && fx < 0.88 && fy < 0.88) { r = g = b = 255; }
            double cx = fx - 0.5, cy = fy - 0.58;
            double rr = std::sqrt(cx * cx + cy * cy);
            if (rr < 0.2 && rr > 0.12) { r = 255; g = 0; b = 0; }
            if (std::fabs(cx) < 0.03 && std::fabs(cy) < 0.26 && fy > 0.3 && fy < 0.86) { r = 255; g = 0; b = 0; }
            if (std::fabs(cy) < 0.03 && std::fabs(cx) < 0.26) { r = 255; g = 0; b = 0; }
            p[0] = r; p[1] = g; p[2] = b; p[3] = a;
        }
    }
}

}  // namespace vantix_res
