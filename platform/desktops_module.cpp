// The one export of a desktops' module, libvantix-NAME.so: vantix_NAME, its table (NAME and the
// table's function are given by the build: VANTIX_MODULE_ENTRY, VANTIX_MODULE_TABLE).
#include "platform/desktops.h"

extern "C" __attribute__((visibility("default"))) const vxplat::DesktopsTable* VANTIX_MODULE_ENTRY() {
    return vxplat::VANTIX_MODULE_TABLE();
}
