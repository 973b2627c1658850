// Capture benchmarks on the desktop named by $DISPLAY; prints median milliseconds.
//   bench_capture refresh N          one refresh of the Capture Window dialog's list
//   bench_capture grab WINDOW N      the grab of a window turned into a picture (no waits)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/enumerators.h"
#include "capture/window_list.h"
#include "bench/timing.h"
#include "imagekit/cximage.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    vxplat::IWindowSystem& sys = vxplat::System();
    const std::string op = argv[1];
    if (op == "refresh") {
        size_t rows = 0, processes = 0;
        const double ms = MedianMs(std::atoi(argv[2]), [&] { rows = ListCaptureWindows(sys, 0, 100).size(); });
        CProcessEnumerator pe;
        for (uint32_t pid = pe.First(); pid; pid = pe.Next()) ++processes;
        std::printf("%.3f %zu %zu\n", ms, processes, rows);
        return 0;
    }
    if (op == "grab" && argc == 4) {
        const vxplat::WindowId w = std::strtoull(argv[2], nullptr, 0);
        vxplat::WindowPlacement p;
        if (!sys.GetWindowPlacement(w, p)) return 1;
        const int width = p.normalPosition.right - p.normalPosition.left, height = p.normalPosition.bottom - p.normalPosition.top;
        bool ok = true;
        const double ms = MedianMs(std::atoi(argv[3]), [&] {
            vxplat::Grab g;
            ok &= sys.GrabWindow(w, width, height, g) == vxplat::GrabStatus::Ok;
            CxImage img;
            ok &= img.Create(g.width, g.height, g.bpp);
            std::memcpy(img.GetBits(), g.bits.data(), img.GetSize());
        });
        std::printf("%.3f %dx%d\n", ms, width, height);
        return ok ? 0 : 1;
    }
    return 2;
}
