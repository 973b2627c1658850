// The bounded event loop: poll on the display's socket for what is left of the time.
#include "pump.h"

#include <poll.h>
#include <wayland-client.h>

#include <chrono>

namespace vxplat::wayland {

// The steady clock keeps deadlines unmoved when the system time is set.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool PumpUntil(wl_display* display, int64_t deadline, const std::function<bool()>& done) {
    while (!done()) {
        if (wl_display_get_error(display)) return false;
        // Preparing a read fails while events are queued, so these are dispatched first. Their
        // listeners may fulfil the condition, hence the second check before sleeping.
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0) return false;
        if (done()) {
            wl_display_cancel_read(display);
            return true;
        }
        // Requests still in the client's buffer must go out first, or the wait could be for an
        // answer to something never sent.
        wl_display_flush(display);
        const int64_t left = deadline - NowMs();
        pollfd p{wl_display_get_fd(display), POLLIN, 0};
        // A negative timeout would make poll wait without end, so a passed deadline is caught
        // before the call.
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) {
            wl_display_cancel_read(display);
            return false;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) return false;
    }
    return true;
}

bool Roundtrip(wl_display* display, int64_t deadline) {
    bool done = false;
    wl_callback* cb = wl_display_sync(display);
    static const wl_callback_listener listener = {.done = [](void* d, wl_callback*, uint32_t) { *static_cast<bool*>(d) = true; }};
    wl_callback_add_listener(cb, &listener, &done);
    const bool ok = PumpUntil(display, deadline, [&] { return done; });
    // Destroyed on a timeout too, as a late event would otherwise write to a local that is gone.
    wl_callback_destroy(cb);
    return ok;
}

}  // namespace vxplat::wayland
