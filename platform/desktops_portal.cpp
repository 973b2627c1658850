// The desktop portal's module: XWayland's windows, and the portal's chooser and screenshots for the
// native ones, read through PipeWire (GIO, PipeWire, libpng).
#include "platform/desktops.h"
#include "platform/portal/portal_system.h"
#include "platform/x11/x11_system.h"

namespace vxplat {

namespace {

BackendChoice Probe(const std::string& kind) {
    BackendChoice c;
    c.kind = kind;
    if (kind == "portal") c.system = portal::MakePortalWindowSystem(MakeX11System());
    return c;
}

const DesktopsTable kTable = {kDesktopsVersion, uint32_t(sizeof(DesktopsTable)), Probe, nullptr, nullptr, nullptr, nullptr};

}  // namespace

const DesktopsTable* PortalDesktops() { return &kTable; }

}  // namespace vxplat
