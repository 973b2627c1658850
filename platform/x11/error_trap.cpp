// The error handler behind ErrorTrap.
#include "error_trap.h"

namespace vxplat::x11 {

namespace {

Display* g_ours = nullptr;
XErrorHandler g_previous = nullptr;
ErrorTrap* g_innermost = nullptr;

}  // namespace

int OnXError(Display* d, XErrorEvent* e) {
    if (d != g_ours) return g_previous ? g_previous(d, e) : 0;
    if (g_innermost) g_innermost->m_error = e->error_code;
    return 0;  // an error outside any trap is dropped: it never ends the program
}

void ErrorTrap::Install(Display* display) {
    g_ours = display;
    XErrorHandler old = XSetErrorHandler(OnXError);
    if (old != OnXError) g_previous = old;
}

ErrorTrap::ErrorTrap(Display* display) : m_display(display), m_outer(g_innermost) {
    XSync(m_display, False);
    g_innermost = this;
}

ErrorTrap::~ErrorTrap() {
    XSync(m_display, False);
    g_innermost = m_outer;
}

bool ErrorTrap::Failed() {
    XSync(m_display, False);
    return m_error != 0;
}

}  // namespace vxplat::x11
