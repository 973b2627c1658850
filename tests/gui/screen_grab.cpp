// Test tool: a screen grab with a pause between the list of monitors and the grab, so that a test
// can take a monitor away in between (vantix-grab lists and grabs at once). Prints each monitor
// ("NAME X Y W H SCALE"), then "listed"; waits for a line on standard input; grabs the area and
// writes it as PNG, or prints the grab's status ("status N TEXT") and exits 7.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "capture/capture_procedure.h"
#include "imagekit/cximage.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: vx_screen_grab X Y W H OUT.png\n");
        return 2;
    }
    vxplat::IWindowSystem& system = vxplat::System();
    for (const vxplat::Monitor& m : system.Monitors())
        std::printf("%s %d %d %d %d %g\n", m.name.c_str(), m.area.left, m.area.top, m.area.right - m.area.left, m.area.bottom - m.area.top,
                    m.scale);
    std::printf("listed\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const vxplat::Rect area{x, y, x + std::atoi(argv[3]), y + std::atoi(argv[4])};
    vxplat::Grab grab;
    const vxplat::GrabStatus st = system.GrabScreen(area, grab);
    if (st != vxplat::GrabStatus::Ok) {
        std::printf("status %d %s\n", int(st), vxplat::toString(st));
        return 7;
    }
    CxImage image;
    if (!PictureFromGrab(grab, image) || !image.Save(argv[5], CXIMAGE_FORMAT_PNG)) return 1;
    std::printf("%u %u\n", image.GetWidth(), image.GetHeight());
    return 0;
}
