// The selection's overlay on an X display: one override-redirect window per monitor showing the
// frozen screen (so a compositor's effects are not in it), the pointer and the keyboard grabbed.
#pragma once

#include <memory>

#include "platform/select/pick.h"

struct _XDisplay;

namespace vxplat::x11 {

// An overlay on `display` (the back end's own connection, whose error handler traps errors).
std::unique_ptr<select::IOverlay> MakeOverlay(_XDisplay* display);

}  // namespace vxplat::x11
