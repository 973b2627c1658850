// The one export of libvantix-kwin-dbus.so: KWin's D-Bus calls (GIO), for KWin's module.
#include "platform/kwin/kwin_dbus.h"

namespace {

using namespace vxplat::kwin;

const BusCalls kCalls = {kBusCallsVersion, uint32_t(sizeof(BusCalls)), KWinOnBus, OpenBusSoon, FlushBus, CaptureArea,
                         CaptureAreaRaw, CaptureScreenRaw, CaptureWindow, CaptureWindowRaw, ToGrab, Version, IncludeCursor,
                         DrawsForScreenshots, CaptureInteractiveWindow, StartMoveToCorner, EndMoveToCorner};

}  // namespace

extern "C" __attribute__((visibility("default"))) const BusCalls* vantix_kwin_dbus() { return &kCalls; }
