// Linked into the programs that build the desktops' part in (the GUI, the tests): it is used from
// the start, no module loaded.
#include "platform/desktops.h"

namespace {

const bool used = (vxplat::UseDesktops(vxplat::BuiltInDesktops()), true);

}  // namespace
