// The entry of libvantix-desktops.so: the desktops' part as vantix-grab loads it.
#include "platform/desktops.h"

extern "C" __attribute__((visibility("default"))) const vxplat::DesktopsTable* vantix_desktops() {
    return vxplat::BuiltInDesktops();
}
