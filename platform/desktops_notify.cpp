// The notification's module: the desktop notification over the session bus (GIO).
#include "platform/desktops.h"
#include "platform/notify_bus.h"

namespace vxplat {

namespace {

const DesktopsTable kTable = {kDesktopsVersion, uint32_t(sizeof(DesktopsTable)), nullptr, nullptr, nullptr,
                              SendNotificationOnBus, WaitForNotificationActionOnBus};

}  // namespace

const DesktopsTable* NotifyDesktops() { return &kTable; }

}  // namespace vxplat
