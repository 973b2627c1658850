// Capture benchmarks on the desktop named by $DISPLAY; prints median milliseconds.
//   bench_capture refresh N          one refresh of the Capture Window dialog's list
//   bench_capture grab WINDOW N      the grab of a window turned into a picture (no waits)
//   bench_capture first-paint RRGGBB PROGRAM [ARGS...]
//                                    starts PROGRAM and times until the screen shows a picture whose
//                                    top-left pixel is RRGGBB at x = 1 of a white view column
//                                    (the screen read every millisecond); the program is ended then
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/enumerators.h"
#include "capture/window_list.h"
#include "bench/timing.h"
#include "imagekit/cximage.h"
#include "platform/platform.h"

namespace {

// The rows of the screen's first two columns, down to `rows`, show the view's white column 0 with
// a picture pixel of colour `rgb` beside it.
bool PictureShown(Display* dpy, unsigned long rgb, int rows) {
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, 2, unsigned(rows), AllPlanes, ZPixmap);
    if (!img) return false;
    bool found = false;
    for (int y = 0; y < rows && !found; ++y)
        found = (XGetPixel(img, 0, y) & 0xFFFFFF) == 0xFFFFFF && (XGetPixel(img, 1, y) & 0xFFFFFF) == rgb;
    XDestroyImage(img);
    return found;
}

int FirstPaint(unsigned long rgb, char** program) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    const int rows = std::min(300, DisplayHeight(dpy, DefaultScreen(dpy)));
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(program[0], program);
        _exit(127);
    }
    if (child < 0) return 1;
    double ms = -1;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20)) {
        if (PictureShown(dpy, rgb, rows)) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            break;
        }
        usleep(1000);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(dpy);
    if (ms < 0) return 1;
    std::printf("%.1f\n", ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    if (std::string(argv[1]) == "first-paint" && argc >= 4) return FirstPaint(std::strtoul(argv[2], nullptr, 16), argv + 3);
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
