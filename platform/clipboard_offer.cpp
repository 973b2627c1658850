// The background process that serves the clipboard for a program that ends: started here, reports
// through a pipe whether it owns the clipboard, and lives on without the caller's terminal, streams
// or folder. A Wayland compositor that offers data-control is served directly (its own programs read
// it without XWayland); otherwise the X display, XWayland included.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/clipboard.h"
#include "platform/desktops.h"
#include "platform/x11/clipboard_server.h"

namespace vxplat {

namespace {

enum class Route { None, Wayland, X11 };

// Chosen once per process: each look costs a connection, and KWin reads a new client's executable
// before it answers.
// The wlroots module is asked only where a Wayland display is named.
bool WaylandServes() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display) return false;
    const DesktopsTable* desktops = Desktops(DesktopsModule::Wlroots);
    return desktops && desktops->canServeClipboard();
}

Route ChooseRoute() {
    static const Route route = WaylandServes()                ? Route::Wayland
                             : x11::CanOpenDisplay()         ? Route::X11
                                                             : Route::None;
    return route;
}

char Code(ClipboardStatus s) {
    switch (s) {
    case ClipboardStatus::Ok: return 'O';
    case ClipboardStatus::NoDisplay: return 'D';
    case ClipboardStatus::NotOwned: return 'N';
    case ClipboardStatus::Failed: break;
    }
    return 'F';
}

ClipboardStatus FromCode(char c) {
    return c == 'O' ? ClipboardStatus::Ok : c == 'D' ? ClipboardStatus::NoDisplay
         : c == 'N' ? ClipboardStatus::NotOwned : ClipboardStatus::Failed;
}

// In the server process: away from the caller's streams, folder and descriptors (its display
// connection among them), then serving. Never returns.
[[noreturn]] void RunServer(int report, Route route, const std::string& mimeType, const std::vector<uint8_t>& data) {
    ::signal(SIGPIPE, SIG_IGN);
    if (::chdir("/") != 0) _exit(1);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) _exit(1);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    ::close_range(3, unsigned(report) - 1, 0);
    ::close_range(unsigned(report) + 1, ~0U, 0);
    const auto owned = [report](ClipboardStatus s) {
        const char c = Code(s);
        // Nobody waits for the report any more (the caller gave up): serve nothing.
        const bool heard = ::write(report, &c, 1) == 1;
        ::close(report);
        if (!heard || s != ClipboardStatus::Ok) _exit(0);
    };
    if (route == Route::Wayland) Desktops(DesktopsModule::Wlroots)->serveClipboard(mimeType, data, owned);
    else x11::ServeClipboard(mimeType, data, owned);
    _exit(0);
}

}  // namespace

const char* toString(ClipboardStatus status) {
    switch (status) {
    case ClipboardStatus::Ok: return "ok";
    case ClipboardStatus::NoDisplay: return "no clipboard to serve: the Wayland compositor offers no data-control and no X display opens";
    case ClipboardStatus::NotOwned: return "the display did not hand over the clipboard";
    case ClipboardStatus::Failed: return "the clipboard process did not start";
    }
    return "unknown";
}

ClipboardStatus ClipboardAvailable() {
    return ChooseRoute() != Route::None ? ClipboardStatus::Ok : ClipboardStatus::NoDisplay;
}

ClipboardStatus OfferOnClipboard(const std::string& mimeType, std::vector<uint8_t> data, uint32_t timeoutMs) {
    const Route route = ChooseRoute();
    if (route == Route::None) return ClipboardStatus::NoDisplay;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return ClipboardStatus::Failed;
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t first = ::fork();
    if (first < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return ClipboardStatus::Failed;
    }
    if (first == 0) {
        // A new session without a terminal, and a second fork so that the server is nobody's child
        // here: it outlives the caller without becoming a zombie of it.
        ::close(pipeFds[0]);
        ::setsid();
        const pid_t server = ::fork();
        if (server != 0) _exit(server < 0 ? 1 : 0);
        RunServer(pipeFds[1], route, mimeType, data);
    }
    ::close(pipeFds[1]);
    int status = 0;
    ::waitpid(first, &status, 0);
    char c = 'F';
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, int(timeoutMs)) != 1 || ::read(pipeFds[0], &c, 1) != 1) c = 'F';
    ::close(pipeFds[0]);  // a server that reports later finds nobody and ends
    return FromCode(c);
}

}  // namespace vxplat
