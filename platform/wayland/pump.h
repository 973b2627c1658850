// Waiting on a Wayland connection with a deadline: dispatches events until a condition holds.
#pragma once

#include <cstdint>
#include <functional>

struct wl_display;

namespace vxplat::wayland {

int64_t NowMs();
// Dispatches events until `done` holds; false when `deadline` (NowMs) passes or the connection broke.
bool PumpUntil(wl_display* display, int64_t deadline, const std::function<bool()>& done);
// A round trip: every event the compositor had sent before it is dispatched.
bool Roundtrip(wl_display* display, int64_t deadline);

}  // namespace vxplat::wayland
