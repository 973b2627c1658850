// Test tool: one frame of a PipeWire video node of the user's own PipeWire daemon, as a PNG file.
// The Wayland tests read the GNOME screen through it (mutter's own screen cast) to find where the
// portal's chooser shows its rows and buttons.
#include <cstdio>
#include <cstdlib>

#include "capture/capture_procedure.h"
#include "imagekit/cximage.h"
#include "platform/portal/pipewire_frame.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vx_pw_frame NODE OUT.png\n");
        return 2;
    }
    const auto frame = vxplat::portal::ReadOneFrame(-1, uint32_t(std::strtoul(argv[1], nullptr, 10)), 5000);
    if (frame.status != vxplat::portal::FrameStatus::Ok) {
        std::fprintf(stderr, "vx_pw_frame: no frame (%d) %s\n", int(frame.status), frame.detail.c_str());
        return 1;
    }
    CxImage image;
    if (!PictureFromGrab(frame.grab, image) || !image.Save(argv[2], CXIMAGE_FORMAT_PNG)) return 1;
    std::printf("%u %u\n", image.GetWidth(), image.GetHeight());
    return 0;
}
