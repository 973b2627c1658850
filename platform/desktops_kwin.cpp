// KWin's module (KDE Plasma): its window management protocol over the Wayland client, its
// screenshots and scripts over D-Bus (GIO).
#include "platform/desktops.h"
#include "platform/kwin/kwin_system.h"
#include "platform/x11/x11_system.h"

namespace vxplat {

namespace {

// Ends in one of three ways: a KWin system, an X11 system marked untrusted, or no system, on which
// Choose goes on to its next probe.
BackendChoice Probe(const std::string& kind) {
    BackendChoice c;
    c.kind = kind;
    if (kind != "kwin") return c;
    kwin::Trust trust = kwin::Trust::NotKWin;
    c.system = kwin::MakeKWinSystem(trust);
    if (c.system) {
        c.reason = "KWin answers and trusts Vantix: its window management and screenshots";
    } else if (trust == kwin::Trust::Untrusted) {
        // The system set below is X11's, so a filled system alone does not mean KWin serves:
        // Forced checks this mark and discards the system, while Choose accepts it along with its
        // notice.
        c.met = BackendChoice::Met::UntrustedKWin;
        c.notice =
            "KDE Plasma shows its window list and screenshots only to programs it trusts, through their "
            "installed desktop entry: install Vantix's package (or run sudo cmake --install on this build) "
            "and start Vantix again; until then only the windows of X11 programs are listed.";
        c.untrusted = true;
        // Stored as functions, not called here, so the probe does not pay for the answers.
        c.untrustedDesktop = kwin::DesktopName;
        c.untrustedNoScreenshots = kwin::WhyNoScreenshots;
        c.system = MakeX11System();
        c.kind = "x11";
        c.reason = "KWin answers but does not trust Vantix (not installed): X11 programs' windows through XWayland";
    }
    return c;
}

// Filled by position: after the probe come two clipboard entries and two notification entries,
// null here.
const DesktopsTable kTable = {kDesktopsVersion, uint32_t(sizeof(DesktopsTable)), Probe, nullptr, nullptr, nullptr, nullptr};

}  // namespace

const DesktopsTable* KWinDesktops() { return &kTable; }

}  // namespace vxplat
